#pragma once
// The program's one sender of the shared records (records/sender.h), for both faces. Every record the
// operations append is handed to it at once; the window never waits for it, and a command waits a
// bounded time for its own records before it ends. Without a database named there is no sender and
// nothing of this costs anything.

#include "operations/outcome.h"
#include "records/database.h"

#include <chrono>
#include <functional>
#include <optional>

namespace kalibr::records {
class Sender;
}

namespace kalibr::operations {

// How long a command waits for its own records to reach the database before it leaves them queued.
inline constexpr std::chrono::seconds kShareWait{5};

// (Re)starts the program's sender as records.conf now says: none when no database is named. A problem
// the workshop has to fix is handed to onProblem once, on the sender's thread, until a send succeeds.
// The window calls it at start and after the shared journal was set; the sender it replaces is ended
// as stopSharing() ends it, without waiting.
void startSharing(std::function<void(const records::Problem&)> onProblem = {});

// Ends the sender at once: a send under way is asked to stop at its next bound and is not waited for
// (it may be in a name lookup); it ends on its own thread and reaches the window no more. What it did
// not send stays queued. The window calls it when it closes.
void stopSharing();

// A record was appended to the journal: the sender, if there is one, sends it (returns at once).
void recordAppended();

// For a command before it ends: with a database named, waits at most `limit` for the outcome's
// records appended to be in the database (whatever else was queued goes with them). Nothing is said
// when they are there or no database is named; otherwise the sentence for standard error that says
// they stay queued, and why. The sender is then left to end with the program, never waited for.
std::optional<QString> awaitShared(const Outcome& outcome, std::chrono::milliseconds limit = kShareWait);

// The sender while there is one, for the tests and the benchmarks.
records::Sender* sharingSender();

} // namespace kalibr::operations
