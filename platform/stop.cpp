/*
 * Keeps each stop request in one atomic int: 0 for none, -1 for a request without a signal, a
 * positive value for the signal. requestStop only ever moves that state away from none, so a later
 * request never takes a stop back; tokens and sleepFor read it.
 */
#include "stop.h"

#include <algorithm>
#include <thread>

namespace kalibr::platform {

namespace {
// Constant-initialized, so a signal handler finds it ready before any dynamic initialization has
// run.
constinit StopSource theProgramStop;
} // namespace

void StopSource::requestStop(int signal) noexcept {
    if (signal > 0) {
        // A signal names the stop even when the program's own end asked first.
        int expected = kNone;
        // A failed exchange leaves the current state in expected. Example: a state of -1 and
        // SIGTERM (15) lead to a second exchange that sets 15, while an earlier signal is kept.
        if (!state_.compare_exchange_strong(expected, signal) && expected == kWithoutSignal)
            state_.compare_exchange_strong(expected, signal);
        return;
    }
    int expected = kNone;
    state_.compare_exchange_strong(expected, kWithoutSignal);
}

int StopSource::signal() const noexcept {
    const int state = state_.load();
    return state > 0 ? state : 0;
}

bool StopToken::sleepFor(std::chrono::milliseconds duration) const {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + duration;
    // Looks at the token before each sleep of at most kStep. A duration of zero or less returns
    // true without looking at the token.
    for (auto left = until - Clock::now(); left > Clock::duration::zero(); left = until - Clock::now()) {
        if (stopRequested())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, kStep));
    }
    return true;
}

StopSource& programStop() {
    return theProgramStop;
}

StopToken programStopToken() {
    return StopToken(theProgramStop);
}

} // namespace kalibr::platform
