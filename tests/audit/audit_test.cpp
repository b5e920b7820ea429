// A period's records for an inspector: records made at chosen moments by the writes' own functions (the
// journal's record, the kept job), then `orlix-kalibr audit` run as the real program against a real
// LibreOffice, and the folder read as an inspector reads it: sha256sum -c, pdftotext, the files.
#include "cli/clisupport.h"

#include "device/frames.h"
#include "device/gsm_block.h"
#include "job/job.h"
#include "journal/record.h"
#include "operations/audit.h"
#include "operations/records.h"
#include "support/fixedclock.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QProcess>

namespace kalibr::test {
namespace {

// Result of one program run by runIn: its exit code, or -1 when it did not end normally, and
// everything it printed.
struct Ran {
    int exitCode = -1;
    QString out;
};

// Runs a program inside folder so relative paths in its arguments resolve there, with standard
// output and error merged into one text. The wait is capped at 60 seconds; a process that crashed
// or was killed yields -1, so a death by signal never reads as exit code 0.
Ran runIn(const QString& folder, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // EXPECT rather than ASSERT: a helper with a return value cannot use ASSERT, so a hang is
    // reported and the test goes on with whatever was read.
    EXPECT_TRUE(process.waitForFinished(60000)) << qPrintable(program);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Every file under the folder, by its path from the folder.
QStringList filesUnder(const QString& folder) {
    QStringList names;
    // Hidden files are listed too and subfolders are walked, so a stray dot-file in an output
    // folder would show up in the comparisons.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // Sorted so the list can be compared with a literal list whatever order the directory walk
    // gives.
    names.sort();
    return names;
}

// Each test works in its own CLI folder: SetUp points the program folder there, so the journal and
// the kept jobs land in it, and TearDown clears the override so no later test inherits it.
class Audit : public ::testing::Test {
protected:
    void SetUp() override { platform::setProgramFolderOverride(cli_.folder()); }
    void TearDown() override { platform::setProgramFolderOverride({}); }

    // A write at the moment given, as the write operations end one: the record, and, when the tachograph
    // took it, the job kept under the record's time.
    void write(const QDateTime& at, journal::Operation operation, const QStringList& jobValues, bool taken) {
        // The clock stays fixed at `at` while this object lives, so the record's time and the kept
        // job's name both come from it.
        const FixedClock clock(at);
        const job::Job job = job::openedJob(jobValues);
        const QString result =
            taken ? device::writeAcceptedText() : QStringLiteral("Произошла ошибка, повторите попытку.");
        const journal::DeviceContext device{QStringLiteral("COM 6"), QStringLiteral("/dev/ttyACM0"),
                                            QStringLiteral("13000042"), QString()};
        journal::Record record;
        // A GSM record carries the job's server address, port and connection string; any other
        // operation is written as a calibration with the job's VIN and VRN.
        if (operation == journal::Operation::GsmWrite) {
            journal::GsmValues gsm;
            gsm.ip = job[job::ServerAddress];
            gsm.port = job[job::ServerPort];
            gsm.connectionString = job[job::ConnectionString];
            record = journal::gsmWriteRecord(device, gsm, result);
        } else {
            journal::CalibrationValues values;
            values.vin = job[job::Vin];
            values.vrn = job[job::Vrn];
            record = journal::calibrationWriteRecord(device, values, result);
        }
        operations::Outcome outcome;
        operations::keepWrite(outcome, record, taken ? &job : nullptr, operations::lineNumberName, {});
        // ASSERT here only leaves this helper; the test body keeps running after a failed keep.
        ASSERT_TRUE(outcome.everythingKept()) << outcome.texts().join(u'\n').toStdString();
    }

    // A search record goes straight into the journal at the moment given, with no job.
    void search(const QDateTime& at) {
        const FixedClock clock(at);
        ASSERT_TRUE(journal::appendRecord(cli_.folder(),
                                          journal::searchRecord({QStringLiteral("COM 6"), {}, {}, {}},
                                                                QStringLiteral("COM 6"),
                                                                QStringLiteral("Устройство обнаружено"))));
    }

    // Every moment falls in 2026; the second is 0 unless given.
    static QDateTime at(int month, int day, int hour, int minute, int second = 0) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute, second));
    }

