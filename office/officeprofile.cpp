#include "officeprofile.h"
#include "officediagnostics.h"
#include "officesockets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalibr::office {

namespace {

const QString kKeptName = QStringLiteral("command-line-office-profile");
const QString kSocketList = QStringLiteral("kalibr-office-sockets");
const QString kScratch = QStringLiteral("kalibr-scratch");

// Opens (creating) the lock file and takes it without waiting: the descriptor, or -1 when another
// process holds it (errno EWOULDBLOCK) or it cannot be opened.
int takeLock(const QString& path, bool create) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool makePrivateFolder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return true;
    return errno == EEXIST && QFileInfo(path).isDir();
}

// Removes a temporary profile: its office's dead sockets, then the folder.
void removeProfile(const QString& path) {
    removeRememberedSockets(path + u'/' + kSocketList);
    QDir(path).removeRecursively();
}

// Temporary profiles of commands that have ended without removing them (killed): their locks are free.
void sweepLeftProfiles(const QString& cache) {
    const QDir folder(cache);
    const QString pattern = kKeptName + QStringLiteral("-*");
    for (const QString& lock : folder.entryList({pattern + QStringLiteral(".lock")}, QDir::Files)) {
        const int fd = takeLock(folder.filePath(lock), false);
        if (fd < 0)
            continue; // in use
        const QString profile = folder.filePath(lock.chopped(5));
        qCInfo(lcOffice) << "a temporary office profile left behind is removed:" << profile;
        removeProfile(profile);
        ::unlink(QFile::encodeName(folder.filePath(lock)).constData());
        ::close(fd);
    }
    // A lock not yet put in place by a command killed at that moment.
    for (const QString& lock : folder.entryList({pattern + QStringLiteral(".lock.new")}, QDir::Files)) {
        const int fd = takeLock(folder.filePath(lock), false);
        if (fd >= 0) {
            ::unlink(QFile::encodeName(folder.filePath(lock)).constData());
            ::close(fd);
        }
    }
    // A temporary profile whose lock is gone is one whose removal was cut off. (The lock is made before
    // the folder, and removed after it.)
    for (const QString& name : folder.entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (!QFileInfo::exists(folder.filePath(name + QStringLiteral(".lock"))))
            removeProfile(folder.filePath(name));
}

} // namespace

QString programCacheFolder() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::tempPath();
    return cache + QStringLiteral("/velmor-orlix-kalibr");
}

std::unique_ptr<OfficeProfileLease> OfficeProfileLease::take(QString* reason) {
    return takeIn(programCacheFolder(), reason);
}

std::unique_ptr<OfficeProfileLease> OfficeProfileLease::takeIn(const QString& cacheFolder, QString* reason) {
    if (!QDir().mkpath(QFileInfo(cacheFolder).absolutePath()) || !makePrivateFolder(cacheFolder)) {
        if (reason)
            *reason = QStringLiteral("Не удалось создать папку %1: %2")
                          .arg(cacheFolder, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    sweepLeftProfiles(cacheFolder);
    std::unique_ptr<OfficeProfileLease> lease(new OfficeProfileLease);
    const QDir folder(cacheFolder);
    lease->lockPath_ = folder.filePath(kKeptName + QStringLiteral(".lock"));
    lease->lockFd_ = takeLock(lease->lockPath_, true);
    if (lease->lockFd_ >= 0) {
        lease->kept_ = true;
        lease->path_ = folder.filePath(kKeptName);
        // A profile that is no folder is damaged beyond what the office can mend: made anew.
        if (QFileInfo(lease->path_).exists() && !QFileInfo(lease->path_).isDir())
            QFile::remove(lease->path_);
    } else {
        // Taken by another command: a temporary profile of this command's own. Its lock comes first,
        // so that no other command ever finds the folder without it.
        for (int attempt = 0; attempt < 10 && lease->lockFd_ < 0; ++attempt) {
            const QString name = kKeptName + QStringLiteral("-%1").arg(QRandomGenerator::system()->generate(),
                                                                       8, 16, QLatin1Char('0'));
            const QString lock = folder.filePath(name + QStringLiteral(".lock"));
            // Taken under another name, then put in place: no other command's sweep can see the lock
            // before it is held.
            const QString unheld = lock + QStringLiteral(".new");
            const int fd =
                ::open(QFile::encodeName(unheld).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
                ::rename(QFile::encodeName(unheld).constData(), QFile::encodeName(lock).constData()) != 0) {
                ::unlink(QFile::encodeName(unheld).constData());
                ::close(fd);
                continue;
            }
            lease->lockFd_ = fd;
            lease->lockPath_ = lock;
            lease->path_ = folder.filePath(name);
        }
        qCInfo(lcOffice) << "the kept office profile is in use by another command; a temporary one is used:"
                         << lease->path_;
    }
    if (lease->lockFd_ < 0 || !makePrivateFolder(lease->path_)) {
        if (reason)
            *reason = QStringLiteral("Не удалось создать профиль LibreOffice в папке %1: %2")
                          .arg(cacheFolder, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    const QString scratch = lease->scratchFolder();
    QDir(scratch).removeRecursively();
    makePrivateFolder(scratch);
    return lease;
}

QString OfficeProfileLease::scratchFolder() const {
    return path_ + u'/' + kScratch;
}

OfficeProfileLease::~OfficeProfileLease() {
    if (kept_) {
        QDir(scratchFolder()).removeRecursively();
    } else if (!path_.isEmpty()) {
        removeProfile(path_);
        ::unlink(QFile::encodeName(lockPath_).constData());
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

} // namespace kalibr::office
