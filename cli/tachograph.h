#pragma once
// The device commands' common steps: the --port option, the search as "Найти" runs it, and the
// identity read. Each step says what happened through the Output and returns an exit status.

#include "cli/output.h"
#include "core/result.h"
#include "device/check_failure.h"
#include "device/frames.h"
#include "job/job.h"
#include "journal/journalfile.h"
#include "journal/operations.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <chrono>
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
    device::IdentityResult identityRead;         // the last identity read, whatever came of it
};

// Appends the journal's record to journal.csv in the program's folder, waiting for a journal that
// another program holds as the window does; a record that could not be kept is said after the result.
void keepRecord(Output& out, const journal::Record& record);

// After a record was journalled: with a shared database named, the record is sent (with whatever else
// is queued) within kShareWait; when it could not be, it stays queued and a message says so. The
// command's status is not changed by it.
inline constexpr std::chrono::seconds kShareWait{5};
void shareRecord(Output& out, const journal::Record& record);

// The end of a write that reached the port: the record journalled, the result said (on standard output
// when the tachograph accepted the write, else as messages), and the job kept in jobs/ under the
// record's time when it was accepted. The exit status: Done, NoTachograph or DeviceFailed.
int finishWrite(Output& out, const journal::Record& record, const device::ExchangeResult& result,
                const job::Job& job);

// The port of --port, or, without it, a search over COM1 to COM42 as "Найти" runs it: the ports
// probed are shown on a terminal, "Устройство обнаружено" or why nothing was found is said, the
// identity is read and the search journalled. Done, NoTachograph, DeviceFailed (found but the
// identity did not come) or Interrupted; a wrong --port is WrongUsage.
// Ctrl+C is caught from here on; one that came during the search gives Interrupted.
int findTachograph(const QCommandLineParser& parser, Output& out, Tachograph& tachograph);

// The window's check failures as messages, one a line: Refused when there was any, else Done.
int refuseOnFailures(Output& out, const device::CheckFailures& failures);

// Reads the identity from the tachograph's port. Done, NoTachograph (the port did not open) or
// DeviceFailed (the identity did not come whole).
int readIdentity(Output& out, Tachograph& tachograph);

// After a search or an exchange: Interrupted when Ctrl+C came, else status.
int unlessInterrupted(int status);

} // namespace kalibr::cli
