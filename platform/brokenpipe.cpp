/*
 * Both calls set SIGPIPE's disposition through sigaction with an empty mask and zeroed flags, and
 * the previous disposition is not kept.
 */
#include "brokenpipe.h"

#include <csignal>

namespace kalibr::platform {

namespace {
void setPipeDisposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}
} // namespace

void ignoreBrokenPipe() {
    setPipeDisposition(SIG_IGN);
}

void restoreBrokenPipe() {
    setPipeDisposition(SIG_DFL);
}

} // namespace kalibr::platform
