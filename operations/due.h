#pragma once
// Who is due: the vehicles whose tachograph must be calibrated again within a number of days, from the
// records as they are (this station's journal and kept jobs, or every station's in the shared
// database), the same list for the window's "Сроки" and for `orlix-kalibr due`.
//
// A vehicle is its VIN, matched as the history's search matches (journal/searchkey.h). Its due date is
// the next calibration date of its latest calibration write that the tachograph accepted, whatever the
// station; a refused write changes nothing. Its owner and the owner's address are those of that write's
// kept job; a VRN that changed since the vehicle's previous accepted write is shown with the old one.
// A letter to the owner (operations/letters.h) is a journal record of its own, "Уведомление
// владельца"; the latest one made after that write is the vehicle's notified date.

#include "journal/journalreader.h"
#include "platform/stop.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace kalibr::operations {

inline constexpr int kDefaultDueWithin = 30;

struct DueVehicle {
    QString vin;
    QString vrn;
    QString previousVrn; // the VRN of the previous accepted write when it was another; else empty
    QString owner;       // "Владелец:" of the kept job; empty when there is none, or no kept job
    QString ownerAddress;
    QDate dueOn;
    int daysLeft = 0; // negative when overdue
    QDateTime lastCalibratedAt;
    QString station;
    QDate notifiedOn; // null until a letter named the vehicle after its latest write
    QString recordId;
    QString keptJob;            // the kept job's file name at its station (this station's: in jobs/)
    bool jobKept = false;       // a kept job can be opened: from jobs/, or from the database
    bool jobInDatabase = false; // another station's: its lines are fetched when it is opened
    QStringList jobLines;       // this station's kept job's 51 lines, when jobKept
};

struct DueRequest {
    int withinDays = kDefaultDueWithin;
    QDate today;              // null: the clock's (platform::today())
    bool allStations = false; // every station's records, from the shared database
};

struct DueList {
    QDate today;
    int withinDays = kDefaultDueWithin;
    bool fromDatabase = false;
    // Due within the days asked for (the overdue too), the earliest due date first, so the overdue first.
    std::vector<DueVehicle> vehicles;
    // What the technician is told besides: the database that could not be read (this station's records
    // are listed then), journal rows torn by a crash, records whose next calibration is no date.
    QStringList messages;
    QString failure; // the journal could not be read at all: no list
};

DueList dueList(const DueRequest& request, const platform::StopToken& stop = {});

// The list made from one station's records as the journal's reader gives them, oldest first
// (journal::readJournal): what dueList does with this station's records, for the tests and the
// benchmarks. The order they were appended in, not their time stamps, says which write came last and
// which letter after it. `programFolder` is where the kept jobs are read from.
DueList dueListOfRecords(const std::vector<journal::ReadRecord>& records, const QString& programFolder,
                         const QDate& today, int withinDays);

// Whether a vehicle is the one a search for `text` asks for: its VRN, old VRN, VIN, owner or address
// holds the text, numbers compared as the history's search compares them, names whatever their case.
bool dueVehicleMatches(const DueVehicle& vehicle, const QString& text);

// The list as a table: the captions, in Russian, and a vehicle's cells (dates as YYYY-MM-DD, the last
// calibration's time as the journal writes it), for the CSV and the window alike.
QStringList dueColumnNames();
QStringList dueCells(const DueVehicle& vehicle);

// Whether a journal record's result is the tachograph's acceptance of a write: its last line is
// "Данные успешно записаны".
bool acceptedResult(const QString& result);

} // namespace kalibr::operations
