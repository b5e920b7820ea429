#include "jobfile.h"

#include "platform/clock.h"
#include "settings/settings_file.h"

#include <QFileInfo>

namespace kalibr::cli {

std::optional<job::Job> openJob(const QString& fileName, Output& out) {
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir()) {
        out.message(settings::fileNotFoundMessage() + QStringLiteral(": ") + fileName);
        return std::nullopt;
    }
    const settings::CheckResult job = settings::readJobFile(fileName);
    if (!job) {
        out.message(job.error());
        return std::nullopt;
    }
    job::Job opened = job::startingJob(platform::today());
    job::openValues(opened, *job);
    return opened;
}

QString jobLineName(int line) {
    return QStringLiteral("строка %1").arg(line + 1);
}

} // namespace kalibr::cli
