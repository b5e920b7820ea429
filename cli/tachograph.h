#pragma once
// What the device commands gather alike: the --port option and the search's progress on a terminal.

#include "cli/output.h"
#include "core/result.h"
#include "operations/deviceoperations.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <optional>

namespace kalibr::cli {

const QCommandLineOption& portOption();

// "COM5", "COM 5", "5" or a device path that one of COM1 to COM42 stands for (by the ports folder or
// the default table): the port index, 0 for COM1. A failure says why.
core::Result<int> parsePort(const QString& text);

// The port --port names, or none without it (the operation then searches COM1 to COM42). A wrong
// --port says why.
core::Result<std::optional<int>> portOf(const QCommandLineParser& parser);

// "COM5": how the JSON output names a port.
QString portName(int portIndex);

// The ports a search probes, shown on a terminal as it goes.
operations::Events searchProgress(Output& out);

} // namespace kalibr::cli
