#pragma once
// A write to a pipe or socket whose reader has gone (an office that died while we talk to it over
// its UNO pipe, a closed terminal) raises SIGPIPE, whose default ends the whole process: the job
// typed into the window would be gone. Every program of the project ignores it from the first line
// of main, so such a write fails with EPIPE and the caller reports it as an error instead.

namespace kalibr::platform {

// Ignores SIGPIPE for the whole process. Call it first thing in main, before any thread starts.
void ignoreBrokenPipe();

// In a child between fork and exec: gives SIGPIPE back its default, so that a program we start
// behaves as it would if started from a shell. Async-signal-safe.
void restoreBrokenPipe();

} // namespace kalibr::platform
