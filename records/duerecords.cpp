#include "duerecords.h"

#include "records/setting.h"

namespace kalibr::records {

QByteArray latestCalibrationsSql() {
    // The server keeps each VIN's latest accepted write, with its owner's lines and the VRN of the one
    // before, in a table of its own (kalibr.kalibr_vehicle, kalibr-records.sql): the vehicles due come
    // from the index on their due date alone, those whose date is no date with them (for the caller to
    // refuse); neither the records nor their kept jobs are read.
    return QByteArray("SELECT vin_key, vin, vrn, next_calibration, extract(epoch FROM recorded_at)::text, "
                      "record_id::text, station, job_kept::text, owner, owner_address, previous_vrn FROM ") +
           kDueVehicleTable + " WHERE due_on <= $1::date OR due_on IS NULL";
}

QByteArray noticesSql() {
    return QByteArray("SELECT vin, extract(epoch FROM recorded_at)::text FROM ") + kDueRecordTable +
           " WHERE operation = $1";
}

DueRows dueRows(const QString& setting, const QDate& cutoff, const QString& noticeOperation,
                Clock::time_point deadline, const std::atomic<bool>* stop) {
    DueRows due;
    Connection connection = Connection::open(connectionString(setting), deadline, stop);
    if (!connection.ok()) {
        due.problem = connection.problem();
        return due;
    }
    const auto latest =
        connection.run(latestCalibrationsSql(), {cutoff.toString(Qt::ISODate).toUtf8()}, deadline, stop);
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
