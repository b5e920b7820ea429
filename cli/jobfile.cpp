#include "jobfile.h"

#include "platform/clock.h"
#include "settings/settings_file.h"

#include <QFileInfo>

namespace kalibr::cli {

std::optional<job::Job> openJob(const QString& fileName, Output& out) {
    auto job = readJob(fileName);
    if (!job) {
        out.message(job.error());
        return std::nullopt;
    }
    return std::move(*job);
}

core::Result<job::Job> readJob(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        return core::Failure{settings::fileNotFoundMessage() + QStringLiteral(": ") + fileName};
    const settings::CheckResult job = settings::readJobFile(fileName);
    if (!job)
        return core::Failure{job.error()};
    job::Job opened = job::startingJob(platform::today());
    job::openValues(opened, *job);
    return opened;
}

} // namespace kalibr::cli
