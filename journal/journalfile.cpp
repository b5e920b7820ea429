#include "journalfile.h"

#include "journal/chain.h"
#include "journal/journalreader.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kalibr::journal {

namespace {

// Closes the descriptor, and with it the lock, on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The name for a full journal: journal-NNNN-YYYYMMDD.csv, the number one past the highest of the moved
// files already there and the day of the move. The number, not the day, orders the files, so a clock set
// back never puts a later move before an earlier one. Called under the journal's lock, which every mover
// holds, so the name is still free at the rename. Empty when the numbers have run out.
QByteArray freeRotatedName(const QString& folder) {
    int last = 0;
    for (const QString& name : journalFiles(folder))
        last = std::max(last, movedFileNumber(name));
    const QString day = platform::today().toString(QStringLiteral("yyyyMMdd"));
    for (int n = last + 1; n <= kLastMoveNumber; ++n) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(movedFileName(n, day)));
        // A name that cannot even be looked at is handed on too: the rename then fails with the reason.
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return path;
    }
    return {};
}

// Writes all of data at the end of the file. A regular file takes it in one write(); a second one
// follows only when the first was cut short, and then its errno says why (the disk is full).
int writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += n;
    }
    return 0;
}

// What ends a last line that a crash or a power cut left unfinished, so that the next record starts a row
// of its own: nothing after a whole record (it ends in CR LF); otherwise the closing quote of a quoted
// field left open (every whole record holds an even number of quotes, so an odd count in the file means
// one is open), then the line end. Read only when the file does not end in CR LF, so a sound journal
// costs two bytes of reading.
QByteArray endOfTornLine(int fd, qint64 size) {
    char tail[2] = {0, 0};
    const qint64 tailSize = std::min<qint64>(size, 2);
    if (::pread(fd, tail + 2 - tailSize, size_t(tailSize), size - tailSize) != tailSize)
        return {}; // cannot be read back: appended as before
    if (tail[0] == '\r' && tail[1] == '\n')
        return {};
    qint64 quotes = 0;
    char buffer[65536];
    for (qint64 at = 0; at < size;) {
        const ssize_t n = ::pread(fd, buffer, size_t(std::min<qint64>(sizeof buffer, size - at)), at);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return {};
        }
        quotes += std::count(buffer, buffer + n, '"');
        at += n;
    }
    if (quotes % 2 != 0)
        return QByteArrayLiteral("\"\r\n");
    if (tail[1] == '\r')
        return QByteArrayLiteral("\n");
    if (tail[1] == '\n')
        return {}; // a bare LF ends a row for every reader
    return QByteArrayLiteral("\r\n");
}

// A lock that another copy holds is waited for in the kernel's queue, by a helper thread: trying now and
// then would nearly always lose to a copy that appends record after record, and a blocking wait cannot
// be given a limit. The helper opens the file anew, so that the lock it gets is on a descriptor of its
// own. A record that gives up leaves its helper waiting until the holder lets go; there is never more
// than one for a journal: the next record that finds the lock held takes the waiting helper over
// instead of starting another, and a helper that gets the lock with nobody waiting for it lets it go at
// once. So a copy stopped while it holds the lock (Ctrl+Z, a debugger) costs one thread and one
// descriptor, however many records are given up meanwhile.
struct LockWaiter {
    bool done = false;      // the helper has ended: with fd locked, or with error
    bool abandoned = false; // nobody waits for it now
    int fd = -1;
    int error = 0;
};

// The helpers still waiting, one a journal at most, by the journal's path. The map's lock is taken
// before the helpers' whenever both are held. Never destroyed: a helper may wake while the program
// ends.
struct Waiters {
    std::mutex mapMutex;
    std::map<QByteArray, std::shared_ptr<LockWaiter>> map;
    std::mutex waiterMutex; // guards every LockWaiter's fields
};
Waiters& waiters() {
    static Waiters* const all = new Waiters;
    return *all;
}

void waitForLock(const std::shared_ptr<LockWaiter>& waiter, const QByteArray& nativePath, int flags) {
    int fd = ::open(nativePath.constData(), flags, 0644);
    int error = fd < 0 ? errno : 0;
    while (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        error = errno;
        ::close(fd);
        fd = -1;
    }
    Waiters& all = waiters();
    const std::lock_guard<std::mutex> mapLock(all.mapMutex);
    const std::lock_guard<std::mutex> lock(all.waiterMutex);
    if (const auto found = all.map.find(nativePath); found != all.map.end() && found->second == waiter)
        all.map.erase(found);
    if (waiter->abandoned) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    waiter->fd = fd;
    waiter->error = error;
    waiter->done = true;
}

