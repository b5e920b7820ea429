#pragma once
// The records not yet in the shared database. The journal is the record of truth and the queue: a
// record is appended to journal.csv first, exactly as without a database, and a mark beside it
// (records-sent.conf) says up to which record of which journal file the database has them. Whatever
// stops the program (kill -9, a power cut), a record appended is either before the mark, and in the
// database, or after it, and sent next time: nothing is lost, and sending one again does no harm, the
// database keeping each record id once.

#include "core/result.h"
#include "records/database.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

namespace kalibr::records {

inline constexpr char kMarkFileName[] = "records-sent.conf";
inline constexpr char kLockFileName[] = "records-sent.lock";

// Where the sending stands, and what came of it last.
struct SentMark {
    QString file;         // the journal file holding the last record sent, by its device and inode
    QString lastRecordId; // the id of the last record sent; empty: nothing sent from that file yet
    QDateTime lastSent;   // when the database last took records
    QString lastError;    // why the last attempt failed, empty after one that did not
};

core::Result<SentMark> readMark(const QString& programFolder);
core::Result<void> writeMark(const QString& programFolder, const SentMark& mark);

// A record of the journal after the mark: its values in the journal's column order (30, those of an
// older row filled up empty), and the file it was read from.
struct QueuedRecord {
    QStringList values;
    QString file; // as SentMark::file names it
};

// The records after the mark that carry a record id, oldest first. Rows written before the identity
// columns have none and are never sent. A mark whose file is no longer among the journal files
// (archived, copied elsewhere) counts as no mark: everything is queued again.
core::Result<std::vector<QueuedRecord>> queuedRecords(const QString& programFolder, const SentMark& mark);

// How a journal file is named in the mark: "<device>:<inode>", which a move aside keeps.
QString fileIdentity(const QString& path);

// The queue's lock: one sender at a time per program folder, whichever program it runs in. Held for
// one pass; given up with the object.
class QueueLock {
public:
    // Waits for the lock until the deadline or the stop; nullopt when it did not come.
    static std::optional<QueueLock> take(const QString& programFolder, Clock::time_point deadline,
                                         const std::atomic<bool>* stop = nullptr);
    ~QueueLock();
    QueueLock(QueueLock&& other) noexcept;
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    QueueLock& operator=(QueueLock&&) = delete;

private:
    explicit QueueLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace kalibr::records
