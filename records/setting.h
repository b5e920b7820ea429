#pragma once
// Which shared database a station sends its records to: records.conf in the user's configuration
// folder holds a libpq connection string, a URI or a service name (of ~/.pg_service.conf or the
// system's service file). The password is never part of it: libpq takes it from ~/.pgpass, the service
// file or the environment, so that nothing the program writes, logs or shows holds it.

#include "core/result.h"
#include "platform/programfolder.h"

#include <QString>

namespace kalibr::records {

inline constexpr char kSettingFileName[] = "records.conf";

// The setting as kept: empty when the station has no shared database.
core::Result<QString> databaseSetting(const QString& configFolder = platform::configFolder());

// Keeps the setting; an empty one goes back to the station's own journal alone. A setting that holds a
// password, or that libpq cannot read, is refused with the reason and nothing is written.
core::Result<void> setDatabaseSetting(const QString& setting,
                                      const QString& configFolder = platform::configFolder());

// The setting as libpq takes it: a bare service name ("kalibr") becomes "service=kalibr"; a connection
// string or URI stays as it is.
QString connectionString(const QString& setting);

// Whether libpq reads the setting, and whether it names a password; the reason when it is not taken.
core::Result<void> checkSetting(const QString& setting, bool passwordAllowed = false);

// The setting for showing, with any password masked ("password=***", "postgresql://user:***@host"):
// for the status, the history window and every message.
QString shownSetting(const QString& setting);

} // namespace kalibr::records
