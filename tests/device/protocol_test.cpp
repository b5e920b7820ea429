// The tachograph protocol's bytes, the port list's entries and the names of the ports: pure
// functions, checked byte for byte.
#include "core/errors.h"
#include "core/textcodec.h"
#include "device/frames.h"
#include "device/search.h"
#include "device/session.h"
#include "platform/serialport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>

#include <termios.h>

using namespace kalibr;
using namespace kalibr::device;
using namespace std::chrono_literals;

namespace {

// Turns bytes into uppercase hex with no separators, so each frame can be compared with one tabled
// string such as "025000D100DC00".
QByteArray hex(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex()
        .toUpper();
}

// Adds the bytes as unsigned and keeps the low 8 bits, i.e. the sum modulo 256: 0xFE and 0x03 give
// 0x01. The block requests are expected to sum to 0xFF this way.
std::uint8_t sum8(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Byte i holds 0x80 + i cut to 8 bits, so neighbouring positions always differ and a shifted or
// misplaced copy shows. From index 128 on the values wrap back to 0x00, 0x01 and so on.
TBlockArea numberedBlock() {
    TBlockArea block{};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(0x80 + i);
    return block;
}

// These three kinds carry no data, so the numbered block passed in must not show up in their
// frames.
TEST(RequestFrames, RequestsWithoutDataAreTheTabledBytes) {
    struct Case {
        RequestKind kind;
        const char* written; // the bytes of the frame the request writes
        std::chrono::milliseconds wait;
        std::size_t read;
    };
    // Each row gives the bytes written, the wait before reading and the reply length the request
    // expects.
    const Case cases[] = {
        {RequestKind::Probe, "025000D100DC00", 400ms, 9},
        {RequestKind::Identity, "025000BA00F300", 400ms, 61},
        {RequestKind::GsmRead, "025000B900F4", 200ms, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(requestSpec(c.kind).name.data());
        TFrameBuffer frame;
        frame.fill(0xEE);
        BuildRequestFrame(frame, numberedBlock(), c.kind);
        EXPECT_EQ(hex(std::span(frame).first(requestSpec(c.kind).bytesWritten)), c.written);
        // Starting at byte 6 suits all three rows: GsmRead writes 6 bytes, and the seventh written
        // byte of Probe and Identity is itself 00.
        EXPECT_TRUE(std::all_of(frame.begin() + 6, frame.end(), [](auto b) { return b == 0; }));
        EXPECT_EQ(requestSpec(c.kind).wait, c.wait);
        EXPECT_EQ(requestSpec(c.kind).bytesRead, c.read);
    }
}

// A block frame is a 5-byte header, then length - 6 bytes of the block, then one last byte that
// brings the 8-bit sum of the frame to 0xFF. For the calibration write that is 5 + 217 + 1 = 223.
TEST(RequestFrames, BlockRequestsCarryTheBlockAndSumToFF) {
    const TBlockArea block = numberedBlock();
    struct Case {
        RequestKind kind;
        std::size_t length;
        const char* header;
    };
    for (const Case c : {Case{RequestKind::CalibrationWrite, 223, "0250D93800"},
                         Case{RequestKind::GsmWrite, 110, "0250683900"}}) {
        SCOPED_TRACE(requestSpec(c.kind).name.data());
        TFrameBuffer frame;
        frame.fill(0xEE);
        BuildRequestFrame(frame, block, c.kind);
        EXPECT_EQ(requestSpec(c.kind).bytesWritten, c.length);
        EXPECT_EQ(requestSpec(c.kind).wait, 200ms);
        EXPECT_EQ(requestSpec(c.kind).bytesRead, 7u);
        EXPECT_EQ(hex(std::span(frame).first(5)), c.header);
        // The payload is compared with the start of the block, copied in order from frame byte 5
        // on. The casts give the signed offsets that iterator arithmetic takes.
        EXPECT_TRUE(
            std::equal(block.begin(), block.begin() + static_cast<long>(c.length - 6), frame.begin() + 5));
        EXPECT_EQ(sum8(std::span(frame).first(c.length)), 0xFF);
        // Past the frame's length, the 0xEE fill must be gone.
        EXPECT_TRUE(std::all_of(frame.begin() + static_cast<long>(c.length), frame.end(),
                                [](auto b) { return b == 0; }));
    }
}

// Only a reply of exactly 61 bytes that starts 02 50 counts. The rest of `whole` stays zero, so
// its body plays no part in the check.
TEST(Replies, IdentityIsReadOnlyWhenItStartsRightAndCameWhole) {
    std::array<std::uint8_t, 61> whole{};
    whole[0] = 0x02;
    whole[1] = 0x50;
    // The right length but the wrong first bytes: a line that only babbles.
    std::array<std::uint8_t, 61> babble;
    babble.fill(0x55);
    EXPECT_TRUE(isIdentityReplyValid(whole));
    EXPECT_FALSE(isIdentityReplyValid(std::span(whole).first(60))); // one byte short
    EXPECT_FALSE(isIdentityReplyValid(std::span(whole).first(21))); // cut off
    EXPECT_FALSE(isIdentityReplyValid(std::span(whole).first(0)));  // nothing came
    EXPECT_FALSE(isIdentityReplyValid(babble));                     // not a frame
}

// Only byte 0 (0x02) and byte 5 (0x00) decide the result. The rows change one of them at a time,
// or byte 1 alone.
TEST(Replies, WriteResultIsJudgedByBytesZeroAndFive) {
    struct Case {
        std::array<std::uint8_t, 7> reply;
        WriteResult expected;
    };
    const Case cases[] = {
        {{0x02, 0x50, 0x11, 0x22, 0x33, 0x00, 0x44}, WriteResult::Accepted},
        {{0x02, 0x00, 0x01, 0x38, 0x00, 0x00, 0x00}, WriteResult::Accepted}, // byte 1 plays no part
        {{0x02, 0x50, 0x01, 0x38, 0x00, 0x01, 0xC3}, WriteResult::Failed},
        {{0x03, 0x50, 0x01, 0x38, 0x00, 0x00, 0xC3}, WriteResult::Failed},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, WriteResult::Failed}, // no answer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.reply).toStdString());
        EXPECT_EQ(judgeWriteReply(c.reply), c.expected);
    }
    EXPECT_EQ(writeResultMessage(WriteResult::Accepted), QStringLiteral("Данные успешно записаны"));
    EXPECT_EQ(writeResultMessage(WriteResult::Failed),
              QStringLiteral("Произошла ошибка, повторите попытку."));
}

TEST(Replies, ADeviceReplyStartsWith0250) {
    // Aggregate initialisation zeroes every byte after the first two, so only the 02 50 start is
    // tested.
    EXPECT_TRUE(isDeviceReply(std::array<std::uint8_t, 9>{0x02, 0x50}));
    EXPECT_FALSE(isDeviceReply(std::array<std::uint8_t, 9>{0x02, 0x51}));
    EXPECT_FALSE(isDeviceReply(std::array<std::uint8_t, 9>{}));
}

// Builds a 61-byte identity reply that starts 02 50 and has each field copied in at its offset
// constant. An empty QByteArray copies nothing and leaves those bytes zero.
TIdentityArea identityReply(const QByteArray& number, const QByteArray& fbu, const QByteArray& tail,
                            const QByteArray& head) {
    TIdentityArea reply{};
    reply[0] = 0x02;
    reply[1] = 0x50;
    auto put = [&](std::size_t at, const QByteArray& bytes) {
        std::copy(bytes.begin(), bytes.end(), reply.begin() + at);
    };
    put(kIdentityNumberOffset, number);
    put(kIdentityFbuOffset, fbu);
    put(kSkziNumberTailOffset, tail);
    put(kSkziNumberHeadOffset, head);
    return reply;
}

// The reply holds Windows-1251 bytes, so the Cyrillic fields go in through toCp1251. The number
// label is the number, two spaces and the FBU text; the SKZI label is head, '-', tail.
TEST(Identity, LabelsShowTheFieldsInWindows1251) {
    const auto identity =
        decodeDeviceIdentity(identityReply("13000042", core::toCp1251(QStringLiteral("РФ 0013000042")),
                                           "00012345", core::toCp1251(QStringLiteral("НКМ-740K"))));
    EXPECT_EQ(tachographNumberText(identity), QStringLiteral("13000042  В формате ФБУ: РФ 0013000042"));
    EXPECT_EQ(skziNumberText(identity), QStringLiteral("НКМ-740K-00012345"));
}

// A zero byte ends nothing: it is dropped and decoding goes on with the next byte.
TEST(Identity, ZeroBytesGiveNoCharacterAndWhatFollowsStillCounts) {
    // The number followed by 16 zero bytes: nothing behind the words.
    auto identity = decodeDeviceIdentity(identityReply("12345678", QByteArray(16, '\0'), {}, {}));
    EXPECT_EQ(tachographNumberText(identity), QStringLiteral("12345678  В формате ФБУ: "));
    // With head and tail both empty, only the joining '-' is left.
    EXPECT_EQ(skziNumberText(identity), QStringLiteral("-"));

    // "12\0\05678" gives "125678", "\0AB\0CD" gives "ABCD", and a tail of fifteen zeros and "9"
    // gives "9". The explicit lengths keep the embedded zeros, which a C string would end at.
    identity = decodeDeviceIdentity(identityReply(QByteArray("12\0\0"
                                                             "5678",
                                                             8),
                                                  QByteArray("\0AB\0CD", 6),
                                                  QByteArray("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                                             "9",
                                                             16),
                                                  {}));
    EXPECT_EQ(identity.tachographNumber, QStringLiteral("125678"));
    EXPECT_EQ(identity.fbuText, QStringLiteral("ABCD"));
    EXPECT_EQ(identity.skziNumberTail, QStringLiteral("9"));

    // An all-zero area gives an empty number and an empty FBU text, so only the spaces and the
    // words remain.
    EXPECT_EQ(tachographNumberText(decodeDeviceIdentity(TIdentityArea{})),
              QStringLiteral("  В формате ФБУ: "));
}

// SkziListNumber maps a label to a list number through a table of patterns, matched character for
// character.
TEST(Identity, SkziListNumberFollowsThePatternTable) {
    struct Case {
        const char* label;
        std::optional<const char*> number;
    };
    // When several patterns match, the one latest in the table wins, whatever their order in the
    // label. Lower case, a changed digit and a Cyrillic letter that looks Latin all find nothing.
    const Case cases[] = {
        {"NKM-740-0001", "1"},        {"NKM-799-0001", "2"},
        {"NKM-740K-0001", "3"}, // "-740-" does not match "-740K-"
        {"NKM 799A-0001", "4"},       {"799B", "5"},
        {"X-799-Y 799B", "5"}, // several match: the last of the table wins
        {"799A 799B -740-", "5"},     {"NKM-740k-0001", std::nullopt}, // exact characters
        {"NKM-7400-1", std::nullopt}, {"-", std::nullopt},
        {"НКМ-799А-1", std::nullopt}, // a Cyrillic А is not the Latin A
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto number = SkziListNumber(QString::fromUtf8(c.label));
        // Asserted first so that *number is read only when both sides have a value.
        ASSERT_EQ(number.has_value(), c.number.has_value());
        if (number) {
            EXPECT_EQ(*number, QString::fromLatin1(*c.number));
        }
    }
}

// SelectPortFromList reads "COM n" as the zero-based index n - 1: "COM 42" gives 41. Any other
// text, empty or blank included, gives back the current index passed in (9 here) unchanged.
TEST(PortList, EntryTextChoosesThePort) {
    struct Case {
        QString entry;
        std::int32_t expected;
    };
    const Case cases[] = {
        {QStringLiteral("COM 7"), 6},
        {QStringLiteral("COM 1"), 0},
        {QStringLiteral("COM 42"), 41},
        {QStringLiteral("COM 12"), 11},
        {QStringLiteral("Найти устр-во"), 9}, // kept
        {QString(), 9},                       // no selection: kept
        {QStringLiteral("       "), 9},       // the text of a search that found nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        EXPECT_EQ(SelectPortFromList(c.entry, 9), c.expected);
    }
    // portListEntry goes the other way, from index to text: 4 gives "COM 5".
    EXPECT_EQ(portListEntry(4), QStringLiteral("COM 5"));
    EXPECT_EQ(portListEntry(11), QStringLiteral("COM 12"));
}

// The starting settings mix flags the exchange must drop (software flow control, cooking, echo,
// blocking reads) with flags it must keep (CRTSCTS, HUPCL, INPCK, VSTART). The checks below sort
// each one.
TEST(LineSettings, ExchangeIs9600EightEvenOneRawWithHardwareFlowControlAsReported) {
    termios reported{};
    reported.c_iflag = ICRNL | IXON | IXOFF | IGNBRK | PARMRK | ISTRIP | INPCK;
    reported.c_oflag = OPOST | ONLCR;
    reported.c_cflag = CS7 | PARODD | CSTOPB | CRTSCTS | HUPCL;
    reported.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    // VMIN 1 and VTIME 5 would make a read wait for bytes; both must come out as zero.
    reported.c_cc[VMIN] = 1;
    reported.c_cc[VTIME] = 5;
    reported.c_cc[VSTART] = 0x11;

    const termios t = platform::exchangeLineSettings(reported);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & PARODD);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CREAD);
    // hardware flow control and the other line settings as the driver reported them
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_cflag & HUPCL);
    EXPECT_TRUE(t.c_iflag & INPCK);
    // VSTART is kept even though IXON is cleared: it only matters while software flow control is
    // on.
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    // but no XON/XOFF: those are bytes of the binary frames
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY));
    // raw: 0x00, 0x0D, 0xFF and break characters arrive as they are, and reads never block
    EXPECT_FALSE(t.c_iflag & (ICRNL | IGNBRK | PARMRK | ISTRIP));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    // With VMIN and VTIME both 0, a non-canonical read returns at once with whatever has arrived,
    // even nothing.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