// The journal opened anew and locked, or -errno: EBUSY when the deadline passed first, ECANCELED when a
// stop came first. The calling thread sleeps meanwhile, a few milliseconds a step.
int lockedDescriptor(const QByteArray& nativePath, int flags, std::chrono::steady_clock::time_point deadline,
                     const platform::StopToken& stop) {
    using namespace std::chrono;
    Waiters& all = waiters();
    std::shared_ptr<LockWaiter> waiter;
    {
        const std::lock_guard<std::mutex> mapLock(all.mapMutex);
        auto& waiting = all.map[nativePath];
        if (waiting) {
            const std::lock_guard<std::mutex> lock(all.waiterMutex);
            waiting->abandoned = false; // taken over from a record that gave up
        } else {
            try {
                waiting = std::make_shared<LockWaiter>();
                std::thread(waitForLock, waiting, nativePath, flags).detach();
            } catch (const std::system_error&) {
                all.map.erase(nativePath);
                return -EAGAIN; // no thread to be had: the record is not kept, with a reason
            }
        }
        waiter = waiting;
    }
    for (;;) {
        const auto now = steady_clock::now();
        {
            std::unique_lock<std::mutex> mapLock(all.mapMutex, std::defer_lock);
            const bool givingUp = now >= deadline || stop.stopRequested();
            if (givingUp)
                mapLock.lock(); // the helper must not end between the look and the giving up
            const std::lock_guard<std::mutex> lock(all.waiterMutex);
            if (waiter->done)
                return waiter->fd >= 0 ? waiter->fd : -waiter->error;
            if (givingUp) {
                waiter->abandoned = true;
                return now >= deadline ? -EBUSY : -ECANCELED;
            }
        }
        // Rounded up, so that the whole bound is waited.
        const milliseconds step = std::min(ceil<milliseconds>(deadline - now), milliseconds(5));
        std::this_thread::sleep_for(step);
    }
}

// Whether the file begins with the header of a journal written before the record's identity columns or
// before the chain: such a file is moved aside before the first longer row, so that each file has one
// header.
bool beganWithOlderHeader(int fd) {
    static const QByteArray beforeIdentity =
        QByteArrayLiteral("\xEF\xBB\xBF") + csvLine(columnNamesBeforeIdentity());
    static const QByteArray beforeChain = QByteArrayLiteral("\xEF\xBB\xBF") + csvLine(columnNames());
    QByteArray start(beforeChain.size(), '\0');
    const ssize_t n = ::pread(fd, start.data(), size_t(start.size()), 0);
    if (n < 0)
        return false;
    start.truncate(n);
    return start.startsWith(beforeIdentity) || start == beforeChain;
}

// The whole of a file of at most limit bytes, from its descriptor; nullopt when it cannot be read.
std::optional<QByteArray> readWhole(int fd, qint64 size) {
    if (size > kReadLimit)
        return std::nullopt;
    QByteArray bytes(size, '\0');
    for (qint64 at = 0; at < size;) {
        const ssize_t n = ::pread(fd, bytes.data() + at, size_t(size - at), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        at += n;
    }
    return bytes;
}

// The digest a row appended to the file would chain from (journal/chain.h), or nullopt when the file has
// no whole row, so that the file before it is asked. A sound chained file ends in its last row's digest
// and the line end, and only those bytes are read; after a torn row, or in a file without the chain, the
// whole file is read as the chain's check reads it. A file that cannot be read back gives the seed: the
// record is kept all the same, and the check names the row.
std::optional<QByteArray> lastDigestOfFile(int fd, qint64 size) {
    constexpr qint64 kTail = kChainDigestLength + 3; // ";", the digest, CR LF
    if (size >= kTail) {
        char tail[kTail];
        if (::pread(fd, tail, size_t(kTail), size - kTail) == kTail && tail[0] == ';' &&
            tail[kTail - 2] == '\r' && tail[kTail - 1] == '\n' &&
            isChainDigest(QByteArrayView(tail + 1, kChainDigestLength)))
            return QByteArray(tail + 1, kChainDigestLength);
    }
    const std::optional<QByteArray> bytes = readWhole(fd, size);
    if (!bytes)
        return QByteArray(kChainSeed);
    return lastChainDigest(*bytes);
}

// The digest the first row of a new journal.csv chains from: the last whole row's of the files it was
// moved to, the newest first (as journalFiles() lists them), or the seed.
QByteArray lastDigestBefore(const QString& folder) {
    const QStringList files = journalFiles(folder);
    for (auto name = files.rbegin(); name != files.rend(); ++name) {
        if (*name == QLatin1String(kFileName))
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(*name));
        Descriptor file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return QByteArray(kChainSeed); // the check names what follows it
        if (const auto digest = lastDigestOfFile(file.get(), st.st_size))
            return *digest;
    }
    return QByteArray(kChainSeed);
}

} // namespace

QString notRegularFileReason() {
    return QStringLiteral("на месте файла журнала находится не обычный файл, а канал или устройство");
}

QString AppendResult::warningText() const {
    return QStringLiteral("Запись о работе не сохранена в журнале %1: %2.").arg(path_, reason_);
}

QString reasonFromErrno(int error) {
    switch (error) {
    case EISDIR:
        return QStringLiteral("на месте файла журнала находится папка");
    case EBUSY:
        return QStringLiteral("файл журнала занят");
    case ECANCELED:
        return QStringLiteral("файл журнала занят, а программа завершается");
    case EMLINK:
        return QStringLiteral("номера перенесённых файлов журнала исчерпаны");
    default:
        return platform::writeErrorInWords(error);
    }
}

