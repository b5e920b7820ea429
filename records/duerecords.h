#pragma once
// The shared database's part of the due list: for each vehicle (its VIN's search key) the latest
// calibration write the tachograph accepted, picked on the server, and the letters that told owners
// their vehicles are due. The operations layer (operations/due.h) makes the list of them; nothing here
// decides what is due.

#include "records/database.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

namespace kalibr::records {

// The tables the due list reads, named once: the records (the kept jobs, the letters) and each
// vehicle's latest accepted calibration write, which the server keeps as records come.
inline constexpr char kDueRecordTable[] = "kalibr.kalibr_record";
inline constexpr char kDueVehicleTable[] = "kalibr.kalibr_vehicle";
// The kept job's lines, counted from 1, that the server copies into the vehicles' table as the owner and
// the owner's address (kalibr-records.sql): the job's format fixes them.
inline constexpr int kDueOwnerJobLine = 35;
inline constexpr int kDueOwnerAddressJobLine = 36;

// A vehicle's latest accepted calibration write as the database holds it, with the VRN of the one
// before it. Every text is another station's and is checked by the caller.
struct LatestCalibration {
    QString vinKey; // vin_key, as that station computed it
    QString vin;
    QString vrn;
    QString nextCalibration; // "dd.MM.yyyy", as written
    QString recordedAt;      // seconds since the epoch, as text
    QString recordId;
    QString station;
    bool jobKept = false; // the database holds its kept job (fetched when it is opened: keptJobLines)
    QString owner;        // the kept job's owner and address lines, as that station wrote them
    QString ownerAddress;
    QString previousVrn; // null when there was no accepted write before it
};

// A letter's record: the VINs it named (the VIN column as written) and when it was made (seconds since
// the epoch, as text).
struct NoticeRow {
    QString vins;
    QString recordedAt;
};

struct DueRows {
    std::vector<LatestCalibration> latest;
    std::vector<NoticeRow> notices;
    std::optional<Problem> problem; // the database could not be read: both lists are empty
};

// The latest accepted calibration write of every VIN whose next calibration, as its text reads, falls on
// `cutoff` or before (a text that is no dd.MM.yyyy date is passed on for the caller to refuse), and every
// letter's record. Which writes are calibration writes the tachograph accepted, the server decides as
// the rows come, by the journal's words (kalibr-records.sql); `noticeOperation` is the letter's.
// The owner's two lines are those the server copied from the kept job (kDueOwnerJobLine); the whole job
// comes only when it is opened.
DueRows dueRows(const QString& setting, const QDate& cutoff, const QString& noticeOperation,
                Clock::time_point deadline, const std::atomic<bool>* stop = nullptr);

// The statements, for the benchmarks' and the tests' EXPLAIN.
QByteArray latestCalibrationsSql();
QByteArray noticesSql();

} // namespace kalibr::records
