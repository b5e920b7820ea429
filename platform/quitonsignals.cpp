#include "quitonsignals.h"

#include "stop.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace kalibr::platform {

namespace {
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 until a QuitOnSignals with a quit made the pipe. The pipe is
// made once and never closed: a handler running on another thread when the signals' handling is put
// back may still write to it, and a closed descriptor's number would by then name another file.
std::atomic<int> writeEnd{-1};
int readEnd = -1;

// The process's one signal pipe, made on first use (on the thread of the event loop).
bool signalPipe() {
    if (readEnd >= 0)
        return true;
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

// Bytes a signal left after the last QuitOnSignals went, or before this one came: not this one's.
void drainSignalPipe() {
    unsigned char bytes[16];
    while (::read(readEnd, bytes, sizeof bytes) > 0) {
    }
}
std::atomic<int> caught{0};

extern "C" void onSignal(int signal) {
    const int saved = errno;
    int expected = 0;
    caught.compare_exchange_strong(expected, signal);
    // Every wait of the program looks at this: the work under way finishes and nothing more starts.
    programStop().requestStop(signal);
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a wake-up; the one byte that matters is there.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}
} // namespace

struct QuitOnSignals::State {
    struct sigaction previous[std::size(kSignals)] = {};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> quit;
    bool quitCalled = false;
};

QuitOnSignals::QuitOnSignals(std::function<void(int signal)> quit) : state_(std::make_unique<State>()) {
    state_->quit = std::move(quit);
    // The pipe only carries the signal to an event loop; a face without a quit has no use for it.
    if (state_->quit && signalPipe()) {
        drainSignalPipe();
        state_->notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
        State* state = state_.get();
        QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, [state] {
            unsigned char bytes[16];
            ssize_t got = 0;
            int signal = 0;
            while ((got = ::read(readEnd, bytes, sizeof bytes)) > 0)
                if (signal == 0)
                    signal = bytes[0];
            if (signal == 0 || state->quitCalled)
                return;
            state->quitCalled = true;
            state->quit(signal);
        });
    }
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // A call under way when the signal comes (a read of the port, a write of a file) is resumed
        // rather than failed with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &state_->previous[i]);
    }
}

QuitOnSignals::~QuitOnSignals() {
    // The previous handling first; the pipe stays open (see writeEnd), its notifier goes.
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &state_->previous[i], nullptr);
    state_->notifier.reset();
}

int caughtSignal() {
    return caught.load();
}

void endByCaughtSignal() {
    const int signal = caught.load();
    if (signal == 0)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

} // namespace kalibr::platform
