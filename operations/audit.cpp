/*
 * Builds an audit folder for a period of journal records. It holds records.csv with each row's
 * chain digest, the kept jobs of accepted writes under jobs/, calibration certificates remade from
 * those jobs under certificates/, summary.txt, and last SHA256SUMS over every file.
 * makeAuditFolder reads the period from this station's journal or, for all stations, the shared
 * database, then writes in that order and checks the stop token between jobs, in the certificate
 * batch and in the chain check. A stop leaves CANCELLED.txt in place of the summary and sums.
 * makeAuditFolderApart runs the same command in the command-line program and rebuilds the outcome
 * from its JSON.
 */
#include "audit.h"

#include "certificate/certificate.h"
#include "core/captions.h"
#include "core/fieldtext.h"
#include "device/frames.h"
#include "device/gsm_block.h"
#include "job/job.h"
#include "journal/chain.h"
#include "journal/journalreader.h"
#include "journal/record.h"
#include "journal/station.h"
#include "platform/clock.h"
#include "platform/programfolder.h"
#include "records/history.h"
#include "records/setting.h"
#include "settings/settings_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <map>

namespace kalibr::operations {

QString auditRecordsFileName() {
    return QStringLiteral("records.csv");
}
QString auditSummaryFileName() {
    return QStringLiteral("summary.txt");
}
// checksums leaves out exactly this name, so the sums must be written under it; writeNewFile would
// add "-2" only if the name were taken, which the empty-folder rule prevents.
QString auditChecksumsFileName() {
    return QStringLiteral("SHA256SUMS");
}
QString auditCancelledFileName() {
    return QStringLiteral("CANCELLED.txt");
}
QString auditCertificatesFolderName() {
    return QStringLiteral("certificates");
}
QString auditJobsFolderName() {
    return QStringLiteral("jobs");
}

// The line at index settings::ConnectionString goes through device::maskConnectionString before a
// job is shown or written to jobs/; a job with fewer lines comes back unchanged.
QStringList jobLinesForShowing(QStringList lines) {
    if (lines.size() > settings::ConnectionString)
        lines[settings::ConnectionString] = device::maskConnectionString(lines[settings::ConnectionString]);
    return lines;
}

namespace {

// A critical message gets no caption; any other icon gets the attention caption.
Message problem(const QString& text, Icon icon = Icon::Critical) {
    return {text, icon == Icon::Critical ? QString() : core::attentionCaption(), icon};
}

// A record of the period: its values in the journal's column order, as many as the journal has.
using Values = QStringList;

// QStringList::value gives an empty string for a column past the end, so a missing cell reads as
// blank instead of failing.
QString cell(const Values& values, int column) {
    return values.value(column);
}

bool isWrite(const Values& values) {
    const QString operation = cell(values, journal::OperationColumn);
    return operation == journal::operationName(journal::Operation::CalibrationWrite) ||
           operation == journal::operationName(journal::Operation::GsmWrite);
}

// A write the tachograph took: its result's lines, as the technician was told them, say so.
bool accepted(const Values& values) {
    // The result cell may hold several lines; the write counts as accepted when any one of them,
    // trimmed, equals device::writeAcceptedText() exactly.
    const QStringList lines = cell(values, journal::ResultColumn).split(u'\n');
    return std::any_of(lines.begin(), lines.end(),
                       [](const QString& line) { return line.trimmed() == device::writeAcceptedText(); });
}

bool isCalibrationWrite(const Values& values) {
    return cell(values, journal::OperationColumn) ==
           journal::operationName(journal::Operation::CalibrationWrite);
}

// The vehicle of a record as a person reads it: its VRN, its VIN, or both.
QString vehicleOf(const Values& values) {
    const QString vrn = cell(values, journal::VrnColumn), vin = cell(values, journal::VinColumn);
    // With only a VRN the label is the VRN alone, with only a VIN it is "VIN <vin>", and with both
    // it is "<vrn> (VIN <vin>)".
    if (vrn.isEmpty() && vin.isEmpty())
        return QStringLiteral("(без номера)");
    if (vrn.isEmpty())
        return QStringLiteral("VIN %1").arg(vin);
    return vin.isEmpty() ? vrn : QStringLiteral("%1 (VIN %2)").arg(vrn, vin);
}

// "2026-03-15T10:42:07+03:00 Запись калибровки А123ВС77 (VIN …)"
QString recordLabel(const Values& values) {
    return QStringLiteral("%1 %2 %3")
        .arg(cell(values, journal::TimeColumn), cell(values, journal::OperationColumn), vehicleOf(values));
}

// A name for a file in the folder: a vehicle's number as the sticker's picture is named, and the day.
QString certificateBaseName(const Values& values) {
    // The VRN is used when vehicleFileName makes a name of it, else the VIN, else a fixed
    // placeholder; the first ten characters of the ISO time cell, its day, are appended after an
    // underscore.
    QString number = cell(values, journal::VrnColumn);
    if (core::vehicleFileName(number).isEmpty())
        number = cell(values, journal::VinColumn);
    QString base = core::vehicleFileName(number);
    if (base.isEmpty())
        base = QStringLiteral("без_номера");
    return base + u'_' + cell(values, journal::TimeColumn).left(10);
}

// A kept job's name as it may name a file in the folder's jobs/: what the record gives, made a plain file
// name (another station's record is not trusted to give one), ending in .txt.
QString jobFileBaseName(const Values& values) {
    // For a kept job named "a/b.TXT" the suffix is chopped without regard to case and the slash
    // becomes an underscore, giving "a_b" for vehicleFileName; when that yields nothing, the
    // certificate's base name is used.
    QString name = cell(values, journal::KeptJobColumn);
    if (name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        name.chop(4);
    name.replace(u'/', u'_').replace(u'\\', u'_');
    QString base = core::vehicleFileName(name);
    return base.isEmpty() ? certificateBaseName(values) : base;
}

// Writes a new file, never replacing one: "<base>.<ext>", else "<base>-2.<ext>" and on. Gives the path
// written, or why none was.
core::Result<QString> writeNewFile(const QString& folder, const QString& base, const QString& extension,
                                   const QByteArray& bytes) {
    // Tries at most 9999 names: n=1 gives "base.ext", n=2 gives "base-2.ext". An empty extension
    // adds no dot, which is how SHA256SUMS gets its bare name.
    for (int n = 1; n < 10000; ++n) {
        const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
        const QString name = n == 1 ? base + suffix : QStringLiteral("%1-%2").arg(base).arg(n) + suffix;
        QFile file(QDir(folder).filePath(name));
        if (file.exists())
            continue;
        // NewOnly makes the open fail if the file appeared after the exists check; a file present
        // then means the name was taken and the loop moves on, while any other failure ends the
        // call.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue; // taken meanwhile
            return core::Failure{QStringLiteral("%1: %2").arg(file.fileName(), file.errorString())};
        }
        // On a short write or a failed flush the partial file is removed, so no truncated file
        // stays in the folder.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            const QString reason = file.errorString();
            file.close();
            file.remove();
            return core::Failure{QStringLiteral("%1: %2").arg(file.fileName(), reason)};
        }
        file.close();
        return file.fileName();
    }
    return core::Failure{QStringLiteral("%1: все имена заняты").arg(QDir(folder).filePath(base))};
}

// Why the folder cannot take an audit, or nothing: it must be new, or an empty folder.
std::optional<QString> folderRefusal(const QString& folder) {
    // A path that does not exist is accepted, since makeAuditFolder creates it later; a dangling
    // symlink does not count as absent and is refused by the isDir test.
    if (folder.isEmpty())
        return QStringLiteral("Не указана папка для проверки.");
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    if (!info.isDir())
        return QStringLiteral("«%1» — не папка: выгрузка для проверки пишется в новую или пустую папку.")
            .arg(folder);
    // Hidden and system entries count too, so a folder holding only dot files is refused.
    if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return QStringLiteral("Папка «%1» не пуста: выгрузка для проверки пишется только в новую или пустую "
                              "папку, чтобы в ней не оказалось чужих файлов. Укажите другую папку.")
            .arg(folder);
    return std::nullopt;
}

// records and digests run in parallel, with digests[i] belonging to records[i], which the CSV loop
// relies on. setting stays empty for this station's journal, and readKeptJob tells the two sources
// apart by that.
struct PeriodRecords {
    std::vector<Values> records; // oldest first
    QStringList digests;         // each record's chain digest in this station's journal, else empty
    QString setting;             // the shared database's, with every station's records
};

core::Result<PeriodRecords> readPeriod(const AuditRequest& request) {
    journal::RecordFilter filter;
    filter.since = request.from;
    filter.until = request.to;
    PeriodRecords period;
    if (request.allStations) {
        const auto setting = records::databaseSetting();
        if (!setting)
            return core::Failure{setting.error()};
        if (setting->trimmed().isEmpty())
            return core::Failure{QStringLiteral("Общий журнал не назначен (orlix-kalibr records connect): "
                                                "записей всех станций взять негде.")};
        // One deadline covers both connecting and the statement. The row limit is the largest int,
        // so the history is not cut short.
        const auto deadline = records::Clock::now() + records::kConnectLimit + records::kStatementLimit;
        records::DatabaseHistory history =
            records::databaseHistory(*setting, filter, deadline, nullptr, std::numeric_limits<int>::max());
        if (history.problem)
            return core::Failure{history.problem->text()};
        // Walking the history backwards gives the oldest-first order that records promises.
        for (auto entry = history.entries.rbegin(); entry != history.entries.rend(); ++entry) {
            period.records.push_back(std::move(entry->values));
            period.digests << QString(); // the database keeps no journal's chain
        }
        period.setting = *setting;
    } else {
        auto read = journal::readJournal(platform::programFolder(), filter);
        if (!read)
            return core::Failure{read.error()};
        for (const journal::ReadRecord& record : *read) {
            period.records.push_back(record.values);
            period.digests << record.digest;
        }
    }
    // Each record is padded with empty cells up to the journal's column count, so every CSV row
    // has the digest in the same column; a longer record is left as it is.
    const qsizetype columns = journal::columnNames().size();
    for (Values& values : period.records)
        while (values.size() < columns)
            values << QString();
    return period;
}

// A record's kept job: its lines, or why there are none.
struct KeptJobLines {
    std::optional<QStringList> lines;
    QString failure;
};

// With neither a kept-job name nor a database there is nothing to look up, and the record is
// reported without a job.
KeptJobLines readKeptJob(const Values& values, const QString& setting) {
    if (cell(values, journal::KeptJobColumn).isEmpty() && setting.isEmpty())
        return {std::nullopt, QStringLiteral("задание не сохранено")};
    // Without the database, every record is this station's own, read from its journal.
    records::HistoryEntry entry{values, true, setting.isEmpty(), {}};
    const auto deadline = records::Clock::now() + records::kConnectLimit + records::kStatementLimit;
    auto opened = records::keptJobLines(platform::programFolder(), setting, entry, deadline);
    if (!opened)
        return {std::nullopt, opened.error()};
    // Lines past settings::kLineCount are dropped, so the job handed on has at most that many.
    return {opened->lines.mid(0, settings::kLineCount), {}};
}

// std::map keeps the names sorted, and an empty name prints as a placeholder. For counts {"": 1,
// "A": 2} the text is the title, then "  (не указано): 1" and "  A: 2".
QString countsText(const QString& title, const std::map<QString, int>& counts) {
    QString text = title + QStringLiteral(":\n");
    for (const auto& [name, count] : counts)
        text += QStringLiteral("  %1: %2\n")
                    .arg(name.isEmpty() ? QStringLiteral("(не указано)") : name)
                    .arg(count);
    return text;
}

// SHA256SUMS: every file under the folder but itself, by its path from the folder, in name order.
core::Result<QByteArray> checksums(const QString& folder) {
    QStringList names;
    // Subdirectories are walked, so files appear as "jobs/x.txt" or "certificates/y.pdf"; sorting
    // makes the list independent of the order the directory is read in.
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir root(folder);
    while (files.hasNext())
        names << root.relativeFilePath(files.next());
    names.removeAll(auditChecksumsFileName());
    std::sort(names.begin(), names.end());
    QByteArray sums;
    for (const QString& name : names) {
        QFile file(root.filePath(name));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // One unreadable file fails the whole list, and then makeAuditFolder writes no SHA256SUMS
        // at all.
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return core::Failure{QStringLiteral("%1: %2").arg(file.fileName(), file.errorString())};
        // Each line is the lowercase hex digest, two spaces and the relative path, the layout that
        // sha256sum -c reads.
        sums += hash.result().toHex() + "  " + name.toUtf8() + '\n';
    }
    return sums;
}

} // namespace

