#pragma once
// The shared database's schema: the schema "kalibr" with the table kalibr_record, its indexes, the
// stations' ids and the roles they belong to, and the role kalibr_station, made by kalibr-records.sql
// (shipped with the program and built into it). The script brings a database of any earlier version to
// this one, so running it again is always safe; kalibr.kalibr_schema says which versions a database has
// been given.

#include "records/database.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace kalibr::records {

// The version kalibr-records.sql makes.
inline constexpr int kSchemaVersion = 3;

// How long the schema's change waits for a lock that another session holds (another administrator
// changing the schema, or a station's send) before it gives up and says so.
inline constexpr std::chrono::seconds kSchemaLockWait{30};

// The script's text, as shipped.
QByteArray schemaScript();

// Connects as `setting` says (a password in it is taken: the setting is used once and not kept) and
// runs the script; the problem when it could not, its detail a sentence for the administrator (another
// change of the schema under way, an object of the records' names that another role made). An
// administrator's role is needed: one that may create schemas, the pg_trgm extension and roles. No
// statement of the script is cut short by the stations' statement bound; a wait for a lock is, by
// `lockWait`.
std::optional<Problem> initialiseSchema(const QString& setting, Clock::time_point deadline,
                                        std::chrono::milliseconds lockWait = kSchemaLockWait);

// Whether the database takes this station's records: the records' table is there, the login may read
// it and add to it, and the station's id does not belong to another login role. The problem when not.
// With `made`, the connection it used is left there (for what else the caller asks of it).
std::optional<Problem> checkTakesRecords(const QString& setting, const QString& stationId,
                                         Clock::time_point deadline, Connection* made = nullptr);

} // namespace kalibr::records