// The ports folder lies under XDG_CONFIG_HOME. Without a link there, COM 1–10 map to ttyACM0–9,
// 11–20 to ttyUSB0–9 and 21–42 to ttyS0–21, so COM 15 is ttyUSB4. Any number outside 1–42 gives an
// empty path.
TEST(PortNames, DefaultTableAndTheLinksOfThePortsFolder) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const std::string folder = config.path().toStdString() + "/velmor-orlix-kalibr/ports";
    EXPECT_EQ(platform::portsFolder(), folder);

    const std::pair<int, const char*> table[] = {
        {1, "/dev/ttyACM0"},
        {10, "/dev/ttyACM9"},
        {11, "/dev/ttyUSB0"},
        {20, "/dev/ttyUSB9"},
        {21, "/dev/ttyS0"},
        {42, "/dev/ttyS21"},
        {0, ""},
        {43, ""},
    };
    for (const auto& [com, path] : table)
        EXPECT_EQ(platform::portDevicePath(com), path) << "COM" << com;

    QDir().mkpath(QString::fromStdString(folder));
    QFile::link(QStringLiteral("/dev/null"), QString::fromStdString(folder + "/COM3"));
    QFile::link(config.path() + QStringLiteral("/gone"), QString::fromStdString(folder + "/COM4"));
    EXPECT_EQ(platform::portDevicePath(3), folder + "/COM3");
    EXPECT_EQ(platform::portDevicePath(4), folder + "/COM4"); // a link to nothing: an absent port
    EXPECT_EQ(platform::portDevicePath(5), "/dev/ttyACM4");

    // /dev/null exists but is no terminal; the dangling link is no port at all. Both are absent ports.
    for (const auto& [com, error] : {std::pair{3, ENOTTY}, std::pair{4, ENOENT}}) {
        const platform::OpenedPort opened =
            platform::posixSerialBackend().open(platform::portDevicePath(com));
        EXPECT_EQ(opened.handle, platform::kInvalidPortHandle);
        EXPECT_EQ(opened.error, error);
        EXPECT_EQ(classifyOpenError(opened.error), PortProblem::Absent);
    }

    qunsetenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset, the folder falls back to $HOME/.config.
    qputenv("HOME", "/home/technician");
    EXPECT_EQ(platform::portsFolder(), "/home/technician/.config/velmor-orlix-kalibr/ports");
}

} // namespace

