#include "journalfile.h"

#include "platform/clock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

private:
    int fd_;
};

// The next free name for a full journal: journal-YYYYMMDD.csv, then journal-YYYYMMDD-2.csv and so on.
// Called under the journal's lock, which every mover holds, so the name is still free at the rename.
QByteArray freeRotatedName(const QString& folder) {
    const QString day = platform::today().toString(QStringLiteral("yyyyMMdd"));
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? QStringLiteral("journal-%1.csv").arg(day)
                                    : QStringLiteral("journal-%1-%2.csv").arg(day).arg(n);
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        // A name that cannot even be looked at is handed on too: the rename then fails with the reason.
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return path;
    }
}

// Makes a new or renamed entry of the folder itself durable.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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

} // namespace

QString AppendResult::warningText() const {
    return QStringLiteral("Запись о работе не сохранена в журнале %1: %2.").arg(path_, reason_);
}

QString reasonFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись");
    case EROFS:
        return QStringLiteral("папка доступна только для чтения");
    case ENOSPC:
        return QStringLiteral("на диске нет места");
    case EDQUOT:
        return QStringLiteral("превышена дисковая квота");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("папка не найдена");
    case EISDIR:
        return QStringLiteral("на месте файла журнала находится папка");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EBUSY:
        return QStringLiteral("файл журнала занят");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинный путь");
    default:
        return QStringLiteral("системная ошибка %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

AppendResult appendRecord(const QString& folder, const Record& record, qint64 rotateAbove) {
    return appendLine(folder, csvLine(fields(record)), rotateAbove);
}

AppendResult appendLine(const QString& folder, const QByteArray& line, qint64 rotateAbove) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(kFileName));
    const QByteArray nativePath = QFile::encodeName(path);
    const auto failed = [&](int error) {
        return AppendResult::notKept(QDir::toNativeSeparators(path), reasonFromErrno(error));
    };

    // Each pass either appends or finds that another copy moved the journal aside meanwhile; a handful of
    // passes is plenty, the bound only keeps a misbehaving file system from holding the window forever.
    for (int pass = 0; pass < 100; ++pass) {
        Descriptor file(::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (file.get() < 0)
            return failed(errno);
        while (::flock(file.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                return failed(errno);
        }

        // Another copy may have moved the journal aside while this one waited for the lock: then the
        // descriptor holds the old file, and the record belongs in the new one.
        struct stat held;
        struct stat named;
        if (::fstat(file.get(), &held) != 0)
            return failed(errno);
        if (::stat(nativePath.constData(), &named) != 0) {
            if (errno == ENOENT)
                continue;
            return failed(errno);
        }
        if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
            continue;

        const qint64 size = held.st_size;
        if (size > 0 && size + line.size() > rotateAbove && S_ISREG(held.st_mode)) {
            if (::rename(nativePath.constData(), freeRotatedName(folder).constData()) != 0)
                return failed(errno);
            syncFolder(folder);
            continue; // the lock goes with the old file; start the new one under a lock of its own
        }

        const QByteArray data = size == 0 ? csvFileStart() + line : line;
        if (const int error = writeAll(file.get(), data)) {
            // Take back a partial line so that the next record starts on a line of its own.
            if (S_ISREG(held.st_mode))
                (void)::ftruncate(file.get(), size);
            return failed(error);
        }
        if (::fsync(file.get()) != 0 && errno != EINVAL)
            return failed(errno);
        if (size == 0)
            syncFolder(folder);
        return AppendResult::kept();
    }
    return failed(EBUSY);
}

} // namespace kalibr::journal
