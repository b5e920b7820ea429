#pragma once
// Appending to the workshop journal, journal.csv in the program's folder.
//
// Several copies of the program may append at once (two technicians on one PC, one account), and the
// journal must never lose or break what is already in it: each record is one write() to a file opened
// for appending, flushed to disk before the call returns, under an exclusive lock that also covers the
// header of a new file and the move of a full one. No call waits without end: the lock is waited for a
// bounded time, and nothing is opened in a way that can block.

#include "journal/record.h"
#include "platform/stop.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace kalibr::journal {

inline constexpr char kFileName[] = "journal.csv";

// A journal that a record would take past this size moves to journal-NNNN-YYYYMMDD.csv (the number one
// past the highest moved file's, the day of the move) and a new one is started.
inline constexpr qint64 kRotateAbove = 10 * 1024 * 1024;

// Whether a record was kept, and if not, why, in words for the technician.
class AppendResult {
public:
    static AppendResult kept() { return AppendResult(); }
    static AppendResult notKept(const QString& path, const QString& reason) {
        return AppendResult(path, reason);
    }

    bool ok() const { return reason_.isEmpty(); }
    explicit operator bool() const { return ok(); }

    const QString& path() const { return path_; }
    const QString& reason() const { return reason_; } // e.g. "на диске нет места"

    // The whole sentence for the warning box.
    QString warningText() const;

private:
    AppendResult() = default;
    AppendResult(const QString& path, const QString& reason) : path_(path), reason_(reason) {}
    QString path_;
    QString reason_;
};

// How long a record waits for the lock another copy of the program holds on the journal; then it is not
// kept, and the technician is told "файл журнала занят".
inline constexpr std::chrono::milliseconds kLockWaitLimit{2000};

// Appends the record to journal.csv in folder, starting the file with the byte-order mark and the header
// when it is new, and moving it aside first when the record would take it past rotateAbove bytes. A last
// line left unfinished (a crash or a power cut in the middle of a record) is ended first, so that the
// record starts a row of its own; in a journal about to be moved aside, before the move. The row gets its
// chained digest as its last field (journal/chain.h), from the last whole row before it, read under the
// lock: in this file, or in the files it was moved to. A journal begun before the chain (or before the
// identity columns) is moved aside first, so that every file has one header. Only a regular
// file is appended to: anything else under the journal's name (a FIFO, a terminal, a device) is refused
// without waiting on its open. The lock is waited for at most lockWaitLimit, a short step at a time, and
// no longer once `stop` asks for the program's end: the record is then not kept, and the reason says so.
// The calling thread sleeps meanwhile (the window appends from its worker thread). Records given up on a
// lock that is never let go leave one waiting thread and descriptor between them, not one each.
AppendResult appendRecord(const QString& folder, const Record& record, qint64 rotateAbove = kRotateAbove,
                          const platform::StopToken& stop = {},
                          std::chrono::milliseconds lockWaitLimit = kLockWaitLimit);

// The same for a line already in its CSV form (as csvLine() makes it): its digest is put in before its
// line end.
AppendResult appendLine(const QString& folder, const QByteArray& line, qint64 rotateAbove = kRotateAbove,
                        const platform::StopToken& stop = {},
                        std::chrono::milliseconds lockWaitLimit = kLockWaitLimit);

// Why a file operation failed, in Russian, from its errno.
QString reasonFromErrno(int error);

// Why a FIFO, a terminal or a device under the journal's name is neither appended to nor read.
QString notRegularFileReason();

} // namespace kalibr::journal