namespace {

// Records what the session asks of the port; opens succeed or fail as told.
class RecordingPort : public platform::SerialBackend {
public:
    // Installs itself as the serial backend for its lifetime and removes itself on destruction, so
    // each test owns one and the session code under test talks to it alone.
    RecordingPort() { platform::setSerialBackend(this); }
    ~RecordingPort() override { platform::setSerialBackend(nullptr); }
    platform::OpenedPort open(const std::string& path) override {
        calls.push_back("open " + path);
        // Handle 7 when the open succeeds, which is why the expected calls read "configure 7",
        // "write 7 …"; otherwise an invalid handle with ENOENT.
        return opens ? platform::OpenedPort{7, 0}
                     : platform::OpenedPort{platform::kInvalidPortHandle, ENOENT};
    }
    bool configure(platform::PortHandle h) override {
        calls.push_back("configure " + std::to_string(h));
        // The expected call lists show the session writing after this refusal.
        return false; // a line that refuses its settings is used all the same
    }
    std::size_t write(platform::PortHandle h, const std::uint8_t*, std::size_t count,
                      const platform::SerialTimeouts&) override {
        calls.push_back("write " + std::to_string(h) + " " + std::to_string(count));
        // Returns min(count, taken): SIZE_MAX takes a whole request, 100 takes part of one.
        return h < 0 ? 0 : std::min(count, taken);
    }
    bool drain(platform::PortHandle h, std::chrono::milliseconds limit) override {
        calls.push_back("drain " + std::to_string(h) + " within " + std::to_string(limit.count()) + " ms");
        // As a UART sends the queued bytes: the call returns when they have left.
        std::this_thread::sleep_for(lineTime);
        drained = std::chrono::steady_clock::now();
        return leaves;
    }
    std::size_t read(platform::PortHandle h, std::uint8_t*, std::size_t count,
                     const platform::SerialTimeouts& t) override {
        calls.push_back("read " + std::to_string(h) + " " + std::to_string(count) + " within " +
                        std::to_string(t.readTotal(count).count()) + " ms");
        readStarted = std::chrono::steady_clock::now();
        // Never returns a byte, so every exchange through this port ends without a reply and
        // fails.
        return 0;
    }
    void close(platform::PortHandle h) override { calls.push_back("close " + std::to_string(h)); }

