#pragma once
// Files the program reads or writes whole: a job file opened by the technician, the operator presets, a
// saved settings file or sticker, a kept job. Whatever is found under a name (a FIFO nobody writes to, a
// terminal, a device without end), nothing here blocks on the open or reads without limit, nothing but
// a regular file is ever replaced, and nothing written is ever left half old and half new.

#include "core/result.h"

#include <QByteArray>
#include <QString>

#include <functional>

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
// Memory grows with what the file holds, not with the limit.
FileRead readRegularFile(const QString& path, qint64 maxBytes);

// Whether a file may be written over under that name: a missing name or a regular file may (through
// symbolic links, as the writers follow them); a folder, a FIFO, a socket or a device is refused, with
// the message "Не удалось записать файл «…»: это устройство, а не обычный файл, и программа его не
// заменяет. Ничего не изменено." (or "это папка", "это канал (FIFO)", "это сокет"). For a save target
// that another program writes (the office's certificate), asked before it is handed over.
core::Result<void> checkReplaceable(const QString& fileName);

// Writes the file whole or not at all: the bytes go to a temporary file beside it, flushed to disk,
// which then replaces the old file; the folder is flushed too, so that a power cut just after the save
// cannot bring the old file back. Only a regular file or a missing name is replaced (checkReplaceable):
// anything else is left as it is, and nothing is created. A symbolic link is followed: its target is
// replaced and the target's folder flushed. A new file gets the mode the umask allows, a file written
// over keeps its own. A failure leaves any existing file as it was and says, in Russian, which file,
// what failed and the system's reason: "Не удалось записать файл «…»: … Прежний файл остался без
// изменений."
core::Result<void> writeFileWhole(const QString& fileName, const QByteArray& bytes);

// Who may read a new file: as the umask allows, or its owner only (a kept job, which holds the GSM
// login and password).
enum class NewFileAccess { AsUmaskAllows, OwnerOnly };

// Writes a new file whole into the folder, never replacing one: the bytes go to a temporary file in
// the folder, flushed to disk, which is then given the name "<baseName><extension>", or, when that name
// is taken, "<baseName>-2<extension>", "-3" and so on; the folder is flushed too. The name is given
// with a hard link; where the file system refuses those (FAT, exFAT, some network shares), with
// renameat2's RENAME_NOREPLACE, and where that is refused too, by writing the file anew under a name
// created exclusively. Gives the path written, or the Russian reason nothing was.
core::Result<QString> writeNewFile(const QString& folder, const QString& baseName, const QString& extension,
                                   const QByteArray& bytes,
                                   NewFileAccess access = NewFileAccess::AsUmaskAllows);

// The calls that give a new file its name, behind a seam: a test stands in for a file system that
// refuses hard links or RENAME_NOREPLACE. Each returns 0, or -1 with errno set, as the system's calls
// do.
struct NamingCalls {
    std::function<int(const char* from, const char* to)> link;
    std::function<int(const char* from, const char* to)> renameNoReplace;
};
// Replaces them; an empty function brings the system's call back.
void setNamingCalls(NamingCalls calls);

// Why a file cannot be opened or written, in words for the technician: "нет прав на запись", "на диске нет
// места", "папка не найдена" and so on; the system's number and text for any other error.
QString writeErrorInWords(int error);

// Makes the folder's entries (a new file, a rename) durable. False when the folder cannot be opened or
// flushed.
bool syncFolder(const QString& folder);

} // namespace kalibr::platform
