// The serial layer on a real pseudo-terminal: exclusive open, queues discarded at open, 0x00 bytes
// received whole, and the read time-outs the protocol's fixed-length replies rely on.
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

#include <fcntl.h>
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

} // namespace
