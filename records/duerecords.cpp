#include "duerecords.h"

#include "records/setting.h"

namespace kalibr::records {

QByteArray latestCalibrationsSql() {
    // The server keeps each VIN's latest accepted write, with the VRN of the one before, in a table of
    // its own (kalibr.kalibr_vehicle, kalibr-records.sql): the vehicles due come from the index on their
    // due date, those whose date is no date with them (for the caller to refuse); then a look each
    // (never a scan of the records) at the kept job's owner lines.
    return QByteArray(
               "SELECT v.vin_key, v.vin, v.vrn, v.next_calibration, extract(epoch FROM v.recorded_at)::text, "
               "v.record_id::text, v.station, (j.job IS NOT NULL)::text, "
               "split_part(j.job, E'\\r\\n', $2::int), split_part(j.job, E'\\r\\n', $3::int), "
               "v.previous_vrn FROM ") +
           kDueVehicleTable +
           " v "
           // LIMIT keeps the look a look: a join the planner could make a scan of every job.
           "LEFT JOIN LATERAL (SELECT r.job FROM " +
           kDueRecordTable +
           " r WHERE r.record_id = v.record_id LIMIT 1) j ON true "
           "WHERE v.due_on <= $1::date OR v.due_on IS NULL";
}

QByteArray noticesSql() {
    return QByteArray("SELECT vin, extract(epoch FROM recorded_at)::text FROM ") + kDueRecordTable +
           " WHERE operation = $1";
}

DueRows dueRows(const QString& setting, const QDate& cutoff, const QString& noticeOperation, int ownerLine,
                int addressLine, Clock::time_point deadline, const std::atomic<bool>* stop) {
    DueRows due;
    Connection connection = Connection::open(connectionString(setting), deadline, stop);
    if (!connection.ok()) {
        due.problem = connection.problem();
        return due;
    }
    const auto latest = connection.run(latestCalibrationsSql(),
                                       {cutoff.toString(Qt::ISODate).toUtf8(), QByteArray::number(ownerLine),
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
