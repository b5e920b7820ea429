#pragma once
// Reading a command's JOB: the settings file read and checked by the window's reader, with its
// refusals said as the window says them, and opened over a starting job as "Открыть" opens it.

#include "cli/output.h"
#include "core/result.h"
#include "job/job.h"

#include <optional>

namespace kalibr::cli {

// The job as the window holds it after "Открыть" of the file today, or nothing after saying why the
// file is refused. A fileName of "-" is the job piped into standard input.
std::optional<job::Job> openJob(const QString& fileName, Output& out);
// The same, with the reason the file is refused as the failure.
core::Result<job::Job> readJob(const QString& fileName);

} // namespace kalibr::cli
