#pragma once
// The settings file on disk: reading a whole job with the reader's refusals, writing a file whole or
// not at all, and putting new values into some lines of a file while every other line keeps its bytes.

#include "core/result.h"
#include "settings/settings_file.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace kalibr::settings {

// The whole file, checked as a job of 51 values. Refused with the reason: a file that cannot be
// opened or read, one past kMaxFileBytes, a short file or a bad number (check()).
CheckResult readJobFile(const QString& fileName);

// Writes the file whole or not at all: the bytes go to a temporary file beside it, which replaces the
// old file only once everything is written. A failure leaves any existing file as it was.
core::Result<void> writeFileWhole(const QString& fileName, const QByteArray& bytes);

// The file's bytes with the given lines (0-based) holding new values, in the file's own encoding (the
// one decodeLines found) and with their own line ends; every other byte stays as it was. Refused for a
// line the file does not have, and for a value with a line break or, in a Windows-1251 file, a
// character that code page cannot hold.
core::Result<QByteArray> replaceLines(const QByteArray& bytes, const QMap<int, QString>& values);

} // namespace kalibr::settings
