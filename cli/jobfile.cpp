#include "jobfile.h"

#include "platform/clock.h"
#include "settings/settings_file.h"

namespace kalibr::cli {

std::optional<job::Job> openJob(const QString& fileName, Output& out) {
    bool notFound = false;
    const settings::CheckResult values = settings::readJobFile(fileName, &notFound);
    if (!values) {
        // The window's plain "Файл не найден" names no file; a command line names the one it was given.
        out.message(notFound ? values.error() + QStringLiteral(": ") + fileName : values.error());
        return std::nullopt;
    }
    job::Job opened = job::startingJob(platform::today());
    job::openValues(opened, *values);
    return opened;
}

} // namespace kalibr::cli
