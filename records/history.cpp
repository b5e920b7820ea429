#include "history.h"

#include "journal/record.h"
#include "journal/searchkey.h"
#include "records/columns.h"
#include "records/setting.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kalibr::records {

namespace {

// A plain file name in jobs/, never a path elsewhere.
QString jobPath(const QString& programFolder, const QString& name) {
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return {};
    return QDir(programFolder).filePath(QStringLiteral("jobs/") + name);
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

core::Result<std::vector<HistoryEntry>> localHistory(const QString& programFolder,
                                                     const journal::RecordFilter& filter) {
    auto records = journal::readJournal(programFolder, filter);
    if (!records)
        return core::Failure{records.error()};
    std::vector<HistoryEntry> entries;
    entries.reserve(records->size());
    for (auto r = records->rbegin(); r != records->rend(); ++r) {
        HistoryEntry entry{std::move(r->values), false};
        while (entry.values.size() < journal::ColumnCount)
            entry.values << QString();
        const QString path = jobPath(programFolder, entry.values[journal::KeptJobColumn]);
        entry.jobKept = !path.isEmpty() && QFileInfo(path).isFile();
        entries.push_back(std::move(entry));
    }
    return entries;
}

DatabaseHistory databaseHistory(const QString& setting, const journal::RecordFilter& filter,
                                Clock::time_point deadline, const std::atomic<bool>* stop, int limit) {
    DatabaseHistory history;
    QByteArray sql = "SELECT extract(epoch FROM recorded_at)::text";
    for (std::size_t c = 1; c < kJournalColumns.size(); ++c)
        sql += QByteArray(", ") + kJournalColumns[c] + (c == journal::RecordIdColumn ? "::text" : "");
    sql += ", (job IS NOT NULL)::text FROM kalibr_record WHERE true";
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

    Connection connection = Connection::open(connectionString(setting), deadline, stop);
    if (!connection.ok()) {
        history.problem = connection.problem();
        return history;
    }
    const auto rows = connection.run(sql, parameters, deadline, stop);
    if (!rows) {
        history.problem = connection.problem();
        return history;
    }
    history.entries.reserve(rows->rows.size());
    for (const QStringList& row : rows->rows) {
        HistoryEntry entry;
        entry.values = row.mid(0, journal::ColumnCount);
        const qint64 ms = qint64(row.value(0).toDouble() * 1000.0 + 0.5);
        entry.values[journal::TimeColumn] =
            journal::timestamp(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime());
        entry.jobKept = row.value(journal::ColumnCount) == QLatin1String("true");
        history.entries.push_back(std::move(entry));
    }
    return history;
}

core::Result<QStringList> keptJobLines(const QString& programFolder, const QString& setting,
                                       const HistoryEntry& entry, Clock::time_point deadline) {
    // This station's own kept job is read from its file, as "Открыть" reads one.
    const QString path = jobPath(programFolder, entry.values.value(journal::KeptJobColumn));
    const QString recordId = entry.values.value(journal::RecordIdColumn);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        const settings::CheckResult read = settings::readJobFile(path);
        if (!read)
            return core::Failure{read.error()};
        return *read;
    }
    if (setting.isEmpty() || recordId.isEmpty())
        return core::Failure{QStringLiteral("Задание этой записи не сохранено.")};
    Connection connection = Connection::open(connectionString(setting), deadline);
    const auto rows = connection.run("SELECT job FROM kalibr_record WHERE record_id = $1::uuid",
                                     {recordId.toUtf8()}, deadline);
    if (!rows)
        return core::Failure{connection.problem() ? connection.problem()->text() : QString()};
    if (rows->rows.empty() || rows->rows.front().value(0).isNull())
        return core::Failure{QStringLiteral("Задание этой записи не сохранено.")};
    QString text = rows->rows.front().value(0);
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    const settings::CheckResult checked = settings::check(text.split(QStringLiteral("\r\n")));
    if (!checked)
        return core::Failure{checked.error()};
    return *checked;
}

} // namespace kalibr::records
