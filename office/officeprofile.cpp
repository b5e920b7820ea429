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

// Makes a folder only this user can enter (0700), or takes one that is already that: a real folder,
// not a link to one, owned by this user, with no rights for the group or others. Anything else where it
// should be (another user's folder, a link, a folder any user can write to: in a shared /tmp all three
// can be made by another user before this one) is not used, and why is said.
bool makePrivateFolder(const QString& path, QString* why = nullptr) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0)
        return true;
    if (errno != EEXIST) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    const char* refusal = nullptr;
    if (::lstat(name.constData(), &st) != 0)
        refusal = std::strerror(errno);
    else if (S_ISLNK(st.st_mode))
        refusal = "это ссылка, а не папка";
    else if (!S_ISDIR(st.st_mode))
        refusal = "это не папка";
    else if (st.st_uid != ::geteuid())
        refusal = "папка принадлежит другому пользователю";
    else if ((st.st_mode & 077) != 0)
        refusal = "папка доступна другим пользователям (нужны права 0700)";
    if (!refusal)
        return true;
    if (why)
        *why = QString::fromUtf8(refusal);
    errno = EACCES;
    return false;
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
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        return cache + QStringLiteral("/velmor-orlix-kalibr");
    // No cache folder (no home): the user's runtime folder, which is the user's alone, else a folder of
    // this user's own name in the temporary folder, taken only as a private one (makePrivateFolder).
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime + QStringLiteral("/velmor-orlix-kalibr");
    return QDir::tempPath() + QStringLiteral("/velmor-orlix-kalibr-%1").arg(::geteuid());
}

std::unique_ptr<OfficeProfileLease> OfficeProfileLease::take(QString* reason) {
    return takeIn(programCacheFolder(), reason);
}

std::unique_ptr<OfficeProfileLease> OfficeProfileLease::takeIn(const QString& cacheFolder, QString* reason) {
    QString why;
    if (!QDir().mkpath(QFileInfo(cacheFolder).absolutePath()))
        why = QString::fromLocal8Bit(std::strerror(errno));
    else
        makePrivateFolder(cacheFolder, &why); // says why only when the folder is not to be used
    if (!why.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("Не удалось создать папку %1: %2").arg(cacheFolder, why);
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
        // A profile that is no folder (or a link) is damaged beyond what the office can mend: made anew.
        const QFileInfo profile(lease->path_);
        if (profile.isSymLink() || (profile.exists() && !profile.isDir()))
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
    if (lease->lockFd_ < 0 || !makePrivateFolder(lease->path_, &why)) {
        if (reason)
            *reason =
                QStringLiteral("Не удалось создать профиль LibreOffice в папке %1: %2")
                    .arg(cacheFolder, why.isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : why);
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
