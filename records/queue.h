#pragma once
// The records not yet in the shared database. The journal is the record of truth and the queue: a
// record is appended to a journal file first, exactly as without a database, and a mark beside it
// (records-sent.conf) says, for each journal file, how far its records are in the database. Whatever
// stops the program (kill -9, a power cut), a record appended is either before its file's mark, and in
// the database, or after it, and sent next time: nothing is lost, and sending one again does no harm,
// the database keeping each record id once.
//
// Each file is marked by itself, never by its place among the others: a journal moved aside under any
// name, files listed in any order, a clock set back, leave no file's records behind another's mark.
// A row that cannot be sent (a time a spreadsheet rewrote, a value the server refuses) is set aside:
// named once, kept apart from the queue and tried again each pass, so it holds up no other record.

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

// How far one journal file is handled: its first `handled` records with an id are in the database or
// set aside. Records within a file are only ever appended, so a count and the last id say it.
struct FileMark {
    QString identity;    // "<device>:<inode>" when it was last read: a move aside keeps it
    QString firstRecord; // the id of the file's first record: a copy keeps it
    int handled = 0;
    QString lastHandled; // the id of the last record handled, checked before the count is trusted
    // The file as it was when every record of it was handled and none was set aside: while its identity,
    // size and time of change stay so, it is not read again. -1: read it.
    qint64 size = -1;
    qint64 changedNs = 0;
};

// A row set aside: named once, tried again each pass.
struct SetAsideMark {
    QString firstRecord; // its file, as FileMark::firstRecord names it
    QString recordId;
    bool byServer = false; // the server refused it; otherwise it failed the station's own check
    QString reason;
};

// Where the sending stands, and what came of it last.
struct SentMark {
    std::vector<FileMark> files;
    std::vector<SetAsideMark> setAside;
    QDateTime lastSent; // when the database last took records
    QString lastError;  // why the last attempt failed, empty after one that did not
    // A mark of the form before the files were marked each by itself: the journal file (device and
    // inode) of the last record sent, and its id. Read once, then written in the form above.
    QString oldFile;
    QString oldLastRecord;
};

core::Result<SentMark> readMark(const QString& programFolder);
core::Result<void> writeMark(const QString& programFolder, const SentMark& mark);

// A record of the journal not in the database: its values in the journal's column order (those of an
// older row filled up empty), and where it stands.
struct QueuedRecord {
    QStringList values;
    QString file;           // the journal file's name, without the folder
    int line = 0;           // the line its row starts on, as the torn-row warning counts
    int index = 0;          // its place among the file's records with an id, from 0
    QString firstRecord;    // its file's, as FileMark::firstRecord
    QString identity;       // its file's, as FileMark::identity
    bool named = false;     // set aside by an earlier pass, and named then
    bool byServer = false;  // set aside because the server refused it: tried again each pass
    QString reason;         // why it is set aside (the station's check or the server's); empty: pending
    std::size_t markAt = 0; // its file's mark in Queue::mark.files
};

// What the queue holds: every record of every journal file that is past its file's mark or set aside,
// oldest first file by file, and the marks as the files were found (a file whose records are all past
// its mark gets a mark of its own).
struct Queue {
    std::vector<QueuedRecord> records;
    SentMark mark; // the files found, each with its mark; set aside rows whose file was found
    // For each file of mark.files, as it was looked at before it was read: what its mark takes once
    // every record of it is handled and none is set aside.
    struct Seen {
        qint64 size = -1;
        qint64 changedNs = 0;
        int records = 0; // with an id
    };
    std::vector<Seen> seen;
};

// The mark's text as writeMark writes it.
QByteArray markText(const SentMark& mark);

// Reads every journal file of the folder against the mark. Rows written before the identity columns
// have no id and are never sent. A file whose mark is not found (a copy, a journal restored from a
// backup) is queued whole: the database keeps each record once. Each record is checked (checkRecord):
// one that fails is set aside with the reason.
core::Result<Queue> readQueue(const QString& programFolder, const SentMark& mark);

// The records of readQueue that are pending: not set aside.
core::Result<std::vector<QueuedRecord>> queuedRecords(const QString& programFolder, const SentMark& mark);

// Why the station itself knows the database will not take the record (its time is not as the journal
// writes it, or no time at all); empty when it may go.
QString checkRecord(const QStringList& values);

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
