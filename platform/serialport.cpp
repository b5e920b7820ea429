#include "serialport.h"

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace kalibr::platform {

// Off apart from warnings until --log or QT_LOGGING_RULES switches it on.
Q_LOGGING_CATEGORY(lcSerial, "kalibr.serial", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the descriptor to become ready for events, until the deadline. True when ready.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p{fd, events, 0};
        const int ready = ppoll(&p, 1, &timeout, nullptr);
        if (ready > 0)
            return (p.revents & events) != 0;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

LineWaits& currentLineWaits() {
    static LineWaits waits = posixLineWaits();
    return waits;
}

// The signal that breaks a line's wait off: the first real-time signal, from the top, that nobody has
// taken, given a handler that does nothing. Installed without SA_RESTART, so that the call it lands
// in fails with EINTR instead of waiting on. 0 when every one is taken.
int lineWaitSignal() {
    static const int chosen = [] {
        for (int signal = SIGRTMAX; signal >= SIGRTMIN; --signal) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
                current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = [](int) {};
            sigemptyset(&action.sa_mask);
            if (sigaction(signal, &action, nullptr) == 0)
                return signal;
        }
        return 0;
    }();
    return chosen;
}

// While it lives, the calling thread (and no other) gets the line's signal every kLineWaitStep, so
// that a wait in the kernel without a time-out of its own returns now and then with EINTR and its
// caller can look at its deadline. Not armed when no signal or timer is to be had.
class LineWaitBreaker {
public:
    LineWaitBreaker() : signal_(lineWaitSignal()) {
        if (signal_ == 0)
            return;
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal_);
        pthread_sigmask(SIG_UNBLOCK, &only, &saved_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signal_;
        event.sigev_notify_thread_id = gettid();
        const auto ns = std::chrono::nanoseconds(kLineWaitStep).count();
        const timespec step{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const itimerspec every{step, step};
        if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
            pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
            return;
        }
        if (timer_settime(timer_, 0, &every, nullptr) != 0) {
            timer_delete(timer_);
            pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
            return;
        }
        armed_ = true;
    }
    ~LineWaitBreaker() {
        if (!armed_)
            return;
        // Stopped with the signal held back, and a signal still on its way taken off the thread, so
        // that none lands in a later call of the program.
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal_);
        pthread_sigmask(SIG_BLOCK, &only, nullptr);
        timer_delete(timer_);
        const timespec none{0, 0};
        while (sigtimedwait(&only, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    LineWaitBreaker(const LineWaitBreaker&) = delete;
    LineWaitBreaker& operator=(const LineWaitBreaker&) = delete;

    bool armed() const { return armed_; }

private:
    int signal_;
    bool armed_ = false;
    timer_t timer_{};
    sigset_t saved_{};
};

// Waits until every byte written has left the port, until the deadline; false when they had not by
// then, or the port cannot say.
bool drainUntil(int fd, Clock::time_point deadline) {
    // The kernel's own queue, watched in short steps.
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0)
            return false;
        if (queued <= 0)
            break;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(2)));
    }
    // The last bytes, in the UART or the USB adapter, which only tcdrain can wait for: a wait without
    // end when flow control holds them back, so it is broken off every step and given up at the
    // deadline.
    const LineWaitBreaker breaker;
    if (!breaker.armed()) {
        qCDebug(lcSerial) << "handle" << fd << "cannot wait for the UART's last bytes without a bound";
        return true;
    }
    for (;;) {
        if (currentLineWaits().drain(fd) == 0)
            return true;
        if (errno != EINTR || Clock::now() >= deadline)
            return false;
    }
}

// The port opened, held, and whether the terminal's exclusive mode is this program's to give up.
struct OpenedExclusively {
    OpenedPort port;
    bool exclusiveModeSet = false;
};

