#pragma once
// SIGTERM (a logout, `kill`, a service manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal closed) end a process at once by default, without its end-of-program work: an office
// started in the background for the certificate would be left running. A program with an end of
// its own turns them into an orderly quit with QuitOnSignals: the signal handler only writes the
// signal's number into a pipe (about all a handler may safely do, and it interrupts no call in
// progress: a port's exchange or a file's write goes on to its end), and the program's event loop
// reads it and calls the program's own quit. Once the end is done, endByCaughtSignal() ends the
// process by that signal, so that a shell or a service manager learns how the program ended.
//
// Made for every program over the same core: the window closes as by its close button, a
// command-line program quits its event loop.

#include <functional>
#include <memory>

namespace kalibr::platform {

class QuitOnSignals {
public:
    // From now on the three signals are caught. The first one calls `quit` once, on this thread,
    // from its event loop (so the object is made on the thread of the QCoreApplication, once it
    // exists). Later ones do nothing more: the end is under way, and every wait in it is bounded.
    explicit QuitOnSignals(std::function<void(int signal)> quit);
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
