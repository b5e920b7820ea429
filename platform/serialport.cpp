#include "serialport.h"

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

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

OpenedPort openExclusively(const std::string& devicePath) {
    if (devicePath.empty())
        return {kInvalidPortHandle, ENOENT};
    // Non-blocking so that a port whose carrier line is down still opens; the transfers wait with
    // poll and keep their own time-outs.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {kInvalidPortHandle, errno};
    int error = 0;
    if (!isatty(fd))
        error = ENOTTY;
    // TIOCEXCL keeps other openers out but not root; the advisory lock, held until close, is what
    // another copy of the program running as root runs into. Both mean: another program has it.
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (ioctl(fd, TIOCEXCL) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return {kInvalidPortHandle, error};
    }
    return {fd, 0};
}

class PosixSerialBackend final : public SerialBackend {
public:
    OpenedPort open(const std::string& devicePath) override {
        const OpenedPort opened = openExclusively(devicePath);
        if (opened.isOpen())
            qCDebug(lcSerial).noquote()
                << "open" << QString::fromStdString(devicePath) << "handle" << opened.handle;
        else
            qCDebug(lcSerial).noquote() << "open" << QString::fromStdString(devicePath)
                                        << "failed:" << QString::fromLocal8Bit(std::strerror(opened.error));
        return opened;
    }

    bool configure(PortHandle handle) override {
        termios reported{};
        if (handle < 0 || tcgetattr(handle, &reported) != 0)
            return false;
        // The search opens every present port: a GPS receiver, a UPS or a console on one of them keeps
        // working only if its line is left as it was found.
        found_.try_emplace(handle, reported);
        const termios wanted = exchangeLineSettings(reported);
        bool applied = tcsetattr(handle, TCSANOW, &wanted) == 0;
        if (!applied) {
            // A pseudo-terminal has no parity; it refuses a change that only asks for one. The rest
            // of the settings still apply.
            termios withoutParity = wanted;
            withoutParity.c_cflag &= ~static_cast<tcflag_t>(PARENB);
            applied = tcsetattr(handle, TCSANOW, &withoutParity) == 0;
        }
        tcdrain(handle);
        tcflush(handle, TCIOFLUSH); // no stale byte of an earlier exchange is read as the reply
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
        return done;
    }

    bool drain(PortHandle handle, std::chrono::milliseconds limit) override {
        if (handle < 0)
            return false;
        // tcdrain alone could wait for ever on a line whose flow control holds the output back, so
        // the output queue is watched up to the limit first; tcdrain then waits only for the last
        // bytes in the UART itself.
        const auto deadline = Clock::now() + limit;
        for (;;) {
            int queued = 0;
            if (ioctl(handle, TIOCOUTQ, &queued) != 0)
                return false;
            if (queued <= 0)
                break;
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(2)));
        }
        while (tcdrain(handle) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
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
        if (const auto found = found_.find(handle); found != found_.end()) {
            if (tcsetattr(handle, TCSANOW, &found->second) != 0)
                qCDebug(lcSerial).noquote()
                    << "handle" << handle
                    << "keeps the exchange's line settings:" << QString::fromLocal8Bit(std::strerror(errno));
            found_.erase(found);
        }
        // The exclusive mode belongs to the terminal, not to this descriptor: give it up, or the
        // next opener is refused while anyone else still holds the terminal open.
        ioctl(handle, TIOCNXCL);
        ::close(handle);
    }

private:
    std::map<PortHandle, termios> found_; // the line settings each configured port had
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
