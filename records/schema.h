#pragma once
// The shared database's schema: the table kalibr_record, its indexes and the role kalibr_station, made
// by kalibr-records.sql (shipped with the program and built into it). The script brings a database of
// any earlier version to this one, so running it again is always safe; kalibr_schema says which
// versions a database has been given.

#include "records/database.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kalibr::records {

// The version kalibr-records.sql makes.
inline constexpr int kSchemaVersion = 1;

// The script's text, as shipped.
QByteArray schemaScript();

// Connects as `setting` says (a password in it is taken: the setting is used once and not kept) and
// runs the script; the problem when it could not. An administrator's role is needed: one that may
// create tables, the pg_trgm extension and roles.
std::optional<Problem> initialiseSchema(const QString& setting, Clock::time_point deadline);

} // namespace kalibr::records
