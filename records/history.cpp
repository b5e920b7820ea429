#include "history.h"

#include "journal/record.h"
#include "journal/searchkey.h"
#include "journal/station.h"
#include "records/columns.h"
#include "records/setting.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace kalibr::records {

namespace {

// Whether a record's kept job name is a plain file name in jobs/, never a path elsewhere.
bool plainJobName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.');
}

QString jobPath(const QString& programFolder, const QString& name) {
    return plainJobName(name) ? QDir(programFolder).filePath(QStringLiteral("jobs/") + name) : QString();
}

// A LIKE pattern that matches the text literally, with the escape character "\".
QString likeLiteral(const QString& text) {
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    return escaped;
}

// The first moment of a local day, as the database compares times.
QByteArray dayStart(const QDate& day) {
    return journal::timestamp(QDateTime(day, QTime(0, 0))).toUtf8();
}

} // namespace

std::optional<QString> localHistoryByFile(const QString& programFolder, const journal::RecordFilter& filter,
                                          const journal::ColumnSet& columns,
                                          const std::function<bool(std::vector<HistoryEntry>)>& batch) {
    journal::ColumnSet read = columns;
    read.set(journal::KeptJobColumn); // for jobKept
    // The kept jobs listed once: a stat for each of 100 000 records would cost more than their reading.
    const QDir jobs(QDir(programFolder).filePath(QStringLiteral("jobs")));
    const QStringList jobFiles = jobs.entryList(QDir::Files);
    const QSet<QString> kept(jobFiles.begin(), jobFiles.end());
    const QStringList files = journal::journalFiles(programFolder);
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        auto records = journal::readJournalFile(programFolder, *file, filter, nullptr, read);
        if (!records)
            return records.error();
        std::vector<HistoryEntry> entries;
        entries.reserve(records->size());
        for (auto r = records->rbegin(); r != records->rend(); ++r) {
            HistoryEntry entry{r->values, false, true, {}};
            while (entry.values.size() < journal::ColumnCount)
                entry.values << QString();
            const QString& name = entry.values[journal::KeptJobColumn];
            entry.jobKept = plainJobName(name) && kept.contains(name);
            if (!columns.test(journal::KeptJobColumn))
                entry.values[journal::KeptJobColumn].clear();
            entries.push_back(std::move(entry));
        }
        if (!batch(std::move(entries)))
            break;
    }
    return std::nullopt;
}

core::Result<std::vector<HistoryEntry>> localHistory(const QString& programFolder,
                                                     const journal::RecordFilter& filter,
                                                     const journal::ColumnSet& columns) {
    std::vector<HistoryEntry> all;
    const auto failure =
        localHistoryByFile(programFolder, filter, columns, [&all](std::vector<HistoryEntry> entries) {
            all.insert(all.end(), std::make_move_iterator(entries.begin()),
                       std::make_move_iterator(entries.end()));
            return true;
        });
    if (failure)
        return core::Failure{*failure};
    return all;
}

