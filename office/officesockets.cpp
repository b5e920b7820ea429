/*
 * Finds, records and removes the local sockets an office listens on. newOfficePipeName and
 * officePipeSocketPath give a fresh pipe name and the socket path it takes, and listeningSocketsOf
 * reads a live process's OSL_PIPE_ socket paths from /proc. rememberSockets writes such paths to a
 * list file; removeRememberedSockets later reads it back and, through removeDeadSockets, unlinks
 * only this user's sockets that nobody listens on any more.
 */
#include "officesockets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kalibr::office {

namespace {

QString pipeFolder() {
    // As LibreOffice chooses it.
    if (::access("/tmp", W_OK) == 0)
        return QStringLiteral("/tmp");
    if (::access("/var/tmp", W_OK) == 0)
        return QStringLiteral("/var/tmp");
    return QStringLiteral("/tmp");
}

// Whether somebody accepts connections on the socket. A stopped process still does (the kernel
// queues the connection), so only a socket whose listener is gone answers no.
bool somebodyListens(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // sun_path must also hold the closing zero byte, which the zeroed address supplies, so a name
    // of its full size or more cannot be asked.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return true; // cannot be asked: left alone
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    // Only ECONNREFUSED proves the listener gone; any other failure counts as a listener, so the
    // socket is kept.
    return result == 0 || error != ECONNREFUSED;
}

} // namespace

QString newOfficePipeName() {
    QString name = QStringLiteral("kalibr_office_");
    // Four 32-bit random values of 8 hex digits each: 32 hex digits after the prefix.
    for (int i = 0; i < 4; ++i)
        name += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return name;
}

QString officePipeSocketPath(const QString& pipeName) {
    // For uid 1000 and pipe "kalibr_office_x" this gives "/tmp/OSL_PIPE_1000_kalibr_office_x" when
    // /tmp is writable.
    return pipeFolder() + QStringLiteral("/OSL_PIPE_%1_%2").arg(::getuid()).arg(pipeName);
}

bool isOwnSocket(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    // lstat, so a link to a socket is not taken for one.
    return S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid();
}

QStringList listeningSocketsOf(pid_t pid) {
    // The socket inodes among the process's descriptors...
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QByteArray target = QFile::encodeName(QFile::symLinkTarget(fds.filePath(fd)));
        // symLinkTarget makes the target absolute: ".../socket:[12345]"
        const qsizetype at = target.lastIndexOf("socket:[");
        if (at >= 0 && target.endsWith(']'))
            inodes.insert(target.mid(at + 8, target.size() - at - 9));
    }
    if (inodes.isEmpty())
        return {};
    // ...and the paths the system's table of local sockets gives them:
    // "Num RefCount Protocol Flags Type St Inode Path".
    QFile table(QStringLiteral("/proc/%1/net/unix").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // An unnamed socket has no path field (7 fields) and is skipped.
        if (fields.size() < 8 || !inodes.contains(fields[6]))
            continue;
        const QString path = QFile::decodeName(fields[7]);
        // Abstract sockets (shown starting with '@') and duplicates are left out.
        if (path.startsWith(u'/') && QFileInfo(path).fileName().startsWith(QLatin1String("OSL_PIPE_")) &&
            !paths.contains(path))
            paths << path;
    }
    return paths;
}

void removeDeadSockets(const QStringList& paths) {
    for (const QString& path : paths)
        if (isOwnSocket(path) && !somebodyListens(path))
            ::unlink(QFile::encodeName(path).constData());
}

void rememberSockets(const QString& listFile, const QStringList& paths) {
    QFile file(listFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(paths.join(u'\n').toUtf8() + '\n');
}

void removeRememberedSockets(const QString& listFile) {
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList paths = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    file.close();
    removeDeadSockets(paths);
    // The list goes even when some of its sockets were kept.
    QFile::remove(listFile);
}

} // namespace kalibr::office
