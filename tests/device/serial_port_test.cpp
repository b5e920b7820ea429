// The serial layer on a real pseudo-terminal: exclusive open, queues discarded at open, 0x00 bytes
// received whole, the read time-outs the protocol's fixed-length replies rely on, a line that never
// sends its output, and the exclusive mode of another program left as it was.
#include "platform/serialport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <atomic>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace kalibr::platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The other side of a pseudo-terminal: what the tachograph would write and read.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        path = ptsname(master);
        // Keep the terminal alive between opens, as a USB serial device stays while plugged in.
        keeper = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(keeper, 0);
        // Raw from the start, as the simulator sets it.
        termios raw{};
        ASSERT_EQ(tcgetattr(keeper, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(keeper, TCSANOW, &raw), 0);
        // An earlier exchange has left its settings on the line: the next one changes only the parity.
        posixSerialBackend().close(openConfigured());
    }
    void TearDown() override {
        ::close(keeper);
        ::close(master);
    }
    void send(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::vector<std::uint8_t> receive() const {
        std::vector<std::uint8_t> bytes(512);
        const ssize_t n = ::read(master, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
    PortHandle openConfigured() const {
        SerialBackend& port = posixSerialBackend();
        const PortHandle h = port.open(path).handle;
        EXPECT_NE(h, kInvalidPortHandle);
        EXPECT_TRUE(port.configure(h)); // a pseudo-terminal ignores parity; that is no failure
        return h;
    }

    int master = -1;
    int keeper = -1;
    std::string path;
    SerialTimeouts timeouts;
};

TEST_F(Terminal, ReplyWithZeroBytesIsReceivedWhole) {
    SerialBackend& port = posixSerialBackend();
    const PortHandle h = openConfigured();
    std::vector<std::uint8_t> reply(61);
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = i % 3 == 0 ? 0x00 : static_cast<std::uint8_t>(i == 7 ? 0x0D : 0xF0 + i % 16);
    reply[10] = 0xFF;
    reply[11] = 0x11; // XON and XOFF are data here
    reply[12] = 0x13;
    send(reply);
    std::vector<std::uint8_t> got(61);
    EXPECT_EQ(port.read(h, got.data(), got.size(), timeouts), 61u);
    EXPECT_EQ(got, reply);

    const std::vector<std::uint8_t> request{0x02, 0x50, 0x00, 0xD1, 0x00, 0xDC, 0x00};
    EXPECT_EQ(port.write(h, request.data(), request.size(), timeouts), request.size());
    EXPECT_EQ(receive(), request); // no output processing either
    port.close(h);
}

TEST_F(Terminal, OpenDiscardsBytesOfAnEarlierExchange) {
    send({0x02, 0x50, 0x01, 0x38, 0x00, 0x00, 0xC4}); // a late reply to someone else's request
    SerialBackend& port = posixSerialBackend();
    const PortHandle h = openConfigured();
    std::array<std::uint8_t, 7> got{};
    EXPECT_EQ(port.read(h, got.data(), got.size(), timeouts), 0u);
    port.close(h);
}

TEST_F(Terminal, ReadWithoutAnswerWaitsTheTotalTimeOutAndReturnsNothing) {
    SerialBackend& port = posixSerialBackend();
    const PortHandle h = openConfigured();
    std::array<std::uint8_t, 9> got{};
    const auto start = Clock::now();
    EXPECT_EQ(port.read(h, got.data(), got.size(), timeouts), 0u);
    EXPECT_GE(Clock::now() - start, timeouts.readTotal(9)); // 15 ms x 9 + 15 ms: the whole wait
    port.close(h);
}

TEST_F(Terminal, ReadEndsAtAGapBetweenBytes) {
    SerialBackend& port = posixSerialBackend();
    const PortHandle h = openConfigured();
    std::thread device([this] {
        send({0x02, 0x50, 0x03});
        std::this_thread::sleep_for(300ms); // far beyond the 15 ms between two bytes
        send({0xD1, 0x00, 0x01});
    });
    std::array<std::uint8_t, 9> got{};
    EXPECT_EQ(port.read(h, got.data(), got.size(), timeouts), 3u);
    device.join();
    port.close(h);
}

TEST_F(Terminal, OpenIsExclusiveUntilClosed) {
    SerialBackend& port = posixSerialBackend();
    const PortHandle first = port.open(path).handle;
    ASSERT_NE(first, kInvalidPortHandle);
    const OpenedPort refused = port.open(path); // refused even to root: the lock
    EXPECT_EQ(refused.handle, kInvalidPortHandle);
    EXPECT_EQ(refused.error, EBUSY);
    port.close(first);
    const PortHandle again = port.open(path).handle;
    EXPECT_NE(again, kInvalidPortHandle);
    port.close(again);
    port.close(kInvalidPortHandle); // harmless
}

TEST_F(Terminal, PortHeldByAnotherProcessIsRefused) {
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty())
        GTEST_SKIP() << "flock(1) is not installed";
    QProcess holder;
    // flock(1) holds the lock until its command ends; the command ends when its input does.
    holder.start(flock, {QStringLiteral("--close"), QString::fromStdString(path), QStringLiteral("-c"),
                         QStringLiteral("echo held; read line")});
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    const OpenedPort refused = posixSerialBackend().open(path);
    EXPECT_EQ(refused.handle, kInvalidPortHandle);
    EXPECT_EQ(refused.error, EBUSY); // held: not an absent port
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(5000));
    const PortHandle h = posixSerialBackend().open(path).handle;
    EXPECT_NE(h, kInvalidPortHandle);
    posixSerialBackend().close(h);
}