DatabaseHistory databaseHistory(const QString& setting, const journal::RecordFilter& filter,
                                Clock::time_point deadline, const std::atomic<bool>* stop, int limit,
                                const journal::ColumnSet& columns, HistoryConnection* kept) {
    DatabaseHistory history;
    // A column not asked for comes back as NULL, so that the row keeps the journal's order.
    QByteArray sql = "SELECT ";
    sql += columns.test(journal::TimeColumn) ? "extract(epoch FROM recorded_at)::text" : "NULL";
    for (std::size_t c = 1; c < kJournalColumns.size(); ++c) {
        sql += ", ";
        if (!columns.test(c))
            sql += "NULL";
        else
            sql += QByteArray(kJournalColumns[c]) + (c == journal::RecordIdColumn ? "::text" : "");
    }
    sql += ", (job IS NOT NULL)::text, inserted_by::text FROM kalibr.kalibr_record WHERE true";
    std::vector<QByteArray> parameters;
    const auto condition = [&](const char* form, const QString& value) {
        parameters.push_back(value.toUtf8());
        sql +=
            QByteArray(" AND ") + QByteArray(form).replace("$", "$" + QByteArray::number(parameters.size()));
    };
    // Each number by its key; "search_key" holds the three keys, which have no spaces, space-separated,
    // so that a part of one number never runs into the next.
    if (const QString key = journal::searchKey(filter.anyNumber); !key.isEmpty())
        condition("search_key LIKE $ ESCAPE '\\'", u'%' + likeLiteral(key) + u'%');
    if (const QString key = journal::searchKey(filter.vin); !key.isEmpty())
        condition("vin_key = $", key);
    if (const QString key = journal::searchKey(filter.vrn); !key.isEmpty())
        condition("vrn_key = $", key);
    if (const QString key = journal::searchKey(filter.tachographNumber); !key.isEmpty())
        condition("tachograph_key LIKE $ ESCAPE '\\'", likeLiteral(key) + u'%');
    if (filter.since.isValid())
        condition("recorded_at >= $::timestamptz", QString::fromUtf8(dayStart(filter.since)));
    if (filter.until.isValid())
        condition("recorded_at < $::timestamptz", QString::fromUtf8(dayStart(filter.until.addDays(1))));
    parameters.push_back(QByteArray::number(limit));
    sql += " ORDER BY recorded_at DESC, record_id LIMIT $" + QByteArray::number(parameters.size());

    // The kept connection when it is free; else one of this look's own.
    Connection own;
    Connection* connection = &own;
    std::unique_lock<std::mutex> lock;
    bool reused = false;
    if (kept) {
        lock = std::unique_lock<std::mutex>(kept->mutex_, std::try_to_lock);
        if (lock.owns_lock()) {
            connection = &kept->connection_;
            reused = kept->setting_ == setting && connection->ok();
            if (!reused)
                *connection = Connection();
            kept->setting_ = setting;
        }
    }
    std::optional<Rows> rows;
    for (;;) {
        if (!connection->ok())
            *connection = Connection::open(connectionString(setting), deadline, stop);
        if (!connection->ok()) {
            history.problem = connection->problem();
            return history;
        }
        rows = connection->run(sql, parameters, deadline, stop);
        if (rows)
            break;
        // A kept connection may have been dropped by the server (restarted, or ending idle sessions)
        // since the last look: once more on a new one.
        if (!reused || (stop && stop->load()) || Clock::now() >= deadline) {
            history.problem = connection->problem();
            return history;
        }
        reused = false;
        *connection = Connection();
    }
    history.entries.reserve(rows->rows.size());
    for (const QStringList& row : rows->rows) {
        HistoryEntry entry;
        entry.values = row.mid(0, journal::ColumnCount);
        if (columns.test(journal::TimeColumn)) {
            const qint64 ms = qint64(row.value(0).toDouble() * 1000.0 + 0.5);
            entry.values[journal::TimeColumn] =
                journal::timestamp(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime());
        }
        entry.jobKept = row.value(journal::ColumnCount) == QLatin1String("true");
        entry.insertedBy = row.value(journal::ColumnCount + 1);
        history.entries.push_back(std::move(entry));
    }
    return history;
}

QString shownStation(const HistoryEntry& entry) {
    const QString station = entry.values.value(journal::StationColumn);
    return entry.insertedBy.isEmpty() ? station : station + QStringLiteral(" (") + entry.insertedBy + u')';
}

namespace {

// Whether a kept job's lines are the record's job: the same vehicle for a calibration write, the same
// server and connection string (masked, as the record holds it) for a GSM write, which records no vehicle.
bool isRecordsJob(const QStringList& job, const QStringList& record) {
    const auto same = [&](int line, int column) {
        return journal::searchKey(job.value(line)) == journal::searchKey(record.value(column));
    };
    if (record.value(journal::OperationColumn) == journal::operationName(journal::Operation::GsmWrite))
        return job.value(settings::ServerAddress) == record.value(journal::GsmIpColumn) &&
               job.value(settings::ServerPort) == record.value(journal::GsmPortColumn) &&
               journal::maskConnectionString(job.value(settings::ConnectionString)) ==
                   record.value(journal::GsmConnectionStringColumn);
    return same(settings::Vin, journal::VinColumn) && same(settings::Vrn, journal::VrnColumn);
}

const QString& notSavedText() {
    static const QString text = QStringLiteral("Задание этой записи не сохранено.");
    return text;
}

} // namespace

