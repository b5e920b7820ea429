#pragma once
// What the operations keep, decided once for both faces: every record appended to the journal in the
// program's folder, the job kept in jobs/ after a write the tachograph took, and which identity a
// record carries.

#include "job/job.h"
#include "journal/operations.h"
#include "operations/outcome.h"
#include "platform/stop.h"

#include <optional>

namespace kalibr::operations {

// How a message names the field of a settings-file line (the window: its label).
using FieldName = job::FieldName;
// "строка 12": a line named by its number in the file, where no label is at hand (the command line).
QString lineNumberName(int line);

// The identity a record carries: the one read whole in this operation, when one was; else the one of
// the last search (the window's, empty before its first); else none.
journal::IdentitySeen recordIdentity(const std::optional<device::TDeviceIdentity>& readNow,
                                     const journal::IdentitySeen& lastSearch);

// Appends the record to the journal, waiting for a journal another program holds at most
// journal::kLockWaitLimit and no longer than a stop allows; adds it to the outcome, and its warning to
// the messages when it was not kept. A record appended goes to the shared database in the background
// (operations/sharing.h).
void keepRecord(Outcome& outcome, const journal::Record& record, const platform::StopToken& stop);

// The end of a write: when the tachograph took it (a job given), the job is kept in jobs/ under the
// record's time, as "Сохранить" would write it, and the record names its file; then the record is
// kept as keepRecord keeps it. The warnings follow in that order: the record's, then the job's.
void keepWrite(Outcome& outcome, journal::Record record, const job::Job* acceptedJob,
               const FieldName& fieldName, const platform::StopToken& stop);

// After the work: a status of Done becomes NotKept when a record or the kept job was not kept.
void settleKept(Outcome& outcome);

} // namespace kalibr::operations
