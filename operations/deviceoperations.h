#pragma once
// The device operations from start to end, the same for the window and the command line: the search,
// the identity read, the calibration write, the GSM read and the GSM write. Each takes the job as it
// stood when the operation started (a snapshot: what the controls hold later changes nothing), runs
// the checks, the exchanges, the journal's record and the kept job, and returns one Outcome.
//
// They block for as long as the tachograph takes: the window runs them on a worker thread (worker.h),
// the command line on its only one. A stop (platform/stop.h) is looked at before every exchange:
// nothing more starts after it, an exchange under way is finished, and what the finished work gives
// is recorded and kept as always. A write the tachograph took is Done whatever stop came during it.

#include "job/job.h"
#include "journal/operations.h"
#include "operations/outcome.h"
#include "operations/records.h"
#include "platform/stop.h"

#include <functional>
#include <optional>

namespace kalibr::operations {

// The tachograph a device operation talks to, and the identity its record carries.
struct Target {
    // The port, 0 for COM1; none: COM1 to COM42 are searched first, as "Найти" searches them, and the
    // search is journalled and read as one.
    std::optional<int> port;
    // The identity of the window's last search, which its writes' records carry (empty before the
    // first search). None: a write reads the identity first and goes no further when it does not come
    // whole, so that its record carries the tachograph's numbers (the command line).
    std::optional<journal::IdentitySeen> lastSearch;
    // How a port that is not there is told: the window's, from its search or COM1, as "Ошибка открытия
    // порта" alone; one the technician named (the command line's), with which port and why.
    device::AbsentPort absentPort = device::AbsentPort::Unnamed;
};

// What a terminal shows while a search runs.
struct Events {
    std::function<void(int portIndex)> probing; // called on the working thread
};

// ---- the search and the identity ----

struct SearchOptions {
    // Only this port is probed; none: COM1 to COM42 in order, until one answers.
    std::optional<int> port;
    // The identity last read whole (the window's), which the search's record carries when this one's
    // read does not come whole.
    journal::IdentitySeen lastSearch;
    // How the port given, when it is not there, is told (Target::absentPort).
    device::AbsentPort absentPort = device::AbsentPort::Unnamed;
};

// Finds the tachograph and reads its identity; a search that found one is journalled. The messages:
// a port that would not open for its probe, then "Устройство обнаружено" or why nothing was found,
// then why the identity did not come, then a record not kept. Done, NoTachograph, DeviceFailed (found
// but not read), NotKept or Stopped.
Outcome search(const SearchOptions& options, const platform::StopToken& stop, const Events& events = {});

// Reads the identity from a port: Done, NoTachograph (the port did not open), DeviceFailed or Stopped.
Outcome readIdentity(int portIndex, device::AbsentPort absent, const platform::StopToken& stop);

// ---- the writes and the GSM read ----

struct WriteOptions {
    Target target;
    // The calibration write takes the SKZI list number from the identity read before it, not from the
    // job (the command line without --skzi-list-number); the checks first run with one that passes, so
    // that a job they refuse costs no exchange.
    bool listNumberFromIdentity = false;
    // The calibration write: nothing is sent; `sent` holds the request as it would go.
    bool dryRun = false;
    // How the checks and a message about the kept job name a line's field.
    FieldName fieldName = lineNumberName;
};

// "Записать данные": the checks (the window's, and no control character in any text the write sends,
// journals or keeps), the block packed from the snapshot, the write, the record, and, when the
// tachograph took it, the job kept. Done, Refused, NoTachograph, DeviceFailed, NotKept or Stopped.
Outcome writeCalibration(const job::Job& job, const WriteOptions& options, const platform::StopToken& stop,
                         const Events& events = {});

// "Записать" on the GSM tab, in the same way, with the interval checks.
Outcome writeGsm(const job::Job& job, const WriteOptions& options, const platform::StopToken& stop,
                 const Events& events = {});

// "Считать": the settings as the tachograph holds them, in `gsm`. Done, NoTachograph, DeviceFailed,
// NotKept (a search on the way not kept) or Stopped. Nothing of it is journalled.
Outcome readGsm(const Target& target, const platform::StopToken& stop, const Events& events = {});

} // namespace kalibr::operations