journal::ColumnSet keptJobColumns() {
    journal::ColumnSet columns;
    for (const int column : {journal::OperationColumn, journal::VinColumn, journal::VrnColumn,
                             journal::GsmIpColumn, journal::GsmPortColumn, journal::GsmConnectionStringColumn,
                             journal::RecordIdColumn, journal::KeptJobColumn})
        columns.set(std::size_t(column));
    return columns;
}

core::Result<OpenedJob> keptJobLines(const QString& programFolder, const QString& setting,
                                     const HistoryEntry& entry, Clock::time_point deadline,
                                     const QString& configFolder) {
    const QString path = jobPath(programFolder, entry.values.value(journal::KeptJobColumn));
    const QString recordId = entry.values.value(journal::RecordIdColumn);
    // This station's own kept job, read from its file as "Открыть" reads one, when it is the record's.
    QString localMismatch;
    const auto ownFile = [&]() -> std::optional<core::Result<OpenedJob>> {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return std::nullopt;
        const settings::CheckResult read = settings::readJobFile(path);
        if (!read)
            return core::Result<OpenedJob>{core::Failure{read.error()}};
        if (!isRecordsJob(*read, entry.values)) {
            localMismatch = QStringLiteral("Файл задания «%1» в папке jobs/ не относится к этой записи: "
                                           "автомобиль или настройки GSM в нём другие.")
                                .arg(QFileInfo(path).fileName());
            return std::nullopt;
        }
        return core::Result<OpenedJob>{OpenedJob{*read, {}}};
    };
    if (entry.local)
        if (auto own = ownFile())
            return *own;
    if (setting.isEmpty() || recordId.isEmpty())
        return core::Failure{localMismatch.isEmpty() ? notSavedText() : localMismatch};
    Connection connection = Connection::open(connectionString(setting), deadline);
    const auto rows =
        connection.run("SELECT job, station_id::text FROM kalibr.kalibr_record WHERE record_id = $1::uuid",
                       {recordId.toUtf8()}, deadline);
    if (!rows)
        return core::Failure{connection.problem() ? connection.problem()->text() : QString()};
    if (!entry.local && !rows->rows.empty()) {
        // A record the database has from this station's own id: its file here holds the login and
        // password the database does not.
        const auto station = journal::stationId(configFolder);
        if (station && rows->rows.front().value(1) == *station)
            if (auto own = ownFile())
                return *own;
    }
    if (rows->rows.empty() || rows->rows.front().value(0).isNull())
        return core::Failure{localMismatch.isEmpty() ? notSavedText() : localMismatch};
    QString text = rows->rows.front().value(0);
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    const settings::CheckResult checked = settings::check(text.split(QStringLiteral("\r\n")));
    if (!checked)
        return core::Failure{checked.error()};
    // The database's job holds the GSM login and password masked (or, sent by an older program, in the
    // clear): they open empty either way, so that neither the mask nor another station's credentials
    // can reach a tachograph.
    OpenedJob job{*checked, {}};
    QString& connectionLine = job.lines[settings::ConnectionString];
    const QString emptied = device::withoutLoginAndPassword(connectionLine);
    if (emptied != connectionLine) {
        connectionLine = emptied;
        job.notice = QStringLiteral("Задание взято из общего журнала, где логин и пароль GSM не хранятся: "
                                    "в строке подключения они оставлены пустыми.\n"
                                    " Введите их перед записью настроек GSM.");
    }
    return job;
}

} // namespace kalibr::records
