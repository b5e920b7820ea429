#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

NamingCalls& namingCalls() {
    static NamingCalls calls;
    return calls;
}

int linkName(const char* from, const char* to) {
    const auto& call = namingCalls().link;
    return call ? call(from, to) : ::link(from, to);
}

int renameNoReplace(const char* from, const char* to) {
    const auto& call = namingCalls().renameNoReplace;
    return call ? call(from, to) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// Whether a failed link() says that the file system has no hard links, rather than that this one
// cannot be made: FAT and exFAT answer EPERM, some network shares and FUSE file systems the others.
bool linksRefused(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// The same for renameat2: a file system without RENAME_NOREPLACE answers EINVAL, an old kernel ENOSYS.
bool noReplaceRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Writes all of the bytes to fd; 0, or the errno of the write that failed (ENOSPC for one that wrote
// nothing).
int writeAll(int fd, const QByteArray& bytes) {
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        written += n;
    }
    return 0;
}

// The file made anew under the name, which must not exist yet, written and flushed: the last way to give
// a new file its name where the file system has neither hard links nor RENAME_NOREPLACE. A failure
// takes the name back; 0 or the errno.
int createExclusively(const QByteArray& path, const QByteArray& bytes, mode_t mode) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error != 0)
        ::unlink(path.constData());
    return error;
}

// The file a name stands for once its symbolic links are followed, as the writer replaces it; the name
// itself when it is no link, and for a chain of links that does not end.
QString followedLinks(const QString& fileName) {
    QFileInfo info(fileName);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? fileName : info.filePath();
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

    // One byte past the limit tells a file that is too large, without reading more of it. The buffer
    // starts at the file's size (and a byte to see its end) and grows only for a file that grows.
    const qint64 wanted = maxBytes + 1;
    FileRead read;
    read.bytes.resize(std::min<qint64>(wanted, qint64(st.st_size) + 1));
    qint64 done = 0;
    while (done < wanted) {
        if (done == read.bytes.size())
            read.bytes.resize(std::min<qint64>(wanted, 2 * read.bytes.size() + 4096));
        const ssize_t n = ::read(fd, read.bytes.data() + done, static_cast<size_t>(read.bytes.size() - done));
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

core::Result<void> checkReplaceable(const QString& fileName) {
    auto refused = [&](const QString& why) {
        return core::Failure{QStringLiteral("Не удалось записать файл «%1»: %2. Ничего не изменено.")
                                 .arg(QDir::toNativeSeparators(fileName), why)};
    };
    struct stat st;
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
        // A missing name is written; a name that cannot be looked at fails at the write with its reason,
        // but a chain of links without end is never replaced by a file.
        if (errno == ELOOP)
            return refused(systemReason(errno));
        return {};
    }
    if (S_ISREG(st.st_mode))
        return {};
    const QString what = S_ISDIR(st.st_mode)    ? QStringLiteral("это папка")
                         : S_ISFIFO(st.st_mode) ? QStringLiteral("это канал (FIFO)")
                         : S_ISSOCK(st.st_mode) ? QStringLiteral("это сокет")
                                                : QStringLiteral("это устройство");
    return refused(what + QStringLiteral(", а заменить программа может только обычный файл"));
}

core::Result<void> writeFileWhole(const QString& fileName, const QByteArray& bytes) {
    // Looked at first: renaming a file over a device node, a FIFO or a socket would take that name from
    // the system or from another program, and nothing is created when the write cannot go ahead.
    if (auto replaceable = checkReplaceable(fileName); !replaceable)
        return replaceable;
    // The file written is the one a symbolic link names, and the folder flushed is that file's.
    const QString target = followedLinks(fileName);
    const QFileInfo before(target);
    const bool existed = before.exists() && !before.isDir();
    const QString kept = existed ? QStringLiteral(" Прежний файл остался без изменений.") : QString();
    auto failure = [&](const QString& what, const QString& why) {
        return core::Failure{
            QStringLiteral("%1 «%2»: %3.%4").arg(what, QDir::toNativeSeparators(fileName), why, kept)};
    };
    // A new file gets the mode the umask allows, a file written over keeps its own.
    QSaveFile file(target);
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
    syncFolder(QFileInfo(target).absolutePath());
    return {};
}

core::Result<QString> writeNewFile(const QString& folder, const QString& baseName, const QString& extension,
                                   const QByteArray& bytes, NewFileAccess access) {
    auto failure = [&](int error) {
        return core::Failure{QStringLiteral("Не удалось записать файл в папку «%1»: %2.")
                                 .arg(QDir::toNativeSeparators(folder), systemReason(error))};
    };
    // The umask takes what it does from 0666; the owner's file only ever has 0600.
    const mode_t mode = access == NewFileAccess::OwnerOnly ? 0600 : 0666;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QString suffix;
        for (int i = 0; i < 8; ++i)
            suffix += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
        temporary = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".new-") + suffix));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            return failure(errno);
    }
    // The temporary file goes on every way out but a rename, which takes it; a link or a new file of
    // its own leaves the file under its own name.
    struct Temporary {
        const QByteArray& name;
        bool renamed = false;
        ~Temporary() {
            if (!renamed)
                ::unlink(name.constData());
        }
    } removeTemporary{temporary};
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error != 0)
        return failure(error);

    // Each way fails when the name is taken, so no file is ever replaced, also not one another program
    // made a moment ago under the same name. A file system that refuses one way is asked the next.
    enum class Naming { Link, RenameNoReplace, CreateExclusively };
    Naming naming = Naming::Link;
    for (int n = 1; n <= 10000;) {
        const QString name = baseName + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + extension;
        const QString path = QDir(folder).filePath(name);
        const QByteArray nativePath = QFile::encodeName(path);
        int result = 0;
        switch (naming) {
        case Naming::Link:
            result = linkName(temporary.constData(), nativePath.constData()) == 0 ? 0 : errno;
            if (linksRefused(result)) {
                naming = Naming::RenameNoReplace;
                continue;
            }
            break;
        case Naming::RenameNoReplace:
            result = renameNoReplace(temporary.constData(), nativePath.constData()) == 0 ? 0 : errno;
            removeTemporary.renamed = result == 0;
            if (noReplaceRefused(result)) {
                naming = Naming::CreateExclusively;
                continue;
            }
            break;
        case Naming::CreateExclusively:
            result = createExclusively(nativePath, bytes, mode);
            break;
        }
        if (result == 0) {
            syncFolder(folder);
            return path;
        }
        if (result != EEXIST)
            return failure(result);
        ++n;
    }
    return failure(EEXIST);
}

void setNamingCalls(NamingCalls calls) {
    namingCalls() = std::move(calls);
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
