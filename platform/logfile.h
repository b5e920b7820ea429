#pragma once
// The diagnostics log a workshop can send in: every message of the program's logging categories
// (kalibr.serial, kalibr.device, and any other kalibr.* category), debug level included, written with
// its time and category to one file. Without it the categories show only their warnings, on stderr;
// QT_LOGGING_RULES switches them as usual and takes precedence.

#include <QString>
#include <QStringList>

#include <optional>

namespace kalibr::platform {

// The FILE of "--log FILE" or "--log=FILE" among the program's arguments, if given.
std::optional<QString> logFileArgument(const QStringList& arguments);

// Switches the kalibr.* categories on at debug level and appends every message from now on to the
// file (warnings and worse still also go where they went before). Only a regular file or a character
// device (such as /dev/stderr) is taken, opened without waiting, and a first line is written at once.
// False, with nothing changed, when the file cannot be opened or written; error then says why, in
// Russian ("нет прав на запись", "это канал (FIFO) или сокет, а не файл", "на диске нет места", …).
bool startLogFile(const QString& path, QString* error = nullptr);

// The warning box's text for a log that cannot be kept: "Журнал диагностики не ведётся: в файл «…»
// нельзя писать (…). Программа работает без него."
QString logFileWarning(const QString& path, const QString& reason);

// Puts back the previous message handler and closes the file.
void stopLogFile();

} // namespace kalibr::platform
