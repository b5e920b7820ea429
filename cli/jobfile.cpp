#include "jobfile.h"

#include "settings/settings_file.h"
#include "settings/settings_io.h"

#include <QFileInfo>

namespace kalibr::cli {

std::optional<QStringList> readJob(const QString& fileName, Output& out) {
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
    return *job;
}

} // namespace kalibr::cli