    // A path under the CLI folder for an output folder; it is not created here.
    QString folder(const QString& name) const { return cli_.file(name); }

    CliFolder cli_;
};

// The login and password are put into a connection string so the test can check that neither
// survives in the copied jobs.
const QString kSecretLogin = QStringLiteral("mtsuser");
const QString kSecretPassword = QStringLiteral("Pa55word");

// Period 1–31 March. Inside it: five writes and one search, 6 records; taken writes on 3-1, 3-20,
// 3-25 and 3-31 minus the deleted 3-25 job give 3 jobs; the taken calibrations with a job, 3-1 and
// 3-31, give the 2 certificates.
TEST_F(Audit, FolderOfThePeriodIsWholeReadableAndSealed) {
    const QString connection =
        QStringLiteral("\"internet.mts.ru\",\"%1\",\"%2\"").arg(kSecretLogin, kSecretPassword);
    // The day before the period and the day after it, to the second, stay out.
    write(at(2, 28, 23, 59, 59), journal::Operation::CalibrationWrite,
          jobWith({{job::Vrn, QStringLiteral("ДО0001")}}), true);
    // One second past the period's start, so it is inside; the connection string rides in a
    // calibration job too and must be masked there as well.
    write(at(3, 1, 0, 0, 1), journal::Operation::CalibrationWrite,
          jobWith({{job::Vrn, QStringLiteral("А123ВС77")}, {job::ConnectionString, connection}}), true);
    search(at(3, 15, 9, 0));
    // Refused by the tachograph: a record, no job, so no certificate; it is the one refused write
    // the summary names.
    write(at(3, 15, 9, 5), journal::Operation::CalibrationWrite,
          jobWith({{job::Vrn, QStringLiteral("В456ОР99")}}), false);
    // A taken GSM write: its job is kept and counted, but no certificate appears for it in the
    // expected files.
    write(at(3, 20, 12, 0), journal::Operation::GsmWrite,
          jobWith({{job::Vrn, QStringLiteral("Е789КХ50")}, {job::ConnectionString, connection}}), true);
    write(at(3, 25, 12, 0), journal::Operation::CalibrationWrite,
          jobWith({{job::Vrn, QStringLiteral("М001ММ01")}}), true);
    // A slash is no part of a file's name.
    write(at(3, 31, 23, 59, 30), journal::Operation::CalibrationWrite,
          jobWith({{job::Vrn, QStringLiteral("Т/777")}}), true);
    // Exactly midnight after the 31st, so outside: the --to day is included only up to its end.
    write(at(4, 1, 0, 0, 0), journal::Operation::CalibrationWrite,
          jobWith({{job::Vrn, QStringLiteral("ПОСЛЕ01")}}), true);
    // One write's kept job is gone since.
    const QStringList kept = QDir(cli_.folder() + QStringLiteral("/jobs")).entryList(QDir::Files);
    // The kept job is found by its VRN in the file name; removing it leaves a record whose job is
    // missing.
    const auto lost = std::find_if(kept.begin(), kept.end(), [](const QString& name) {
        return name.contains(QStringLiteral("М001ММ01"));
    });
    ASSERT_NE(lost, kept.end());
    ASSERT_TRUE(QFile::remove(cli_.folder() + QStringLiteral("/jobs/") + *lost));

    const QDate madeOn = QDate::currentDate();
    const QString out = folder(QStringLiteral("Проверка март"));
    const CliRun run =
        cli_.run({QStringLiteral("audit"), QStringLiteral("--from"), QStringLiteral("2026-03-01"),
                  QStringLiteral("--to"), QStringLiteral("2026-03-31"), QStringLiteral("--out-dir"), out,
                  QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    const QJsonObject json = run.json();
    EXPECT_EQ(json[QStringLiteral("records")].toInt(), 6);
    EXPECT_EQ(json[QStringLiteral("jobs")].toInt(), 3);
    EXPECT_TRUE(json[QStringLiteral("complete")].toBool());

    // Names as the command makes them: jobs as date_time_VRN, certificates as VRN_date, and the
    // slash in "Т/777" turned into an underscore in both.
    EXPECT_EQ(filesUnder(out), (QStringList{QStringLiteral("SHA256SUMS"),
                                            QStringLiteral("certificates/А123ВС77_2026-03-01.pdf"),
                                            QStringLiteral("certificates/Т_777_2026-03-31.pdf"),
                                            QStringLiteral("jobs/2026-03-01_00-00-01_А123ВС77.txt"),
                                            QStringLiteral("jobs/2026-03-20_12-00-00_Е789КХ50.txt"),
                                            QStringLiteral("jobs/2026-03-31_23-59-30_Т_777.txt"),
                                            QStringLiteral("records.csv"), QStringLiteral("summary.txt")}));

    // The records as the journal writes them, the period's bounds included and nothing beyond.
    const QByteArray csv = readFile(out + QStringLiteral("/records.csv"));
    EXPECT_TRUE(csv.startsWith(journal::csvFileStart()));
    // Seven CRLF line ends for the six records of the period, so one line beyond the records.
    EXPECT_EQ(csv.count("\r\n"), 7);
    for (const char* inside : {"А123ВС77", "В456ОР99", "Е789КХ50", "М001ММ01", "Т/777"})
        EXPECT_TRUE(csv.contains(inside)) << inside;
    for (const char* outside : {"ДО0001", "ПОСЛЕ01"})
        EXPECT_FALSE(csv.contains(outside)) << outside;

    // Each certificate as the office made it, read back.
    for (const auto& [file, vrn] : std::initializer_list<std::pair<QString, QString>>{
             {QStringLiteral("А123ВС77_2026-03-01.pdf"), QStringLiteral("А123ВС77")},
             {QStringLiteral("Т_777_2026-03-31.pdf"), QStringLiteral("Т/777")}}) {
        SCOPED_TRACE(file.toStdString());
        // With "-" pdftotext writes the text to standard output, which runIn captures.
        const Ran text = runIn(out, QStringLiteral("pdftotext"),
                               {QStringLiteral("certificates/") + file, QStringLiteral("-")});
        ASSERT_EQ(text.exitCode, 0) << text.out.toStdString();
        EXPECT_TRUE(text.out.contains(vrn)) << text.out.toStdString();
        EXPECT_TRUE(text.out.contains(madeOn.toString(QStringLiteral("dd.MM.yyyy"))) ||
                    text.out.contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    }

    // The kept jobs as they were kept, but for the GSM login and password.
    for (const QString& name : QDir(out + QStringLiteral("/jobs")).entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        // Each copied job is read back and compared with the kept job of the same name in the CLI
        // folder, so the copy must keep the original's file name.
        const auto lines = settings::parse(readFile(out + QStringLiteral("/jobs/") + name));
        ASSERT_TRUE(lines) << lines.error().toStdString();
        const auto original = settings::parse(readFile(cli_.folder() + QStringLiteral("/jobs/") + name));
        ASSERT_TRUE(original);
        // Every job line but the connection string is copied as it is; that one must equal the
        // masked form of the original.
        for (int line = 0; line < settings::kLineCount; ++line) {
            if (line != job::ConnectionString) {
                EXPECT_EQ((*lines)[line], (*original)[line]) << line;
            }
        }
        EXPECT_EQ((*lines)[job::ConnectionString],
                  device::maskConnectionString((*original)[job::ConnectionString]));
        EXPECT_FALSE((*lines)[job::ConnectionString].contains(kSecretLogin));
        EXPECT_FALSE((*lines)[job::ConnectionString].contains(kSecretPassword));
    }

    // Counts by operation add up to 6: four calibrations, one GSM write, one search; "сделано 2 из
    // 2" matches the two certificates.
    const QString summary = QString::fromUtf8(readFile(out + QStringLiteral("/summary.txt")));
    for (const QString& line :
         {QStringLiteral("Всего записей: 6"), QStringLiteral("  Запись калибровки: 4\n"),
          QStringLiteral("  Запись настроек GSM: 1\n"), QStringLiteral("  Поиск тахографа: 1\n"),
          QStringLiteral("Записи, не принятые тахографом: 1\n"),
          QStringLiteral("Транспортные средства, чья запись без сохранённого задания: 1\n"),
          QStringLiteral("сделано 2 из 2")})
        EXPECT_TRUE(summary.contains(line)) << line.toStdString() << "\n" << summary.toStdString();
    // The text after the heading phrase begins with the count on the heading's own line; field 1
    // after splitting on newlines is the next line, which must name the refused vehicle.
    const QString refused = summary.section(QStringLiteral("не принятые тахографом"), 1).section(u'\n', 1, 1);
    EXPECT_TRUE(refused.contains(QStringLiteral("В456ОР99"))) << summary.toStdString();
    const QString withoutJob =
        summary.section(QStringLiteral("без сохранённого задания"), 1).section(u'\n', 1, 1);
    EXPECT_TRUE(withoutJob.contains(QStringLiteral("М001ММ01"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Цепочка журнала этой станции цела")))
        << summary.toStdString();
    // The JSON reports the same unbroken chain that the summary states.
    EXPECT_TRUE(json[QStringLiteral("chain_whole")].toBool());

    // The inspector's check passes; one byte changed in one file is named.
    const Ran whole =
        runIn(out, QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
    EXPECT_EQ(whole.exitCode, 0) << whole.out.toStdString();
    EXPECT_EQ(whole.out.count(QStringLiteral(": OK")), 7) << whole.out.toStdString();
    const QString changed = out + QStringLiteral("/jobs/2026-03-20_12-00-00_Е789КХ50.txt");
    QByteArray bytes = readFile(changed);
    ASSERT_GT(bytes.size(), 5);
    // Flipping the lowest bit of byte 5 changes that one file, so sha256sum must fail and name
    // exactly that file.
    bytes[5] = char(bytes[5] ^ 1);
    writeFile(changed, bytes);
    const Ran broken =
        runIn(out, QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
    EXPECT_NE(broken.exitCode, 0);
    EXPECT_TRUE(broken.out.contains(QStringLiteral("jobs/2026-03-20_12-00-00_Е789КХ50.txt: FAILED")))
        << broken.out.toStdString();
    EXPECT_EQ(broken.out.count(QStringLiteral("FAILED\n")), 1) << broken.out.toStdString();
}

// Three refused writes at the same moment, then the second one's VRN altered by hand in
// journal.csv; the count check makes sure the replacement touches only one row.
TEST_F(Audit, JournalRowEditedByHandIsNamedInTheSummary) {
    // Writes the tachograph refused: no job, so no certificate and no office.
    for (const char* vrn : {"А111АА77", "А222АА77", "А333АА77"})
        write(at(3, 10, 10, 0), journal::Operation::CalibrationWrite,
              jobWith({{job::Vrn, QString::fromUtf8(vrn)}}), false);
    const QString journalFile = cli_.folder() + QStringLiteral("/journal.csv");
    QByteArray bytes = readFile(journalFile);
    ASSERT_EQ(bytes.count("А222АА77"), 1);
    bytes.replace("А222АА77", "А222АА78");
    writeFile(journalFile, bytes);

    const QString out = folder(QStringLiteral("audit"));
    const CliRun run =
        cli_.run({QStringLiteral("audit"), QStringLiteral("--from"), QStringLiteral("2026-03-01"),
                  QStringLiteral("--to"), QStringLiteral("2026-03-31"), QStringLiteral("--out-dir"), out,
                  QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.json()[QStringLiteral("chain_whole")].toBool());
    // Row 3 is the edited one, after the first line of the file and the "А111АА77" row; the break
    // must be said on standard error and in the summary.
    const QString said = QStringLiteral("Журнал «journal.csv», строка 3: цепочка прервана");
    EXPECT_TRUE(run.err.contains(said)) << run.err.toStdString();
    const QString summary = QString::fromUtf8(readFile(out + QStringLiteral("/summary.txt")));
    EXPECT_TRUE(summary.contains(QStringLiteral("НАРУШЕНА"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(said)) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Записи, не принятые тахографом: 3\n")))
        << summary.toStdString();
    // The chain is broken, yet the command still exits 0 and its seal still checks, as the folder
    // is sealed after it is made.
    EXPECT_EQ(runIn(out, QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")})
                  .exitCode,
              0);
}

// Each case gets --from 2026-03-01 and, unless it gives its own, --to 2026-03-31. A folder that is
// not empty or is a file is refused with exit code 2; a bad period with exit code 1.
TEST_F(Audit, FolderThatIsNotNewOrEmptyAndAWrongPeriodAreRefused) {
    const QString used = folder(QStringLiteral("used"));
    QDir().mkpath(used);
    writeFile(used + QStringLiteral("/notes.txt"), "the inspector's own");
    writeFile(folder(QStringLiteral("plain")), "a file");
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString said;
    };
    const std::vector<Case> cases = {
        {"a folder with a file", {QStringLiteral("--out-dir"), used}, 2, QStringLiteral("не пуста")},
        {"a file",
         {QStringLiteral("--out-dir"), folder(QStringLiteral("plain"))},
         2,
         QStringLiteral("не папка")},
        {"the end before the start",
         {QStringLiteral("--out-dir"), folder(QStringLiteral("new")), QStringLiteral("--to"),
          QStringLiteral("2026-02-28")},
         1,
         QStringLiteral("--from is after --to")},
        {"no date",
         {QStringLiteral("--out-dir"), folder(QStringLiteral("new")), QStringLiteral("--to"),
          QStringLiteral("31.03.2026")},
         1,
         QStringLiteral("YYYY-MM-DD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = {QStringLiteral("audit"), QStringLiteral("--from"),
                                 QStringLiteral("2026-03-01")};
        arguments += c.arguments;
        // Only cases that bring no --to of their own get the default end, so the cases with a
        // wrong --to are not overridden.
        if (!arguments.contains(QStringLiteral("--to")))
            arguments += {QStringLiteral("--to"), QStringLiteral("2026-03-31")};
        const CliRun run = cli_.run(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
    }
    // A refused run leaves the folder untouched, and the folder "new" named by two cases is never
    // created.
    EXPECT_EQ(filesUnder(used), QStringList{QStringLiteral("notes.txt")});
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("new"))));
}

// Three taken calibrations on 2–4 March; the progress total, 6 here, is as many as three kept jobs
// and three certificates.
TEST_F(Audit, StoppedAuditLeavesNoFolderThatLooksWhole) {
    for (int day = 2; day <= 4; ++day)
        write(at(3, day, 10, 0), journal::Operation::CalibrationWrite,
              jobWith({{job::Vrn, QStringLiteral("А%1ВС77").arg(day)}}), true);
    platform::StopSource source;
    std::vector<std::pair<int, int>> told;
    const QString out = folder(QStringLiteral("stopped"));
    const operations::AuditOutcome audit =
        operations::makeAuditFolder({QDate(2026, 3, 1), QDate(2026, 3, 31), out, false},
                                    platform::StopToken(source), [&](int done, int total, const QString&) {
                                        told.emplace_back(done, total);
                                        if (done == 1)
                                            source.requestStop(); // after the first kept job
                                    });
    EXPECT_EQ(audit.outcome.status, operations::Status::Stopped);
    EXPECT_FALSE(audit.complete);
    // Only two reports come: the start at 0 and the first item; nothing more is reported after the
    // stop.
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 6}, {1, 6}}));
    // What a stopped run leaves: the records and the jobs written before the stop, no summary and
    // no SHA256SUMS, and CANCELLED.txt in their place.
    EXPECT_EQ(
        filesUnder(out),
        (QStringList{QStringLiteral("CANCELLED.txt"), QStringLiteral("jobs/2026-03-02_10-00-00_А2ВС77.txt"),
                     QStringLiteral("jobs/2026-03-03_10-00-00_А3ВС77.txt"), QStringLiteral("records.csv")}));
    // The cancellation note names SHA256SUMS.
    EXPECT_TRUE(QString::fromUtf8(readFile(out + QStringLiteral("/CANCELLED.txt")))
                    .contains(QStringLiteral("SHA256SUMS")));
    EXPECT_TRUE(audit.outcome.texts().join(u'\n').contains(QStringLiteral("отменена")));
}

// The window's way: the command in a process of its own (an office is one per process), its progress
// read as it goes, a stop sent to it as SIGTERM.
TEST_F(Audit, CommandInAProcessOfItsOwnTellsItsProgressAndStops) {
    // The program under test, at the path the CLI folder gives it; makeAuditFolderApart runs it as
    // a separate process, as the window does.
    const QString program = cli_.folder() + QStringLiteral("/orlix-kalibr");
    write(at(3, 5, 10, 0), journal::Operation::CalibrationWrite,
          jobWith({{job::Vrn, QStringLiteral("В456ОР99")}}), false);
    // The stop predicate always returns false, so this run goes to the end: one refused write
    // gives one record and no job.
    const operations::AuditOutcome done = operations::makeAuditFolderApart(
        program, {QDate(2026, 3, 1), QDate(2026, 3, 31), folder(QStringLiteral("done")), false},
        [] { return false; });
    EXPECT_EQ(done.outcome.status, operations::Status::Done)
        << done.outcome.texts().join(u'\n').toStdString();
    EXPECT_TRUE(done.complete);
    EXPECT_EQ(done.records, 1);
    ASSERT_FALSE(done.outcome.messages.empty());
    // The last message of a finished run reports success.
    EXPECT_TRUE(done.outcome.messages.back().result);
    EXPECT_TRUE(QFileInfo::exists(folder(QStringLiteral("done/SHA256SUMS"))));

    // Two calibrations the tachograph took: the stop, asked for once the command has told its first file,
    // comes before the office has started for their certificates.
    for (int day = 6; day <= 7; ++day)
        write(at(3, day, 10, 0), journal::Operation::CalibrationWrite,
              jobWith({{job::Vrn, QStringLiteral("А%1ВС77").arg(day)}}), true);
    std::vector<std::pair<int, int>> told;
    const QString out = folder(QStringLiteral("stopped"));
    // The stop predicate turns true once any progress has been reported, that is, after the
    // command's first report.
    const operations::AuditOutcome stopped = operations::makeAuditFolderApart(
        program, {QDate(2026, 3, 1), QDate(2026, 3, 31), out, false}, [&] { return !told.empty(); },
        [&](int n, int total, const QString&) { told.emplace_back(n, total); });
    EXPECT_EQ(stopped.outcome.status, operations::Status::Stopped)
        << stopped.outcome.texts().join(u'\n').toStdString();
    EXPECT_FALSE(stopped.complete);
    ASSERT_FALSE(told.empty());
    // The first report is the start, 0 of 4: two kept jobs and two certificates, the refused write
    // adding neither.
    EXPECT_EQ(told.front(), (std::pair<int, int>{0, 4}));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/CANCELLED.txt")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/SHA256SUMS")));
    EXPECT_TRUE(stopped.outcome.texts().join(u'\n').contains(QStringLiteral("отменена")));
}

// A stop that reaches the command before it has put its own handling of SIGTERM in place ends it by the
// signal itself: that is a stop too, not a failure of the command. A program that never handles it (a
// shell's sleep, as orlix-kalibr is in its first moments) stands in for one that has not yet.
TEST_F(Audit, CommandEndedByTheStopsSignalItselfIsStopped) {
    // A shell script that replaces itself with sleep never installs a SIGTERM handler, so the stop
    // ends it by the signal alone.
    const QString program = cli_.file(QStringLiteral("unhandled"));
    writeFile(program, "#!/bin/sh\nexec sleep 600\n");
    // Owner read, write and execute only, enough for makeAuditFolderApart to start it.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString out = folder(QStringLiteral("never"));
    const operations::AuditOutcome stopped = operations::makeAuditFolderApart(
        program, {QDate(2026, 3, 1), QDate(2026, 3, 31), out, false}, [] { return true; });
    EXPECT_EQ(stopped.outcome.status, operations::Status::Stopped)
        << stopped.outcome.texts().join(u'\n').toStdString();
    EXPECT_FALSE(stopped.complete);
    EXPECT_TRUE(stopped.outcome.texts().join(u'\n').contains(QStringLiteral("отменена")))
        << stopped.outcome.texts().join(u'\n').toStdString();
}

} // namespace
} // namespace kalibr::test
