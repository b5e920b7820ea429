#pragma once
// A request to stop, and the token every wait of the program looks at.
//
// A signal (SIGINT, SIGTERM, SIGHUP) or the end of the program asks the work under way to stop. The
// work is not broken off where it stands: a frame being written, a reply being awaited, a document
// being filled are finished, since what they leave half-done is worse than a short wait (a tachograph
// that took a write must be reported as having taken it). What the request stops is every wait that
// has not begun such a piece of work: the next port of a search, the write after an identity read,
// the wait for a journal another program holds, the start of an office. Each of those waits looks at
// the token at each of its steps, so it ends at its next bound.
//
// One StopSource serves the whole program (programStop()): the signal facility (quitonsignals.h) sets
// it, and so does the window's end. A test may make a source of its own and hand its token to the
// work it drives.

#include <atomic>
#include <chrono>

namespace kalibr::platform {

class StopSource {
public:
    constexpr StopSource() = default;
    StopSource(const StopSource&) = delete;
    StopSource& operator=(const StopSource&) = delete;

    // Asks for the stop; may be called from a signal handler. A signal number names why (it wins over
    // an earlier request without one); 0 is the program's own end.
    void requestStop(int signal = 0) noexcept;
    bool stopRequested() const noexcept { return state_.load() != kNone; }
    // The signal that asked for the stop, or 0.
    int signal() const noexcept;
    // Takes the request back: for a test, between the runs it drives.
    void reset() noexcept { state_.store(kNone); }

private:
    static constexpr int kNone = 0;
    static constexpr int kWithoutSignal = -1;
    std::atomic<int> state_{kNone};
    static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
};

// What a wait holds: whether a stop was asked for. A default token never stops.
class StopToken {
public:
    StopToken() = default;
    explicit StopToken(const StopSource& source) : source_(&source) {}

    bool stopRequested() const noexcept { return source_ && source_->stopRequested(); }
    int signal() const noexcept { return source_ ? source_->signal() : 0; }

    // Sleeps for duration, a short step at a time, looking at the token at each step. True when it
    // slept the whole duration, false when a stop came first.
    bool sleepFor(std::chrono::milliseconds duration) const;

    // How long a wait may go without looking at its token.
    static constexpr std::chrono::milliseconds kStep{10};

private:
    const StopSource* source_ = nullptr;
};

// The program's own source: signals and the program's end set it.
StopSource& programStop();
StopToken programStopToken();

} // namespace kalibr::platform
