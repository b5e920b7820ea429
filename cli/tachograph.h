#pragma once
// The device commands' common steps: the --port option, the search as "Найти" runs it, and the
// identity read. Each step says what happened through the Output and returns an exit status.

#include "cli/output.h"
#include "core/result.h"
#include "device/frames.h"
#include "job/job.h"
#include "journal/operations.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <optional>

namespace kalibr::cli {

const QCommandLineOption& portOption();

// "COM5", "COM 5", "5" or a device path that one of COM1 to COM42 stands for (by the ports folder or
// the default table): the port index, 0 for COM1. A failure says why.
core::Result<int> parsePort(const QString& text);

// "COM5": how the JSON output names a port.
QString portName(int portIndex);

// The tachograph a device command works with.
struct Tachograph {
    int portIndex = 0;
    journal::IdentitySeen identity;              // empty until the identity is read
    std::optional<device::TDeviceIdentity> read; // the identity as read, when it was
};

// The port of --port, or, without it, a search over COM1 to COM42 as "Найти" runs it: the ports
// probed are shown on a terminal, "Устройство обнаружено" or why nothing was found is said, the
// identity is read and the search journalled. Done, NoTachograph, DeviceFailed (found but the
// identity did not come) or Interrupted; a wrong --port is WrongUsage.
int findTachograph(const QCommandLineParser& parser, Output& out, Tachograph& tachograph);

// Reads the identity from the tachograph's port, saying what the window says when it does not come. Done,
// NoTachograph (the port did not open) or DeviceFailed (the identity did not come whole).
int readIdentity(Output& out, Tachograph& tachograph, device::IdentityResult* read = nullptr);

// Appends a record to the journal in the program's folder; a record not kept is said, and changes no
// exit status.
void keepRecord(Output& out, const journal::Record& record);

// After a write, as the window ends one: the record journalled, the window's report said (the acceptance
// on standard output, anything else as messages; in JSON "result" and "frame", the bytes sent), the
// journal's warning if the record was not kept, and a write the tachograph accepted kept with its whole
// job in the program folder's jobs/. Done, NoTachograph (the port did not open), DeviceFailed or
// Interrupted.
int reportWrite(Output& out, const device::ExchangeResult& result, const journal::Record& record,
                const job::Job& job);

// After a search or an exchange: Interrupted when Ctrl+C came, else status.
int unlessInterrupted(int status);

} // namespace kalibr::cli