// Refusals come before any file is written. refuse sets Status::Refused with a warning; fail sets
// Status::OutputFailed and returns at once, leaving whatever was already written. The step order
// (records.csv, jobs, certificates, chain, summary, sums) is what makes a folder with SHA256SUMS a
// whole one.
AuditOutcome makeAuditFolder(const AuditRequest& request, const platform::StopToken& stop,
                             const AuditProgress& progress) {
    AuditOutcome audit;
    Outcome& outcome = audit.outcome;
    const auto refuse = [&](const QString& text) -> AuditOutcome& {
        outcome.messages.push_back(problem(text, Icon::Warning));
        outcome.status = Status::Refused;
        return audit;
    };
    const auto fail = [&](const QString& text) -> AuditOutcome& {
        outcome.messages.push_back(problem(text));
        outcome.status = Status::OutputFailed;
        return audit;
    };
    // A period with an invalid end, or a start after its end, is refused before the folder is
    // looked at.
    if (!request.from.isValid() || !request.to.isValid() || request.from > request.to)
        return refuse(QStringLiteral("Период задан неверно: его начало должно быть не позже конца."));
    if (const auto refusal = folderRefusal(request.folder))
        return refuse(*refusal);

    auto period = readPeriod(request);
    if (!period)
        return fail(QStringLiteral("Записи за период не прочитаны: %1").arg(period.error()));
    // The folder is made only after the records were read, so a failed read leaves no new folder
    // behind.
    if (!QDir().mkpath(request.folder))
        return fail(QStringLiteral("Папка «%1» не создана.").arg(request.folder));
    const QString folder = QFileInfo(request.folder).absoluteFilePath();
    audit.folder = folder;
    outcome.file = folder;
    audit.records = qint64(period->records.size());

    // The records as the journal writes them, each row with its chain digest where it has one.
    QByteArray csv = journal::csvFileStart();
    // Each row gets its digest as one more column; rows from the database get an empty one.
    for (std::size_t i = 0; i < period->records.size(); ++i)
        csv += journal::csvLine(period->records[i] + QStringList{period->digests[qsizetype(i)]});
    if (const auto written = writeNewFile(folder, QStringLiteral("records"), QStringLiteral("csv"), csv);
        !written)
        return fail(written.error());

    // What each record left behind: the writes whose job is wanted, and the calibrations whose
    // certificate is made again from it.
    struct Wanted {
        const Values* values;
        bool certificate;
    };
    std::vector<Wanted> wanted;
    std::vector<const Values*> refused;
    // Only calibration and GSM writes count here. A write the tachograph did not accept goes to
    // refused for the summary and gets no job; only accepted calibration writes want a
    // certificate.
    for (const Values& values : period->records) {
        if (!isWrite(values))
            continue;
        if (!accepted(values)) {
            refused.push_back(&values);
            continue;
        }
        wanted.push_back({&values, isCalibrationWrite(values)});
    }
    const int certificatesWanted =
        int(std::count_if(wanted.begin(), wanted.end(), [](const Wanted& w) { return w.certificate; }));
    // Each kept job, then each certificate; the certificates of writes whose job is missing drop out.
    int total = int(wanted.size()) + certificatesWanted;
    int done = 0;

    const QString jobsFolder = QDir(folder).filePath(auditJobsFolderName());
    std::vector<std::pair<const Values*, QString>> withoutJob; // and why
    std::vector<CertificateOrder> orders;
    QStringList fileFailures;
    bool stopped = false;
    for (const Wanted& w : wanted) {
        if (stop.stopRequested()) {
            stopped = true;
            break;
        }
        const Values& values = *w.values;
        if (progress)
            progress(done, total, QStringLiteral("Задание: %1").arg(recordLabel(values)));
        // done is raised whether the job was found or not, so progress reaches wanted.size() once
        // all jobs are handled.
        const KeptJobLines kept = readKeptJob(values, period->setting);
        ++done;
        if (!kept.lines) {
            // Said in the summary; no certificate can be made again without its job.
            withoutJob.emplace_back(&values, kept.failure);
            continue;
        }
        // jobs/ is made only when a job is found, so a period without any leaves no empty jobs
        // folder.
        if (!QDir().mkpath(jobsFolder))
            return fail(QStringLiteral("Папка «%1» не создана.").arg(jobsFolder));
        // A job file that cannot be written is noted and the loop goes on; the certificate is
        // still ordered from the lines that were read.
        const auto written = writeNewFile(jobsFolder, jobFileBaseName(values), QStringLiteral("txt"),
                                          settings::encode(jobLinesForShowing(*kept.lines)));
        if (written)
            ++audit.jobs;
        else
            fileFailures << written.error();
        if (w.certificate)
            orders.push_back(
                {recordLabel(values), job::openedJob(*kept.lines), {}, certificateBaseName(values)});
    }

    // The certificates, one office for all.
    total = done + int(orders.size());
    if (!stopped && !orders.empty()) {
        const QString certificatesFolder = QDir(folder).filePath(auditCertificatesFolderName());
        if (!QDir().mkpath(certificatesFolder))
            return fail(QStringLiteral("Папка «%1» не создана.").arg(certificatesFolder));
        int begun = 0;
        // One call makes every certificate; the callback runs as each begins, and begun offsets
        // its progress past the jobs.
        CertificatesOutcome batch = saveCertificates(
            orders, certificatesFolder, certificate::kFormatPdf, stop, [&](const QString& name) {
                if (progress)
                    progress(done + begun, total, QStringLiteral("Заключение: %1").arg(name));
                ++begun;
            });
        done += int(orders.size());
        // Entries whose begun() is false are dropped, so a stop during the batch leaves them out
        // of the summary's count.
        for (MadeCertificate& made : batch.made)
            if (made.begun())
                audit.certificates.push_back(std::move(made));
        stopped = batch.outcome.status == Status::Stopped;
        // rmdir removes only an empty folder: it goes when no certificate file was written and
        // stays otherwise.
        QDir(folder).rmdir(auditCertificatesFolderName()); // none made: no empty folder
    }
    // This station's journal chain, whole or where it first breaks.
    journal::ChainReport chain;
    // After a stop the chain is not checked, and the default report is not used since the stopped
    // branch returns.
    if (!stopped)
        chain = journal::verifyJournalChain(platform::programFolder(), stop);
    // A stop asked for after the last check is still honoured here.
    stopped = stopped || chain.stopped || stop.stopRequested();

    if (stopped) {
        // No half folder that looks whole: no summary, no SHA256SUMS, and a file that says why.
        const QString text =
            QStringLiteral("Выгрузка для проверки за период с %1 по %2 отменена %3.\n"
                           "Папка неполная: в ней нет summary.txt и SHA256SUMS. Сделайте выгрузку заново.\n")
                .arg(request.from.toString(Qt::ISODate), request.to.toString(Qt::ISODate),
                     journal::timestamp(platform::now()));
        // The result of writing CANCELLED.txt is not checked; the outcome is Stopped either way.
        writeNewFile(folder, QStringLiteral("CANCELLED"), QStringLiteral("txt"), text.toUtf8());
        outcome.status = Status::Stopped;
        outcome.stopSignal = stop.signal();
        outcome.messages.push_back(
            problem(QStringLiteral("Выгрузка для проверки отменена: папка «%1» неполная.").arg(folder),
                    Icon::Warning));
        return audit;
    }

    // The summary.
    audit.chainWhole = chain.whole;
    std::map<QString, int> byOperation, byStation, byUser;
    for (const Values& values : period->records) {
        ++byOperation[cell(values, journal::OperationColumn)];
        ++byStation[cell(values, journal::StationColumn)];
        ++byUser[cell(values, journal::UserColumn)];
    }
    QString summary;
    summary += QStringLiteral("Записи журнала за период с %1 по %2 включительно\n")
                   .arg(request.from.toString(Qt::ISODate), request.to.toString(Qt::ISODate));
    summary += request.allStations
                   ? QStringLiteral("Записи всех станций, из общего журнала (%1)\n")
                         .arg(records::shownSetting(period->setting))
                   : QStringLiteral("Записи станции «%1», из её журнала\n").arg(journal::stationName());
    summary += QStringLiteral("Выгрузка сделана %1\n\n").arg(journal::timestamp(platform::now()));
    summary += QStringLiteral("Всего записей: %1 (records.csv)\n\n").arg(audit.records);
    summary += countsText(QStringLiteral("По операциям"), byOperation) + u'\n';
    summary += countsText(QStringLiteral("По станциям"), byStation) + u'\n';
    summary += countsText(QStringLiteral("По пользователям"), byUser) + u'\n';
    // Newlines in a refused write's result become " / ", so each one stays on a single summary
    // line.
    summary += QStringLiteral("Записи, не принятые тахографом: %1\n").arg(refused.size());
    for (const Values* values : refused)
        summary += QStringLiteral("  %1: %2\n")
                       .arg(recordLabel(*values),
                            cell(*values, journal::ResultColumn).replace(u'\n', QStringLiteral(" / ")));
    summary += u'\n';
    summary += QStringLiteral("Транспортные средства, чья запись без сохранённого задания: %1\n")
                   .arg(withoutJob.size());
    for (const auto& [values, why] : withoutJob)
        summary += QStringLiteral("  %1: %2\n").arg(recordLabel(*values), why);
    summary += u'\n';
    int certificatesMade = 0;
    QStringList certificateFailures;
    for (const MadeCertificate& made : audit.certificates) {
        if (made.failure.isEmpty())
            ++certificatesMade;
        else
            certificateFailures
                << QStringLiteral("%1: заключение не сделано: %2").arg(made.name, made.failure);
    }
    // The second number is orders.size(), the accepted calibrations whose job was found, not
    // certificatesWanted.
    summary += QStringLiteral("Заключения о калибровке (certificates/): сделано %1 из %2 (по записям "
                              "калибровки, принятым тахографом и с сохранённым заданием)\n")
                   .arg(certificatesMade)
                   .arg(orders.size());
    for (const QString& failure : certificateFailures)
        summary += QStringLiteral("  %1\n").arg(failure);
    summary += QStringLiteral("Сохранённые задания (jobs/, логин и пароль GSM скрыты): %1\n").arg(audit.jobs);
    for (const QString& failure : fileFailures)
        summary += QStringLiteral("  не записано: %1\n").arg(failure);
    summary += u'\n';
    // Three cases: a whole chain gives its row counts, a break gives its first place, and a chain
    // that could not be checked gives the reason.
    if (chain.whole) {
        summary +=
            QStringLiteral("Цепочка журнала этой станции цела (orlix-kalibr journal --verify): проверено "
                           "строк %1; строк, записанных до цепочки и потому не проверенных, %2.\n")
                .arg(chain.rowsChecked)
                .arg(chain.rowsWithoutDigest);
    } else if (chain.firstBreak) {
        summary +=
            QStringLiteral("Цепочка журнала этой станции НАРУШЕНА (orlix-kalibr journal --verify): %1\n")
                .arg(journal::chainBreakText(*chain.firstBreak));
    } else {
        summary += QStringLiteral("Цепочка журнала этой станции не проверена: %1\n").arg(chain.failure);
    }
    if (!chain.tornRows.isEmpty()) {
        summary +=
            QStringLiteral("Строки журнала, оборванные сбоем или отключением питания (не в records.csv):\n");
        for (const QString& row : chain.tornRows)
            summary += QStringLiteral("  %1\n").arg(row);
    }
    summary += QStringLiteral("\nПроверка файлов папки: sha256sum -c SHA256SUMS\n");
    // The summary is written before the sums, so SHA256SUMS covers it too.
    if (const auto written =
            writeNewFile(folder, QStringLiteral("summary"), QStringLiteral("txt"), summary.toUtf8());
        !written)
        return fail(written.error());

    // The sums last: a folder that has them is whole.
    const auto sums = checksums(folder);
    if (!sums)
        return fail(sums.error());
    if (const auto written = writeNewFile(folder, QStringLiteral("SHA256SUMS"), QString(), *sums); !written)
        return fail(written.error());
    audit.complete = true;

    for (const QString& failure : certificateFailures + fileFailures)
        outcome.messages.push_back(problem(failure));
    // A chain that breaks is the inspector's to see, and the technician's to be told of.
    if (chain.firstBreak)
        outcome.messages.push_back(problem(journal::chainBreakText(*chain.firstBreak), Icon::Warning));
    else if (!chain.whole)
        outcome.messages.push_back(
            problem(QStringLiteral("Цепочка журнала не проверена: %1").arg(chain.failure), Icon::Warning));
    // Failed certificates or job files do not stop the folder from being sealed, but they turn the
    // status to OutputFailed; the ready message is still added last.
    if (!certificateFailures.isEmpty() || !fileFailures.isEmpty())
        outcome.status = Status::OutputFailed;
    outcome.messages.push_back({QStringLiteral("Папка для проверки готова: %1").arg(folder),
                                core::attentionCaption(), Icon::None, true});
    return audit;
}

