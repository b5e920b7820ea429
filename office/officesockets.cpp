#include "officesockets.h"

#include <QFile>
#include <QRandomGenerator>

#include <sys/stat.h>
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

} // namespace

QString newOfficePipeName() {
    QString name = QStringLiteral("kalibr_office_");
    for (int i = 0; i < 4; ++i)
        name += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return name;
}

QString officePipeSocketPath(const QString& pipeName) {
    return pipeFolder() + QStringLiteral("/OSL_PIPE_%1_%2").arg(::getuid()).arg(pipeName);
}

bool isOwnSocket(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid();
}

} // namespace kalibr::office
