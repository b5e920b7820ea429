#pragma once
// The one way the program's two faces end on a signal. SIGTERM (a logout, `kill`, a service
// manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed, an ssh session dropped)
// end a process at once by default, without its end-of-program work: a write the tachograph took
// would have no journal row, an office started for the certificate would be left running with its
// profile. A face that has an end of its own catches them with QuitOnSignals instead.
//
// The signal handler does only what a handler may safely do, and interrupts no call in progress (a
// port's exchange or a file's write goes on to its end): it asks the program to stop (programStop()
// in stop.h, which every wait looks at) and writes the signal's number into a pipe. A face with an
// event loop (the window) gets its quit called from there and closes as by its close button; a face
// without one (the command line) finds the stop at its next step, lets the work under way finish,
// starts nothing more and says what became of the work. Once the end is done, endByCaughtSignal()
// ends a process that closed as a window does by that signal, so that a shell or a service manager
// learns how the program ended.

#include <functional>
#include <memory>

namespace kalibr::platform {

class QuitOnSignals {
public:
    // From now on the three signals are caught, and each asks the program to stop. With a `quit`, the
    // first one calls it once, on this thread, from its event loop (so the object is then made on the
    // thread of the QCoreApplication, once it exists). Later ones do nothing more: the end is under
    // way, and every wait in it is bounded.
    explicit QuitOnSignals(std::function<void(int signal)> quit = {});
    // The signals' previous handling comes back.
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The signal that asked the program to end (SIGTERM, SIGINT or SIGHUP), or 0.
int caughtSignal();

// After the program's end: when a signal asked for it, ends the process by that signal with its
// default action (as if it had not been caught); otherwise returns.
void endByCaughtSignal();

} // namespace kalibr::platform