OpenedExclusively openExclusively(const std::string& devicePath) {
    if (devicePath.empty())
        return {{kInvalidPortHandle, ENOENT}};
    // Non-blocking so that a port whose carrier line is down still opens; the transfers wait with
    // poll and keep their own time-outs.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {{kInvalidPortHandle, errno}};
    int error = 0;
    int exclusive = 0;
    if (!isatty(fd))
        error = ENOTTY;
    // TIOCEXCL keeps other openers out but not root; the advisory lock, held until close, is what
    // another copy of the program running as root runs into. Both mean: another program has it.
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    // A terminal already in exclusive mode was put there by another program (only root gets in
    // then): the mode is that program's, and stays when this one closes the port. A kernel that
    // cannot tell (before Linux 3.8) reports no mode.
    else if (ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) {
        exclusive = 0;
        if (ioctl(fd, TIOCEXCL) != 0)
            error = errno;
    }
    if (error != 0) {
        ::close(fd);
        return {{kInvalidPortHandle, error}};
    }
    return {{fd, 0}, exclusive == 0};
}

class PosixSerialBackend final : public SerialBackend {
public:
    OpenedPort open(const std::string& devicePath) override {
        const OpenedExclusively opened = openExclusively(devicePath);
        if (opened.port.isOpen()) {
            const std::lock_guard<std::mutex> lock(mutex_);
            ports_[opened.port.handle] = Held{std::nullopt, opened.exclusiveModeSet};
            qCDebug(lcSerial).noquote()
                << "open" << QString::fromStdString(devicePath) << "handle" << opened.port.handle;
            if (!opened.exclusiveModeSet)
                qCDebug(lcSerial) << "handle" << opened.port.handle
                                  << "is in another program's exclusive mode, which stays";
        } else {
            qCDebug(lcSerial).noquote()
                << "open" << QString::fromStdString(devicePath)
                << "failed:" << QString::fromLocal8Bit(std::strerror(opened.port.error));
        }
        return opened.port;
    }

    bool configure(PortHandle handle) override {
        termios reported{};
        if (handle < 0 || tcgetattr(handle, &reported) != 0)
            return false;
        // The search opens every present port: a GPS receiver, a UPS or a console on one of them keeps
        // working only if its line is left as it was found.
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            Held& held = ports_[handle];
            if (!held.found)
                held.found = reported;
        }
        const termios wanted = exchangeLineSettings(reported);
        bool applied = tcsetattr(handle, TCSANOW, &wanted) == 0;
        if (!applied) {
            // A pseudo-terminal has no parity; it refuses a change that only asks for one. The rest
            // of the settings still apply.
            termios withoutParity = wanted;
            withoutParity.c_cflag &= ~static_cast<tcflag_t>(PARENB);
            applied = tcsetattr(handle, TCSANOW, &withoutParity) == 0;
        }
        // What an earlier user left queued may go out first, as long as a write's time-out; then both
        // queues are emptied, so that no stale byte of an earlier exchange is read as the reply.
        drainUntil(handle, Clock::now() + SerialTimeouts{}.writeTotalConstant);
        tcflush(handle, TCIOFLUSH);
        return applied;
    }

    std::size_t write(PortHandle handle, const std::uint8_t* bytes, std::size_t count,
                      const SerialTimeouts& timeouts) override {
        if (handle < 0)
            return 0;
        const auto deadline = Clock::now() + timeouts.writeTotal(count);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(handle, bytes + done, count - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                break;
            if (!waitFor(handle, POLLOUT, deadline))
                break;
        }
        // A line that took only part of the request in its time: the part would go out after the
        // exchange has given up, a frame cut short, so it is taken back.
        if (done < count) {
            qCDebug(lcSerial) << "handle" << handle << "took" << done << "of" << count
                              << "bytes within the write time-out; discarded";
            tcflush(handle, TCOFLUSH);
        }
        return done;
    }

    bool drain(PortHandle handle, std::chrono::milliseconds limit) override {
        if (handle < 0)
            return false;
        if (drainUntil(handle, Clock::now() + limit))
            return true;
        qCDebug(lcSerial) << "handle" << handle << "did not send its output within" << limit.count()
                          << "ms; discarded";
        tcflush(handle, TCOFLUSH);
        return false;
    }

    std::size_t read(PortHandle handle, std::uint8_t* bytes, std::size_t count,
                     const SerialTimeouts& timeouts) override {
        if (handle < 0)
            return 0;
        const auto total = Clock::now() + timeouts.readTotal(count);
        std::size_t done = 0;
        while (done < count) {
            // Before the first byte only the total time-out runs; after it, the gap between two
            // bytes may not exceed the interval either.
            const auto deadline = done == 0 ? total : std::min(total, Clock::now() + timeouts.readInterval);
            if (!waitFor(handle, POLLIN, deadline))
                break;
            const ssize_t n = ::read(handle, bytes + done, count - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
        return done;
    }

    void close(PortHandle handle) override {
        if (handle < 0)
            return;
        qCDebug(lcSerial) << "close handle" << handle;
        // Output still queued here never left within its exchange: it would reach the device after
        // the program has given up on it, and the driver's close would wait for it.
        if (int queued = 0; ioctl(handle, TIOCOUTQ, &queued) == 0 && queued > 0)
            tcflush(handle, TCOFLUSH);
        Held held;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (const auto found = ports_.find(handle); found != ports_.end()) {
                held = found->second;
                ports_.erase(found);
            }
        }
        if (held.found && tcsetattr(handle, TCSANOW, &*held.found) != 0)
            qCDebug(lcSerial).noquote()
                << "handle" << handle
                << "keeps the exchange's line settings:" << QString::fromLocal8Bit(std::strerror(errno));
        // The exclusive mode belongs to the terminal, not to this descriptor: the mode open() set is
        // given up, or the next opener is refused while anyone else still holds the terminal open; a
        // mode another program set is its own.
        if (held.exclusiveModeSet)
            ioctl(handle, TIOCNXCL);
        // Bytes that flow control holds in the UART or the adapter would keep the driver's close
        // waiting out its closing wait: broken off, the close goes on without them.
        const LineWaitBreaker breaker;
        currentLineWaits().close(handle);
    }

private:
    struct Held {
        std::optional<termios> found;  // the line settings the port had, once configured
        bool exclusiveModeSet = false; // by open(), and so given up by close()
    };
    std::mutex mutex_; // guards ports_: the calls may come from more than one thread
    std::map<PortHandle, Held> ports_;
};

