/*
 * Reads a command's JOB from a named file or from piped standard input, and opens its checked
 * values over a starting job for today. readJob reports a refusal as its failure. openJob says
 * that reason through the Output and gives nothing instead.
 */
#include "jobfile.h"

#include "platform/clock.h"
#include "settings/settings_file.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace kalibr::cli {

namespace {

// The job a script pipes in: standard input read to its end, no further than a settings file may be.
settings::CheckResult readStandardInput() {
    // A terminal on standard input would leave the read waiting for typed text, so it is refused
    // before any read is tried.
    if (isatty(STDIN_FILENO))
        return core::Failure{QStringLiteral("JOB \"-\" is read from standard input, which is a terminal "
                                            "here: pipe the job in, or name its file.")};
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return core::Failure{input.errorString()};
    // Reading one byte past the limit tells an oversized input from one of exactly kMaxFileBytes,
    // without reading the rest of the stream.
    const QByteArray bytes = input.read(settings::kMaxFileBytes + 1);
    if (bytes.size() > settings::kMaxFileBytes)
        return core::Failure{settings::tooLargeMessage(QStringLiteral("-"))};
    return settings::parse(bytes);
}

} // namespace

std::optional<job::Job> openJob(const QString& fileName, Output& out) {
    auto job = readJob(fileName);
    if (!job) {
        out.message(job.error());
        return std::nullopt;
    }
    return std::move(*job);
}

core::Result<job::Job> readJob(const QString& fileName) {
    // Starts as a failure so that the variable holds a value before either branch assigns the one
    // read.
    settings::CheckResult values = core::Failure{QString()};
    if (fileName == QLatin1String("-")) {
        values = readStandardInput();
    } else {
        const QFileInfo info(fileName);
        // A directory counts as not found, so it gets the same message as a missing file, followed
        // by the name given.
        if (!info.exists() || info.isDir())
            return core::Failure{settings::fileNotFoundMessage() + QStringLiteral(": ") + fileName};
        values = settings::readJobFile(fileName);
    }
    if (!values)
        return core::Failure{values.error()};
    job::Job opened = job::startingJob(platform::today());
    job::openValues(opened, *values);
    return opened;
}

} // namespace kalibr::cli