    bool opens = true;
    std::size_t taken = SIZE_MAX; // bytes the line takes of a write
    bool leaves = true;           // whether what it took leaves within the drain's limit
    std::chrono::milliseconds lineTime{0};
    std::vector<std::string> calls;
    std::chrono::steady_clock::time_point drained, readStarted;
};

// readGsm(4) uses COM 5, since port indexes are zero-based. The empty config folder leaves no
// link, so the default table's path is expected.
TEST(SessionSteps, ExchangeOpensTheSelectedPortAndSendsNothingWithoutIt) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const std::string com5 = platform::defaultPortDevicePath(5);
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "port opens" : "port absent");
        RecordingPort port;
        port.opens = opens;
        const GsmReadResult result = readGsm(4);
        EXPECT_FALSE(result.passed);
        EXPECT_EQ(result.port.devicePath, QString::fromStdString(com5));
        EXPECT_EQ(result.port.problem, opens ? PortProblem::None : PortProblem::Absent);

        std::vector<std::string> expected{"open " + com5};
        // An absent port gets only the open: nothing is written and nothing closed. An open one
        // gets configure, the 6-byte GsmRead frame, a drain, a 120-byte read and a close.
        if (opens)
            expected.insert(expected.end(), {"configure 7", "write 7 6", "drain 7 within 105 ms",
                                             "read 7 120 within 1815 ms", "close 7"});
        EXPECT_EQ(port.calls, expected);
        // An absent port is reported as it always was, without a reason.
        EXPECT_EQ(portOpenErrorMessage(result.port), QStringLiteral("Ошибка открытия порта"));
    }
}

