#pragma once
// Files the program reads or writes whole: a job file opened by the technician, the operator presets, a
// saved settings file or sticker. Whatever is found under a name (a FIFO nobody writes to, a terminal, a
// device without end), nothing here blocks on the open or reads without limit, and nothing written is
// ever left half old and half new.

#include "core/result.h"

#include <QByteArray>
#include <QString>

namespace kalibr::platform {

// What reading a file gave.
struct FileRead {
    enum class Outcome {
        Read,       // bytes holds the whole file
        Missing,    // nothing under that name, or a folder
        NotRegular, // a FIFO, a terminal, a socket or another device: not read at all
        TooLarge,   // more than the limit: not read further
        Failed,     // the system refused the open or the read; reason says why
    };
    Outcome outcome = Outcome::Read;
    QByteArray bytes;
    QString reason; // the system's text, for Failed
};

// Reads a regular file of at most maxBytes. The open does not wait (a FIFO without a writer or a
// terminal would hold it for ever); anything but a regular file is refused before a byte is read.
FileRead readRegularFile(const QString& path, qint64 maxBytes);

// Writes the file whole or not at all: the bytes go to a temporary file beside it, flushed to disk,
// which then replaces the old file; the folder is flushed too, so that a power cut just after the save
// cannot bring the old file back. A failure leaves any existing file as it was and says, in Russian,
// which file, what failed and the system's reason: "Не удалось записать файл «…»: … Прежний файл
// остался без изменений."
core::Result<void> writeFileWhole(const QString& fileName, const QByteArray& bytes);

// Writes a new file whole into the folder, never replacing one: the bytes go to a temporary file in
// the folder, flushed to disk, which is then linked under "<baseName><extension>", or, when that name
// is taken, under "<baseName>-2<extension>", "-3" and so on; the folder is flushed too. Gives the path
// written, or the Russian reason nothing was.
core::Result<QString> writeNewFile(const QString& folder, const QString& baseName, const QString& extension,
                                   const QByteArray& bytes);

// Why a file cannot be opened or written, in words for the technician: "нет прав на запись", "на диске нет
// места", "папка не найдена" and so on; the system's number and text for any other error.
QString writeErrorInWords(int error);

// Makes the folder's entries (a new file, a rename) durable. False when the folder cannot be opened or
// flushed.
bool syncFolder(const QString& folder);

} // namespace kalibr::platform