// A wait in the kernel as the line's own waits are on a USB adapter whose flow control holds the
// output back (CTS low): it ends only when a signal breaks it off, or after a minute, which counts as
// never. A pseudo-terminal has no such wait: its output leaves at once.
std::atomic<int> drainCalls{0}, closeCalls{0}, brokenOff{0}, ranOut{0};

int waitForAMinute() {
    const timespec minute{60, 0};
    if (ppoll(nullptr, 0, &minute, nullptr) < 0 && errno == EINTR) {
        ++brokenOff;
        return -1; // errno EINTR, as tcdrain() and close() give it
    }
    ++ranOut;
    errno = EIO;
    return -1;
}

class LineThatNeverEmpties {
public:
    LineThatNeverEmpties() {
        setLineWaits({[](int) {
                          ++drainCalls;
                          return waitForAMinute();
                      },
                      [](int fd) {
                          // The driver's closing wait, broken off or not, then the descriptor goes.
                          ++closeCalls;
                          const int waited = waitForAMinute();
                          ::close(fd);
                          return waited;
                      }});
    }
    ~LineThatNeverEmpties() { setLineWaits(posixLineWaits()); }
    LineThatNeverEmpties(const LineThatNeverEmpties&) = delete;
    LineThatNeverEmpties& operator=(const LineThatNeverEmpties&) = delete;
};

// The drain ends at its limit with false, and the close does not wait out the driver's closing wait:
// the port is free again at once. (That what was queued is discarded does not show here: a
// pseudo-terminal hands its output to the other side at the write.)
TEST_F(Terminal, ALineThatNeverSendsItsOutputIsGivenUpAtTheLimitAndClosedWithoutWaiting) {
    SerialBackend& port = posixSerialBackend();
    const PortHandle h = openConfigured();
    const LineThatNeverEmpties line;
    const std::vector<std::uint8_t> request{0x02, 0x50, 0x00, 0xD1, 0x00, 0xDC, 0x00};
    ASSERT_EQ(port.write(h, request.data(), request.size(), timeouts), request.size());
    EXPECT_FALSE(port.drain(h, timeouts.writeTotal(request.size())));
    EXPECT_GE(drainCalls, 1);
    EXPECT_EQ(brokenOff, drainCalls) << "every wait broken off, none left to run";

    port.close(h);
    EXPECT_EQ(closeCalls, 1);
    EXPECT_EQ(ranOut, 0) << "the close broken off too";
    const PortHandle again = port.open(path).handle; // neither lock nor descriptor outlived the close
    EXPECT_NE(again, kInvalidPortHandle);
    port.close(again);
}

// Another program has the terminal in exclusive mode (only root opens it then): that mode outlives
// the exchange; the mode the serial layer set itself is given up at its close.
TEST_F(Terminal, CloseGivesUpOnlyTheExclusiveModeItSetItself) {
    const auto exclusiveMode = [this] {
        int mode = -1;
        EXPECT_EQ(ioctl(keeper, TIOCGEXCL, &mode), 0);
        return mode != 0;
    };
    SerialBackend& port = posixSerialBackend();
    for (const bool anotherProgramsMode : {false, true}) {
        SCOPED_TRACE(anotherProgramsMode ? "mode set by another program" : "no mode before the open");
        ASSERT_EQ(ioctl(keeper, anotherProgramsMode ? TIOCEXCL : TIOCNXCL), 0);
        const OpenedPort opened = port.open(path);
        if (anotherProgramsMode && geteuid() != 0) {
            EXPECT_EQ(opened.error, EBUSY) << "the mode keeps every user but root out";
            continue;
        }
        ASSERT_TRUE(opened.isOpen());
        EXPECT_TRUE(exclusiveMode());
        EXPECT_TRUE(port.configure(opened.handle));
        port.close(opened.handle);
        EXPECT_EQ(exclusiveMode(), anotherProgramsMode);
    }
    ioctl(keeper, TIOCNXCL);
}

} // namespace
