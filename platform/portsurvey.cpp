#include "portsurvey.h"

#include "platform/serialport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kalibr::platform {

namespace {

// The program's file name where the system shows it (this user's processes), otherwise its name as the
// kernel keeps it (cut to 15 characters).
QString programName(qint64 pid) {
    const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!executable.isEmpty())
        return QFileInfo(executable).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

bool isAlive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The process a UUCP lock file names: its number in ASCII (the usual form) or as a binary int (the old
// one); 0 when the file says none. The lock folder is open to every user: only a regular file is read,
// never through a link (one to a terminal would open it and change its modem lines) and without waiting
// (a FIFO would block the open and the read for ever), and only its first bytes, which hold any pid.
qint64 lockFilePid(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0; // nothing else is opened; the open below holds if it is swapped meanwhile
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    char buffer[64];
    ssize_t count = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do
            count = ::read(fd, buffer, sizeof buffer);
        while (count < 0 && errno == EINTR);
    }
    ::close(fd);
    if (count <= 0)
        return 0;
    const QByteArray bytes(buffer, count);
    bool ok = false;
    const qint64 pid = bytes.trimmed().toLongLong(&ok);
    if (ok)
        return pid;
    if (bytes.size() == static_cast<qsizetype>(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, bytes.constData(), sizeof binary);
        return binary;
    }
    return 0;
}

// The folders UUCP lock files are looked for in: /run/lock, and /var/lock on older systems. The tests
// name folders of their own in KALIBR_LOCK_FOLDERS (colon-separated), since any user may put a file in
// the system's.
QStringList lockFolders() {
    const QString named = qEnvironmentVariable("KALIBR_LOCK_FOLDERS");
    if (!named.isEmpty())
        return named.split(u':', Qt::SkipEmptyParts);
    return {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")};
}

// The advisory locks the kernel lists, by the device and inode of the file locked: which process holds
// each. A line reads "1: FLOCK  ADVISORY  WRITE 1234 00:19:7 0 EOF" (a waiter's has "->" after its
// number).
std::multimap<std::pair<quint64, quint64>, qint64> advisoryLocks() {
    std::multimap<std::pair<quint64, quint64>, qint64> locks;
    QFile file(QStringLiteral("/proc/locks"));
    if (!file.open(QIODevice::ReadOnly))
        return locks;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 6 || parts.value(1) == "->")
            continue;
        const qint64 pid = parts[4].toLongLong();
        const QList<QByteArray> id = parts[5].split(':');
        if (pid <= 0 || id.size() != 3)
            continue;
        bool okMajor = false, okMinor = false, okInode = false;
        const quint64 device = makedev(id[0].toUInt(&okMajor, 16), id[1].toUInt(&okMinor, 16));
        const quint64 inode = id[2].toULongLong(&okInode);
        if (okMajor && okMinor && okInode)
            locks.emplace(std::make_pair(device, inode), pid);
    }
    return locks;
}

// The processes that have each of the devices open, from /proc/*/fd: this user's processes (and every
// one for root), this process left out.
std::map<QString, std::set<qint64>> openers(const std::set<QString>& devices) {
    std::map<QString, std::set<qint64>> found;
    if (devices.empty())
        return found;
    const qint64 self = ::getpid();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : processes) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd :
             QDir(fdFolder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFileInfo(fdFolder + u'/' + fd).symLinkTarget();
            if (devices.count(target))
                found[target].insert(pid);
        }
    }
    return found;
}

} // namespace

QString holderKindName(PortHolder::How how) {
    switch (how) {
    case PortHolder::How::LockFile:
        return QStringLiteral("lock_file");
    case PortHolder::How::Lock:
        return QStringLiteral("lock");
    case PortHolder::How::Open:
        break;
    }
    return QStringLiteral("open");
}

std::vector<SurveyedPort> surveyPorts() {
    std::vector<SurveyedPort> ports;
    std::set<QString> targets;
    for (int number = kFirstPortNumber; number <= kLastPortNumber; ++number) {
        SurveyedPort port;
        port.number = number;
        port.device = QString::fromStdString(portDevicePath(number));
        struct stat info {};
        const QByteArray path = QFile::encodeName(port.device);
        if (::stat(path.constData(), &info) == 0 && S_ISCHR(info.st_mode)) {
            port.present = true;
            port.target = QFileInfo(port.device).canonicalFilePath();
            port.mayOpen = ::access(path.constData(), R_OK | W_OK) == 0;
            targets.insert(port.target);
        }
        ports.push_back(port);
    }

    const auto locks = advisoryLocks();
    const auto open = openers(targets);
    const QStringList folders = lockFolders();
    const qint64 self = ::getpid();
    for (SurveyedPort& port : ports) {
        if (!port.present)
            continue;
        // A UUCP lock file names the device by its file name, in /run/lock (/var/lock on older systems).
        const QString lockName = QStringLiteral("LCK..") + QFileInfo(port.target).fileName();
        for (const QString& folder : folders) {
            const QString lockFile = folder + u'/' + lockName;
            const qint64 pid = lockFilePid(lockFile);
            if (pid != self && isAlive(pid)) {
                port.holders.push_back({PortHolder::How::LockFile, pid, programName(pid), lockFile});
                break; // /var/lock is mostly /run/lock under another name
            }
        }
        struct stat info {};
        if (::stat(QFile::encodeName(port.target).constData(), &info) == 0) {
            const auto [first, last] = locks.equal_range({static_cast<quint64>(info.st_dev), info.st_ino});
            for (auto it = first; it != last; ++it)
                if (it->second != self)
                    port.holders.push_back({PortHolder::How::Lock, it->second, programName(it->second), {}});
        }
        if (const auto it = open.find(port.target); it != open.end())
            for (const qint64 pid : it->second)
                port.holders.push_back({PortHolder::How::Open, pid, programName(pid), {}});
    }
    return ports;
}

} // namespace kalibr::platform
