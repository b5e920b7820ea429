#pragma once
// Ctrl+C during a search or an exchange: the signal only notes that it came. The exchange under way
// runs to its end, so no frame is cut off half-way and the port is closed as always; the command
// looks at the note between exchanges and stops with exit status 130.

namespace kalibr::cli {

// Catches SIGINT (and SIGTERM, SIGHUP) from now on.
void catchInterrupts();
// Whether one came.
bool interrupted();

} // namespace kalibr::cli
