#pragma once
// Reading a command's JOB: the settings file read and checked by the window's reader, with its
// refusals said as the window says them.

#include "cli/output.h"

#include <QStringList>

#include <optional>

namespace kalibr::cli {

// The 51 values, or nothing after saying why the file is refused.
std::optional<QStringList> readJob(const QString& fileName, Output& out);

} // namespace kalibr::cli