// The command-line program is looked for beside the running executable.
QString commandLineProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orlix-kalibr"));
}

AuditOutcome makeAuditFolderApart(const QString& program, const AuditRequest& request,
                                  const std::function<bool()>& stopRequested, const AuditProgress& progress) {
    AuditOutcome audit;
    QStringList arguments = {
        QStringLiteral("audit"), QStringLiteral("--from"),         request.from.toString(Qt::ISODate),
        QStringLiteral("--to"),  request.to.toString(Qt::ISODate), QStringLiteral("--out-dir"),
        request.folder,          QStringLiteral("--json"),         QStringLiteral("--progress")};
    if (request.allStations)
        arguments << QStringLiteral("--all-stations");
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    // The command gets 30 seconds to start; otherwise the call reports OutputFailed with Qt's
    // error text.
    if (!process.waitForStarted(30000)) {
        audit.outcome.status = Status::OutputFailed;
        audit.outcome.messages.push_back(
            problem(QStringLiteral("Программа %1 не запустилась: %2").arg(program, process.errorString())));
        return audit;
    }
    // Its progress lines as they come, a stop as soon as it is asked for.
    static const QRegularExpression line(QStringLiteral("^progress (\\d+)/(\\d+) (.*)$"));
    QByteArray pending;
    bool asked = false;
    // Polling every 200 ms lets a stop and the progress lines get through while the command runs;
    // terminate is sent at most once.
    while (!process.waitForFinished(200)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (!asked && stopRequested && stopRequested()) {
            process.terminate(); // SIGTERM: the command stops in order
            asked = true;
        }
        // Bytes after the last newline stay in pending until the rest of their line arrives.
        pending += process.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString text = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (const auto match = line.match(text); match.hasMatch() && progress)
                progress(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3));
        }
    }
    // Standard output is read only after the command ends. Output that is not a JSON object gives
    // an empty one, so each field falls back to its default.
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // exit_status from the JSON wins; without it the exit code is used, or -1 when the process did
    // not exit normally.
    const int exitStatus = json.contains(QStringLiteral("exit_status"))
                               ? json.value(QStringLiteral("exit_status")).toInt()
                               : (process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
    audit.folder = json.value(QStringLiteral("folder")).toString();
    audit.outcome.file = audit.folder;
    audit.records = json.value(QStringLiteral("records")).toInteger();
    audit.jobs = json.value(QStringLiteral("jobs")).toInt();
    for (const QJsonValue& item : json.value(QStringLiteral("certificates")).toArray()) {
        const QJsonObject made = item.toObject();
        audit.certificates.push_back({made.value(QStringLiteral("record")).toString(),
                                      made.value(QStringLiteral("file")).toString(),
                                      made.value(QStringLiteral("failure")).toString()});
    }
    audit.chainWhole = json.value(QStringLiteral("chain_whole")).toBool();
    audit.complete = json.value(QStringLiteral("complete")).toBool();
    // A stop that came before the command had put its own handling of SIGTERM in place ends it by the
    // signal itself: stopped too, with nothing of the folder sealed.
    const bool endedBySignal = process.exitStatus() != QProcess::NormalExit;
    // 0 gives Done; 1 or 2 give Refused; above 128, or a signal death after our terminate, gives
    // Stopped; anything else, -1 included, gives OutputFailed.
    if (exitStatus == 0)
        audit.outcome.status = Status::Done;
    else if (exitStatus == 1 || exitStatus == 2)
        audit.outcome.status = Status::Refused;
    else if (exitStatus > 128 || (asked && endedBySignal))
        audit.outcome.status = Status::Stopped;
    else
        audit.outcome.status = Status::OutputFailed;
    const QJsonArray messages = json.value(QStringLiteral("messages")).toArray();
    // Only the last message of a done and complete folder becomes the result message; every other
    // message is a warning.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const bool result =
            audit.outcome.status == Status::Done && audit.complete && i + 1 == messages.size();
        audit.outcome.messages.push_back(
            result ? Message{messages[i].toString(), core::attentionCaption(), Icon::None, true}
                   : problem(messages[i].toString(), Icon::Warning));
    }
    // When the command sent no messages, one is made from the status, so a stop or a failure is
    // still reported.
    if (messages.isEmpty() && audit.outcome.status == Status::Stopped)
        audit.outcome.messages.push_back(problem(
            QStringLiteral("Выгрузка для проверки отменена: папка «%1» неполная.").arg(request.folder),
            Icon::Warning));
    else if (messages.isEmpty() && exitStatus != 0)
        audit.outcome.messages.push_back(
            problem(QStringLiteral("Выгрузка для проверки не сделана: %1 завершилась с кодом %2.")
                        .arg(program)
                        .arg(exitStatus)));
    return audit;
}

} // namespace kalibr::operations