AppendResult appendRecord(const QString& folder, const Record& record, qint64 rotateAbove,
                          const platform::StopToken& stop, std::chrono::milliseconds lockWaitLimit) {
    return appendLine(folder, csvLine(fields(record)), rotateAbove, stop, lockWaitLimit);
}

AppendResult appendLine(const QString& folder, const QByteArray& line, qint64 rotateAbove,
                        const platform::StopToken& stop, std::chrono::milliseconds lockWaitLimit) {
    using namespace std::chrono;
    const QString path = QDir(folder).filePath(QString::fromLatin1(kFileName));
    const QByteArray nativePath = QFile::encodeName(path);
    const auto failed = [&](int error) {
        return AppendResult::notKept(QDir::toNativeSeparators(path), reasonFromErrno(error));
    };
    const auto notAFile = [&] {
        return AppendResult::notKept(QDir::toNativeSeparators(path), notRegularFileReason());
    };
    const auto deadline = steady_clock::now() + lockWaitLimit;

    // Each pass either appends or finds that another copy moved the journal aside meanwhile; a handful of
    // passes is plenty, the bound only keeps a misbehaving file system from holding the window forever.
    for (int pass = 0; pass < 100; ++pass) {
        // Looked at before it is opened, and opened without waiting: a FIFO or a terminal in the journal's
        // place would hold the open or the write for ever, a serial device would see its lines raised.
        struct stat found;
        if (::stat(nativePath.constData(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISDIR(found.st_mode))
            return notAFile();
        constexpr int kFlags = O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int openedWith = O_RDWR | kFlags;
        int fd = ::open(nativePath.constData(), openedWith, 0644);
        if (fd < 0 && errno == EACCES) {
            openedWith = O_WRONLY | kFlags; // a torn line then goes unseen
            fd = ::open(nativePath.constData(), openedWith, 0644);
        }
        Descriptor file(fd);
        if (file.get() < 0)
            return failed(errno);
        struct stat held;
        if (::fstat(file.get(), &held) != 0)
            return failed(errno);
        if (!S_ISREG(held.st_mode))
            return notAFile();

        // Another copy holds the lock while it appends, a few milliseconds; a copy that holds it longer
        // (stopped in a debugger, a file system that hangs) is waited for only so long.
        while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return failed(errno);
            const int locked = lockedDescriptor(nativePath, openedWith, deadline, stop);
            if (locked < 0)
                return failed(-locked);
            file.reset(locked);
            break;
        }

        // Another copy may have moved the journal aside while this one waited for the lock: then the
        // descriptor holds the old file, and the record belongs in the new one.
        struct stat named;
        if (::fstat(file.get(), &held) != 0)
            return failed(errno);
        if (!S_ISREG(held.st_mode))
            return notAFile();
        if (::stat(nativePath.constData(), &named) != 0) {
            if (errno == ENOENT)
                continue;
            return failed(errno);
        }
        if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
            continue;

        const qint64 size = held.st_size;
        const QByteArray ending = size == 0 ? QByteArray() : endOfTornLine(file.get(), size);
        const QByteArray start = size == 0 ? csvFileStart() : ending;
        const qint64 chainedSize = line.size() - (line.endsWith("\r\n") ? 2 : 0) + kChainDigestLength + 3;
        if (size > 0 &&
            (size + start.size() + chainedSize > rotateAbove || beganWithOlderHeader(file.get()))) {
            // A torn last row is ended before the file is moved aside: no record will follow it there.
            if (!ending.isEmpty()) {
                if (const int error = writeAll(file.get(), ending)) {
                    (void)::ftruncate(file.get(), size);
                    return failed(error);
                }
                if (::fsync(file.get()) != 0 && errno != EINVAL)
                    return failed(errno);
            }
            const QByteArray movedPath = freeRotatedName(folder);
            if (movedPath.isEmpty())
                return failed(EMLINK);
            if (::rename(nativePath.constData(), movedPath.constData()) != 0)
                return failed(errno);
            platform::syncFolder(folder);
            continue; // the lock goes with the old file; start the new one under a lock of its own
        }

        // The row chains from the last whole row before it: in this file, as it stood before a torn row
        // was ended, or in the files it was moved to. A file opened write-only cannot be read back.
        std::optional<QByteArray> previous;
        if (size > 0)
            previous = (openedWith & O_RDWR) ? lastDigestOfFile(file.get(), size) : QByteArray(kChainSeed);
        const QByteArray data = start + chainedLine(previous ? *previous : lastDigestBefore(folder), line);

        if (const int error = writeAll(file.get(), data)) {
            // Take back a partial line so that the next record starts on a line of its own.
            (void)::ftruncate(file.get(), size);
            return failed(error);
        }
        if (::fsync(file.get()) != 0 && errno != EINVAL)
            return failed(errno);
        if (size == 0)
            platform::syncFolder(folder);
        return AppendResult::kept();
    }
    return failed(EBUSY);
}

} // namespace kalibr::journal
