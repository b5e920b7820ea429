#pragma once
// Putting new values into some lines of a settings file while every other line keeps its bytes, the
// file kept in the encoding it is read in.

#include "core/result.h"
#include "settings/settings_file.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace kalibr::settings {

// The file's bytes with the given lines (0-based) holding new values, in the file's own encoding (the
// one decodeLines found) and with their own line ends; every other byte stays as it was. Refused for a
// line the file does not have, and for a value with a line break or, in a Windows-1251 file, a
// character that code page cannot hold.
core::Result<QByteArray> replaceLines(const QByteArray& bytes, const QMap<int, QString>& values);

} // namespace kalibr::settings
