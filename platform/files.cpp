#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalibr::platform {

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

FileRead failedRead(int error) {
    FileRead read;
    read.outcome = FileRead::Outcome::Failed;
    read.reason = systemReason(error);
    return read;
}

FileRead outcome(FileRead::Outcome what) {
    FileRead read;
    read.outcome = what;
    return read;
}

} // namespace

FileRead readRegularFile(const QString& path, qint64 maxBytes) {
    const QByteArray nativePath = QFile::encodeName(path);
    // Looked at before it is opened: opening a serial device raises its control lines, and a FIFO or a
    // terminal has nothing to give a file's reader.
    struct stat st;
    if (::stat(nativePath.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return outcome(FileRead::Outcome::Missing);
        return failedRead(errno);
    }
    if (S_ISDIR(st.st_mode))
        return outcome(FileRead::Outcome::Missing);
    if (!S_ISREG(st.st_mode))
        return outcome(FileRead::Outcome::NotRegular);

    // Without waiting all the same: the name may have been given to a FIFO since the look.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? outcome(FileRead::Outcome::Missing) : failedRead(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0)
        return failedRead(errno);
    if (!S_ISREG(st.st_mode))
        return outcome(FileRead::Outcome::NotRegular);

    // One byte past the limit tells a file that is too large, without reading more of it.
    FileRead read;
    read.bytes.resize(maxBytes + 1);
    qint64 done = 0;
    while (done < maxBytes + 1) {
        const ssize_t n = ::read(fd, read.bytes.data() + done, static_cast<size_t>(maxBytes + 1 - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failedRead(errno);
        }
        if (n == 0)
            break;
        done += n;
    }
    if (done > maxBytes)
        return outcome(FileRead::Outcome::TooLarge);
    read.bytes.resize(done);
    return read;
}

bool syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

core::Result<void> writeFileWhole(const QString& fileName, const QByteArray& bytes) {
    const QFileInfo before(fileName);
    const bool existed = before.exists() && !before.isDir();
    const QString kept = existed ? QStringLiteral(" Прежний файл остался без изменений.") : QString();
    auto failure = [&](const QString& what, const QString& why) {
        return core::Failure{
            QStringLiteral("%1 «%2»: %3.%4").arg(what, QDir::toNativeSeparators(fileName), why, kept)};
    };
    QSaveFile file(fileName);
    // Unbuffered, so that a short write (a full disk) shows at the write itself, with the system's
    // reason; a buffered QSaveFile flushes inside commit() and does not see that flush fail.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(QStringLiteral("Не удалось создать файл"), file.errorString());
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return failure(QStringLiteral("Не удалось записать файл"), file.errorString());
        written += n;
    }
    // commit() flushes the temporary file to disk before it renames it over the old one.
    if (file.error() != QFileDevice::NoError || !file.commit())
        return failure(QStringLiteral("Не удалось записать файл"), file.errorString());
    // The rename itself lives in the folder: flushed as well, or a power cut could undo it.
    syncFolder(QFileInfo(fileName).absolutePath());
    return {};
}

core::Result<QString> writeNewFile(const QString& folder, const QString& baseName, const QString& extension,
                                   const QByteArray& bytes) {
    auto failure = [&](const QString& why) {
        return core::Failure{QStringLiteral("Не удалось записать файл в папку «%1»: %2.")
                                 .arg(QDir::toNativeSeparators(folder), why)};
    };
    QByteArray temporary = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".new-XXXXXX")));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(systemReason(errno));
    // The temporary file goes on every way out; once linked, the file stays under its own name.
    struct Temporary {
        const QByteArray& name;
        ~Temporary() { ::unlink(name.constData()); }
    } removeTemporary{temporary};
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return failure(systemReason(error));
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::fchmod(fd, 0644) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(systemReason(error));
    }
    ::close(fd);
    // link() fails when the name is taken, so no file is ever replaced, also not one another program
    // made a moment ago under the same name.
    for (int n = 1;; ++n) {
        const QString name = baseName + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + extension;
        const QString path = QDir(folder).filePath(name);
        if (::link(temporary.constData(), QFile::encodeName(path).constData()) == 0) {
            syncFolder(folder);
            return path;
        }
        if (errno != EEXIST || n >= 10000)
            return failure(systemReason(errno));
    }
}

QString writeErrorInWords(int error) {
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
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинный путь");
    default:
        return QStringLiteral("системная ошибка %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace kalibr::platform