// A 255 ms drain is longer than the 200 ms reply wait. If the wait ran from the write, it would be
// over before the request had left.
TEST(SessionSteps, TheReplyWaitStartsWhenTheRequestHasLeftThePort) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    RecordingPort port;
    // A 223-byte request at 9600 baud, 11 bits a byte: about 255 ms on the line, more than the wait.
    port.lineTime = 255ms;
    // Index 0 is COM 1. The all-zero block makes a full 223-byte write.
    const ExchangeResult result = writeCalibration(0, TCalibrationBlock{});
    const std::string com1 = platform::defaultPortDevicePath(1);
    EXPECT_EQ(port.calls,
              (std::vector<std::string>{"open " + com1, "configure 7", "write 7 223",
                                        "drain 7 within 3360 ms", "read 7 7 within 120 ms", "close 7"}));
    // The whole 200 ms wait lies between the last byte's leaving and the read.
    EXPECT_GE(port.readStarted - port.drained, kCalibrationWriteWait);
    // The read returns nothing, so the write cannot pass.
    EXPECT_FALSE(result.passed);
}

// A request the line does not take whole, or does not send within the write time-out, is the port's
// fault: no reply is waited for or read, and the write's report says why before the failure.
TEST(SessionSteps, ARequestThatDoesNotLeaveThePortIsItsFaultAndNoReplyIsWaitedFor) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const std::string com3 = platform::defaultPortDevicePath(3);
    const QString fault =
        QStringLiteral("Запрос не ушёл в тахограф: порт COM 3 (%1) не передал его за отведённое время. "
                       "Передачу задерживает адаптер или кабель (например, аппаратное управление потоком "
                       "при неактивной линии CTS): проверьте подключение.")
            .arg(QString::fromStdString(com3));
    const QString failed = QStringLiteral("Произошла ошибка, повторите попытку.");
    struct Case {
        const char* what;
        std::size_t taken;
        bool leaves;
        std::vector<std::string> calls;
        QStringList report;
    };
    // Only the first case gets to the read. A write taken in part or not at all goes straight to
    // close without a drain, and a drain that reports failure skips the read, yet the port is
    // still closed in every case.
    const Case cases[] = {
        {"taken and sent",
         SIZE_MAX,
         true,
         {"open " + com3, "configure 7", "write 7 223", "drain 7 within 3360 ms", "read 7 7 within 120 ms",
          "close 7"},
         {failed}},
        {"part taken", 100, true, {"open " + com3, "configure 7", "write 7 223", "close 7"}, {fault, failed}},
        {"none taken", 0, true, {"open " + com3, "configure 7", "write 7 223", "close 7"}, {fault, failed}},
        {"taken, never sent",
         SIZE_MAX,
         false,
         {"open " + com3, "configure 7", "write 7 223", "drain 7 within 3360 ms", "close 7"},
         {fault, failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPort port;
        port.taken = c.taken;
        port.leaves = c.leaves;
        const ExchangeResult result = writeCalibration(2, TCalibrationBlock{});
        EXPECT_EQ(port.calls, c.calls);
        // A case counts as the port's fault exactly when its report carries the fault text before
        // the failure.
        EXPECT_EQ(result.fault, c.report.size() > 1 ? PortFault::RequestHeldBack : PortFault::None);
        // No case gets a reply: the last three never read, and the first reads nothing.
        EXPECT_TRUE(result.reply.isEmpty());
        EXPECT_EQ(writeReportTexts(result), c.report);
    }
}

// classifyOpenError sorts errno values: 0 is no problem; ENOENT, ENODEV, ENXIO and ENOTTY are an
// absent port; EACCES and EPERM are permission; EBUSY is busy. Anything else, EIO here, is Other.
TEST(SessionSteps, OpenErrorsAreAbsentOrRefused) {
    const std::pair<int, PortProblem> table[] = {
        {0, PortProblem::None},           {ENOENT, PortProblem::Absent}, {ENODEV, PortProblem::Absent},
        {ENXIO, PortProblem::Absent},     {ENOTTY, PortProblem::Absent}, {EACCES, PortProblem::Permission},
        {EPERM, PortProblem::Permission}, {EBUSY, PortProblem::Busy},    {EIO, PortProblem::Other},
    };
    for (const auto& [error, problem] : table)
        EXPECT_EQ(classifyOpenError(error), problem) << std::strerror(error);
}

} // namespace
