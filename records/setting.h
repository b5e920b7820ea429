#pragma once
// Which shared database a station sends its records to: records.conf in the user's configuration
// folder holds a libpq connection string, a URI or a service name (of ~/.pg_service.conf or the
// system's service file). The password is never part of it: libpq takes it from ~/.pgpass, the service
// file or the environment, so that nothing the program writes, logs or shows holds it.

#include "core/result.h"
#include "platform/programfolder.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

namespace kalibr::records {

inline constexpr char kSettingFileName[] = "records.conf";
// The longest connection string records.conf takes.
inline constexpr int kMaxSettingLength = 4096;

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

// In words, in Russian, what a setting that names an sslmode of its own leaves unprotected on the
// network ("Соединение с сервером не шифруется…"); empty when it leaves nothing: a setting without an
// sslmode (the program then requires TLS with the server's certificate and name verified, and channel
// binding), one with sslmode=verify-full, or a Unix socket, which does not leave the computer. For
// `records connect` and the window's "Общий журнал…".
QString unprotectedBySetting(const QString& setting);

// What libpq makes of a connection string together with its service file and the environment, as it
// would connect, read without connecting and without any name lookup.
struct EffectiveSetting {
    QMap<QByteArray, QByteArray> values; // keyword -> value, as libpq would connect
    QSet<QByteArray> named;              // the keywords the text or its service gives itself
    // Whether every server it names is a Unix socket (a host that is a folder, or no host at all).
    bool localSocket() const;
};
core::Result<EffectiveSetting> effectiveSetting(const QString& connectionString);

// The setting for showing, with any password masked ("password=***", "postgresql://user:***@host"):
// for the status, the history window and every message.
QString shownSetting(const QString& setting);

} // namespace kalibr::records