SerialBackend*& currentBackend() {
    static SerialBackend* backend = nullptr;
    return backend;
}

} // namespace

SerialBackend& posixSerialBackend() {
    static PosixSerialBackend backend;
    return backend;
}

SerialBackend& serialBackend() {
    return currentBackend() ? *currentBackend() : posixSerialBackend();
}

void setSerialBackend(SerialBackend* backend) {
    currentBackend() = backend;
}

LineWaits posixLineWaits() {
    return {::tcdrain, ::close};
}

void setLineWaits(const LineWaits& waits) {
    currentLineWaits() = waits;
}

termios exchangeLineSettings(const termios& reported) {
    termios t = reported;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARODD | CSTOPB);
    t.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;
    // Raw: no line editing, no signals, no echo, no output processing, and no input translation that
    // would drop, change or mark bytes (frames carry 0x00, 0x0D, 0xFF like any other byte).
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC);
    // Software flow control would take 0x11 and 0x13 out of the replies as XON and XOFF; the frames are
    // binary, so it is off. Hardware flow control stays as the driver reported it.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return t;
}

std::string portsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/velmor-orlix-kalibr/ports";
}

std::string defaultPortDevicePath(int portNumber) {
    if (portNumber >= 1 && portNumber <= 10)
        return "/dev/ttyACM" + std::to_string(portNumber - 1);
    if (portNumber >= 11 && portNumber <= 20)
        return "/dev/ttyUSB" + std::to_string(portNumber - 11);
    if (portNumber >= 21 && portNumber <= kLastPortNumber)
        return "/dev/ttyS" + std::to_string(portNumber - 21);
    return {};
}

std::string portDevicePath(int portNumber) {
    if (portNumber < kFirstPortNumber || portNumber > kLastPortNumber)
        return {};
    // The link itself is the name to open: the system follows it, and a link to nothing fails to
    // open exactly as an absent device does.
    const std::string entry = portsFolder() + "/COM" + std::to_string(portNumber);
    struct stat info {};
    if (lstat(entry.c_str(), &info) == 0)
        return entry;
    return defaultPortDevicePath(portNumber);
}

} // namespace kalibr::platform
