#pragma once
// One row of the workshop journal and its CSV form.
//
// Every operation fills the same columns, those that do not apply stay empty, so that the whole file is
// one table a spreadsheet can sort and filter. The values are texts exactly as the window held them when
// they were sent; nothing is converted or checked here.

#include "device/gsm_block.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kalibr::journal {

// A letter to a vehicle's owner ("Уведомление владельца") is recorded too: which vehicles it named and
// the file it was saved as (ownerNoticeRecord).
enum class Operation { CalibrationWrite, GsmWrite, Search, OwnerNotice };

// The port of the operation and the identity the tachograph reported when it was last read.
struct DeviceContext {
    QString port;       // as listed in the window, e.g. "COM 11"
    QString devicePath; // the device behind it, e.g. "/dev/ttyACM0"
    QString tachographNumber;
    QString skziBlockNumber;
};

// The calibration presets as sent.
struct CalibrationValues {
    QString vin;
    QString vrn;
    QString country;
    QString w;
    QString k;
    QString l;
    QString tyreSize;
    QString speed;
    QString odometer;
    QString nextCalibration;
    QString timeShift;
    QString workshopNumber;
    QString skziListNumber;
};

// The GSM settings as sent. In a record the connection string is already masked.
struct GsmValues {
    QString ip;
    QString port;
    QString connectionString;
    QString transferInterval;
    QString storageInterval;
};

struct Record {
    QDateTime time;
    Operation operation = Operation::CalibrationWrite;
    DeviceContext device;
    CalibrationValues calibration;
    GsmValues gsm;
    QString foundPort;
    QString result; // the text the technician saw: "Данные успешно записаны" or the error

    // Who made the record, where, and what it left behind: the columns after the 26 of the operation, so
    // that older files, spreadsheets and readers keep every column where it was.
    QString recordId; // a UUID made with the record ("0b3e…-…"): the record's name in the shared database
    QString station;  // the station's name: the host name unless the workshop named it
    QString user;     // the login name of the account the program ran under
    QString keptJob;  // the file name of the job kept in jobs/ for this record, empty when none was
};

// Records stamped with the program's clock, with an id of their own, the station's name
// (journal/station.h) and the user's login. The GSM record masks the login and password of the connection
// string: the journal is handed around the workshop, the operator's credentials are not.
Record calibrationWriteRecord(const DeviceContext& device, const CalibrationValues& values,
                              const QString& result);
Record gsmWriteRecord(const DeviceContext& device, const GsmValues& values, const QString& result);
Record searchRecord(const DeviceContext& device, const QString& foundPort, const QString& result);

// A letter that told an owner their vehicles are due: the VINs it named in the VIN column and their
// VRNs in the VRN column, in the same order, each list joined by ", " (noticeSeparator); the letter's
// file, its full path, in the result column. No device, no kept job.
Record ownerNoticeRecord(const QStringList& vins, const QStringList& vrns, const QString& letterFile);
// ", ": what joins the numbers of a notice's VIN and VRN columns; and those numbers again, each trimmed.
QString noticeSeparator();
QStringList noticeNumbers(const QString& cell);

// The connection string with its login and password masked (device/gsm_block.h): the journal never
// holds them in the clear.
using device::maskConnectionString;

QString operationName(Operation operation);

// Local date and time in ISO 8601 with the offset from UTC, to the second: 2026-03-15T10:42:07+03:00.
QString timestamp(const QDateTime& time);

// The column captions, in Russian, and a record's values in the same order. A journal file has one
// column more, the chain's digest (journal/chain.h), which is the file's and not the record's: it is
// written and read by the journal's writer and reader, and never stored with the record elsewhere.
QStringList columnNames();
QStringList fields(const Record& record);

// Journals written before the record's identity columns had only the first 26 of them; such rows read
// with those cells empty.
inline constexpr int kFirstIdentityColumn = 26;
QStringList columnNamesBeforeIdentity(); // the first 26 captions, the header of those journals

// The columns by index, as fields() and the reader give them.
enum Column : int {
    TimeColumn = 0,
    OperationColumn = 1,
    TachographNumberColumn = 4,
    VinColumn = 6,
    VrnColumn = 7,
    NextCalibrationColumn = 15,
    GsmIpColumn = 19,
    GsmPortColumn = 20,
    GsmConnectionStringColumn = 21,
    ResultColumn = 25,
    RecordIdColumn = kFirstIdentityColumn,
    StationColumn,
    UserColumn,
    KeptJobColumn,
    ColumnCount
};

// A new record id: a random UUID in its plain form, without braces.
QString newRecordId();

// One CSV line, ";"-separated, ending in CR LF. A field is quoted when it holds the separator, a quote or
// a line break, with its quotes doubled. A field a spreadsheet could run as a formula (one starting with
// "=", "@", a tab, a CR, or "+"/"-" not followed by a plain number) gets a leading apostrophe, so that it
// shows as the text it is; plain numbers such as "-3" or "+03:00" stay as they are. So does a field that
// is such a one behind apostrophes of its own ("'=x" is written "''=x"), so that a reader can tell the
// guard from the value.
QByteArray csvLine(const QStringList& fields);

// Whether a spreadsheet could take the field for a formula.
bool couldRunAsFormula(const QString& field);

// Whether csvLine guards the field with a leading apostrophe; a reader takes that apostrophe off again,
// and only where this holds for the rest of the field.
bool guardedWithApostrophe(const QString& field);

// What a new journal file starts with: the UTF-8 byte-order mark and the header line, the record's
// columns and then the chain's (journal/chain.h).
QByteArray csvFileStart();

} // namespace kalibr::journal
