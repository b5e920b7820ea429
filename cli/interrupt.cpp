#include "interrupt.h"

#include <csignal>

namespace kalibr::cli {

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

extern "C" void noteInterrupt(int) {
    interruptSeen = 1;
}

} // namespace

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    // Reads and waits that the signal breaks off are taken up again by the serial layer.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Its terminal closed: the command ends as after Ctrl+C, not in the middle of its work.
    sigaction(SIGHUP, &action, nullptr);
}

bool interrupted() {
    return interruptSeen != 0;
}

} // namespace kalibr::cli
