#include "duerecords.h"

#include "records/setting.h"

namespace kalibr::records {

namespace {

QByteArray table() {
    return QByteArray(kDueRecordTable);
}

// The accepted calibration writes: the operation's name, and a result whose last line is the
// acceptance ($2 alone, or after the port's own words and a line break: $3 is "%\n" and $2). The
// index kalibr_record_due holds exactly these rows (kalibr-records.sql), so the planner, given the
// values, reads it alone.
QByteArray acceptedWrites(const QByteArray& alias) {
    const QByteArray a = alias.isEmpty() ? QByteArray() : alias + '.';
    return a + "operation = $1 AND (" + a + "result = $2 OR " + a + "result LIKE $3)";
}

} // namespace

QByteArray latestCalibrationsSql() {
    // The latest accepted write of each VIN key, picked from the index in its order and read from it
    // alone; then, for those whose next calibration falls on the cutoff or before, a look each (never a
    // scan of the table) at its kept job's owner lines and at the VRN of the write before.
    return "SELECT l.vin_key, l.vin, l.vrn, l.next_calibration, extract(epoch FROM l.recorded_at)::text, "
           "l.record_id::text, l.station, (j.job IS NOT NULL)::text, "
           "split_part(j.job, E'\\r\\n', $5::int), split_part(j.job, E'\\r\\n', $6::int), "
           "(SELECT p.vrn FROM " +
           table() + " p WHERE p.vin_key = l.vin_key AND " + acceptedWrites("p") +
           " AND (p.recorded_at, p.record_id) < (l.recorded_at, l.record_id)"
           " ORDER BY p.vin_key, p.recorded_at DESC, p.record_id DESC LIMIT 1) "
           "FROM (SELECT DISTINCT ON (vin_key) vin_key, recorded_at, record_id, next_calibration, vin, vrn, "
           "station FROM " +
           table() + " WHERE " + acceptedWrites(QByteArray()) +
           " AND vin_key <> '' ORDER BY vin_key, recorded_at DESC, record_id DESC) l "
           // LIMIT keeps the look a look: a join the planner could make a scan of every job.
           "LEFT JOIN LATERAL (SELECT r.job FROM " +
           table() +
           " r WHERE r.record_id = l.record_id LIMIT 1) j ON true "
           // dd.MM.yyyy read as yyyyMMdd: compared as text, exact for every such date.
           "WHERE substr(l.next_calibration, 7, 4) || substr(l.next_calibration, 4, 2) || "
           "substr(l.next_calibration, 1, 2) <= $4";
}

QByteArray noticesSql() {
    return "SELECT vin, extract(epoch FROM recorded_at)::text FROM " + table() + " WHERE operation = $1";
}

DueRows dueRows(const QString& setting, const QDate& cutoff, const QString& calibrationOperation,
                const QString& acceptedText, const QString& noticeOperation, int ownerLine, int addressLine,
                Clock::time_point deadline, const std::atomic<bool>* stop) {
    DueRows due;
    Connection connection = Connection::open(connectionString(setting), deadline, stop);
    if (!connection.ok()) {
        due.problem = connection.problem();
        return due;
    }
    const auto latest =
        connection.run(latestCalibrationsSql(),
                       {calibrationOperation.toUtf8(), acceptedText.toUtf8(), ("%\n" + acceptedText).toUtf8(),
                        cutoff.toString(QStringLiteral("yyyyMMdd")).toUtf8(), QByteArray::number(ownerLine),
                        QByteArray::number(addressLine)},
                       deadline, stop);
    if (!latest) {
        due.problem = connection.problem();
        return due;
    }
    const auto notices = connection.run(noticesSql(), {noticeOperation.toUtf8()}, deadline, stop);
    if (!notices) {
        due.problem = connection.problem();
        return due;
    }
    due.latest.reserve(latest->rows.size());
    for (const QStringList& row : latest->rows)
        due.latest.push_back({row.value(0), row.value(1), row.value(2), row.value(3), row.value(4),
                              row.value(5), row.value(6), row.value(7) == QLatin1String("true"), row.value(8),
                              row.value(9), row.value(10)});
    for (const QStringList& row : notices->rows)
        due.notices.push_back({row.value(0), row.value(1)});
    return due;
}

} // namespace kalibr::records
