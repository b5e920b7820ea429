// orlix-tachograph-sim: a tachograph on a pseudo-terminal, for trying the program without one and
// for the tests. It links the terminal into the ports folder as COM<n>, answers the five commands of
// the tachograph's serial protocol, logs every request it receives, and removes its link on exit.

#include "platform/brokenpipe.h"
#include "platform/serialport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iconv.h>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Simulates the tachograph on a pseudo-terminal. main parses Options, builds a Tachograph holding
// the identity and GSM settings bytes, opens the terminal pair, links its slave side into the
// ports folder and runs one ppoll loop on the master side. Received bytes collect in a buffer
// until the line has been quiet for 5 ms. processRequests then cuts them into frames, logs each
// through Log and asks Tachograph::answer for a reply, which the chosen Mode may withhold, cut or
// replace. Replies wait in a deque until due, every 200 ms the loop clears an exclusive mode left
// by a dead holder, and on a signal the loop ends and the link is removed if it still points at
// this terminal.
const char* const kHelp = R"(Usage: orlix-tachograph-sim [options]

A simulated VELMOR ORLIX tachograph on a pseudo-terminal. It links the terminal as
COM<n> in the program's ports folder, so the program's device search finds it like
a tachograph on a USB serial port, and answers until it gets SIGTERM or SIGINT
(Ctrl+C). On exit it removes its link.

A program killed while it held the port (kill -9, a crash) cannot give up the
terminal's exclusive mode; the simulator clears such a leftover within a second,
once no program holds the port's lock, so the port is usable again without a
restart. A program that is alive keeps the port to itself.

Options:
  --com N|auto        the port to appear as, 1 to 42 (default: auto, the lowest
                      number with no entry in the ports folder and no device in
                      the default table)
  --ports-dir DIR     the ports folder (default: $XDG_CONFIG_HOME/velmor-orlix-kalibr/ports,
                      or ~/.config/velmor-orlix-kalibr/ports); created when missing
  --number TEXT       tachograph number, 8 characters (default: 13000042)
  --fbu TEXT          the number in the FBU register's format, 16 characters
                      (default: 0013000042RUS)
  --skzi-head TEXT    first part of the SKZI block number, 16 characters (default: NKM-799B)
  --skzi-tail TEXT    second part of the SKZI block number, 16 characters (default: 00012345)
  --identity-hex HEX  the 56 identity bytes (reply bytes 5 to 60) verbatim, overriding the
                      four texts above; missing bytes are 00
  --gsm-hex HEX       the 72 GSM settings bytes (GSM read reply bytes 5 to 76) verbatim, in
                      place of the settings below, until a GSM write; missing bytes are 00
  --mode MODE         normal (default), or a fault:
                        silent      reads every request and answers none
                        refuse      answers the calibration and GSM writes with status 01
                        garbage     answers every request with bytes that do not start 02 50
                        probe-only  answers the probe and nothing else
                        late        answers every request --late-ms after it arrived
                        truncated   answers every request with its first two bytes, 02 50, only
                        identity-cut     answers all but the identity, whose reply stops after 21 bytes
                        identity-babble  answers all but the identity, to which it sends 70 bytes of
                                         'U' (0x55), as a device that talks without a frame
                        echo        no tachograph: returns every byte it receives as it arrives, as a
                                    loopback plug or a modem in command mode does, and answers nothing
  --late-ms MS        the delay of --mode late (default: 1500)
  --log FILE          append one line per received request to FILE
  --exit-with-parent  exit when the process that started the simulator ends
  --help              this text

Texts are given in UTF-8 and sent in Windows-1251, padded with 00 bytes (00 bytes
show as no character). The GSM read returns the settings of the last GSM write;
before any write: server 192.168.100.10, port 7755, connection string
"internet","","", transfer interval 4 (40 s), storage interval 1 (5 s).

When the link is in place the simulator prints one line on standard output:
  COM<n> <pseudo-terminal path>

Log format: one line per request, written when the request is complete:
  <command> <bytes>
<command> is probe, identity, write, gsm_read, gsm_write, unknown (a frame with another
command byte), bad-checksum (a frame whose checksum is wrong: not answered) or noise
(bytes before a frame start); <bytes> is every byte received for the request, frame
and any bytes right behind it (the probe and identity requests carry one 00), as
upper-case hexadecimal pairs without spaces. For write and gsm_write the block is
the frame's payload: bytes 5 to 221, or 5 to 108.
)";

// The field offsets follow from these sizes: address at 0, port at 15, connection at 20, the two
// intervals at 70 and 71. The Tachograph constructor writes at exactly these offsets.
constexpr std::size_t kGsmFieldsSize = 72; // address 15, port 5, connection 50, two intervals

// Most faults are applied in Tachograph::answer after the normal reply is built. Late is applied
// by the caller as a delay, and Echo also acts in the main loop, which writes each read back.
enum class Mode {
    Normal,
    Silent,
    Refuse,
    Garbage,
    ProbeOnly,
    Late,
    Truncated,
    IdentityCut,
    IdentityBabble,
    Echo
};

// An empty com means auto. portsDir stays empty only until parseOptions fills in the default
// folder.
struct Options {
    std::optional<int> com;
    std::string portsDir;
    std::string number = "13000042";
    std::string fbu = "0013000042RUS";
    std::string skziHead = "NKM-799B";
    std::string skziTail = "00012345";
    std::optional<Bytes> identityHex;
    std::optional<Bytes> gsmHex;
    Mode mode = Mode::Normal;
    int lateMs = 1500;
    std::string logPath;
    bool exitWithParent = false;
};

// Written only by onSignal and read by the main loop's condition, which is why it is a volatile
// sig_atomic_t.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}

// Every setup error ends the process with status 2, before the main loop starts.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "orlix-tachograph-sim: %s\n", message.c_str());
    std::exit(2);
}

// Transliteration lets a character with no Windows-1251 form be approximated instead of failing
// the conversion. The output buffer is twice the input plus 4, and the unused tail is cut off
// afterwards: "NKM-799B" gets a 20-byte buffer, and 12 bytes are removed.
Bytes toCp1251(const std::string& utf8) {
    iconv_t cd = iconv_open("CP1251//TRANSLIT", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        fail("no UTF-8 to CP1251 converter");
    // A local copy, because iconv wants a non-const char pointer to advance through the input.
    std::string in = utf8;
    Bytes out(in.size() * 2 + 4);
    char* inp = in.data();
    char* outp = reinterpret_cast<char*>(out.data());
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1))
        fail("cannot write \"" + utf8 + "\" in Windows-1251");
    out.resize(out.size() - outLeft);
    return out;
}

// Whitespace anywhere is dropped first, so "02 50" and "0250" give the same two bytes. An odd
// digit count fails, and so does a pair with a non-hex digit: in "0G", strtol stops at G and end
// does not reach the terminator. Empty text gives no bytes.
std::optional<Bytes> parseHex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            digits += c;
    if (digits.size() % 2 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0')
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Two upper-case digits per byte and no separators, for example {0x02, 0x50} gives "0250", the
// form the log promises.
std::string toHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 0x0F];
    }
    return s;
}

bool entryExists(const std::string& path) {
    struct stat st {};
    // lstat rather than stat, so a dangling link still counts as an entry and its number is not
    // reused.
    return lstat(path.c_str(), &st) == 0;
}

// Each prefix ending before a slash is created in turn, then the whole path. The leading slash is
// skipped because i > 0. For "/a/b", "/a" is made and then "/a/b", and EEXIST is ignored, so
// folders already present are fine.
void makeDirs(const std::string& path) {
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
                fail("cannot create " + partial + ": " + std::strerror(errno));
        }
    }
}

// Options are read left to right, so a later one overwrites an earlier one. --help prints and
// exits at once, even if options after it are wrong.
Options parseOptions(int argc, char** argv) {
    Options o;
    // Moves i onto the value so the loop does not read the value as an option, and exits when the
    // option is last.
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            fail(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (a == "--com") {
            const std::string v = value(i);
            if (v != "auto") {
                char* end = nullptr;
                const long n = std::strtol(v.c_str(), &end, 10);
                // The end check rejects "3x". An empty value parses as 0 and fails the range
                // check.
                if (*end != '\0' || n < 1 || n > 42)
                    fail("--com takes 1 to 42 or auto");
                o.com = static_cast<int>(n);
            }
        } else if (a == "--ports-dir") {
            o.portsDir = value(i);
        } else if (a == "--number") {
            o.number = value(i);
        } else if (a == "--fbu") {
            o.fbu = value(i);
        } else if (a == "--skzi-head") {
            o.skziHead = value(i);
        } else if (a == "--skzi-tail") {
            o.skziTail = value(i);
        } else if (a == "--identity-hex") {
            o.identityHex = parseHex(value(i));
            // Fewer than 56 bytes are allowed; the constructor pads the rest with 00.
            if (!o.identityHex || o.identityHex->size() > 56)
                fail("--identity-hex takes at most 56 hexadecimal byte pairs");
        } else if (a == "--gsm-hex") {
            o.gsmHex = parseHex(value(i));
            if (!o.gsmHex || o.gsmHex->size() > kGsmFieldsSize)
                fail("--gsm-hex takes at most 72 hexadecimal byte pairs");
        } else if (a == "--mode") {
            const std::string m = value(i);
            if (m == "normal")
                o.mode = Mode::Normal;
            else if (m == "silent")
                o.mode = Mode::Silent;
            else if (m == "refuse")
                o.mode = Mode::Refuse;
            else if (m == "garbage")
                o.mode = Mode::Garbage;
            else if (m == "probe-only")
                o.mode = Mode::ProbeOnly;
            else if (m == "late")
                o.mode = Mode::Late;
            else if (m == "truncated")
                o.mode = Mode::Truncated;
            else if (m == "identity-cut")
                o.mode = Mode::IdentityCut;
            else if (m == "identity-babble")
                o.mode = Mode::IdentityBabble;
            else if (m == "echo")
                o.mode = Mode::Echo;
            else
                fail("unknown --mode " + m);
        } else if (a == "--late-ms") {
            // No check: text that is not a number gives 0, so late replies go out with no delay.
            o.lateMs = std::atoi(value(i).c_str());
        } else if (a == "--log") {
            o.logPath = value(i);
        } else if (a == "--exit-with-parent") {
            o.exitWithParent = true;
        } else {
            fail("unknown option " + a + " (see --help)");
        }
    }
    // Filled after the loop, so --ports-dir wins wherever it appears.
    if (o.portsDir.empty())
        o.portsDir = kalibr::platform::portsFolder();
    return o;
}

// ---- the tachograph ----

constexpr std::uint8_t kStart = 0x02, kMarker = 0x50;
constexpr std::uint8_t kProbe = 0xD1, kIdentity = 0xBA, kWrite = 0x38, kGsmRead = 0xB9, kGsmWrite = 0x39;
// The GSM read reply payload: the 72 settings bytes, then FF filler.
constexpr std::size_t kGsmReplyPayload = 114;

// The one's complement of the byte sum modulo 256. The probe reply 02 50 03 D1 00 01 00 06 sums to
// 301, which is 0x2D modulo 256, so its checksum is 0xD2.
std::uint8_t checksum(const Bytes& bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return static_cast<std::uint8_t>(~sum);
}

// A frame is 5 header bytes, the payload and a checksum. Byte 4 stays 00, and the length byte
// holds the payload size as one byte. The identity reply's 56 bytes give 62 bytes and the GSM
// read's 114 give 120. The zeroed last slot is dropped before summing so that the checksum covers
// exactly the bytes before it.
Bytes frame(std::uint8_t command, const Bytes& payload) {
    Bytes f(5 + payload.size() + 1, 0x00);
    f[0] = kStart;
    f[1] = kMarker;
    f[2] = static_cast<std::uint8_t>(payload.size());
    f[3] = command;
    std::copy(payload.begin(), payload.end(), f.begin() + 5);
    f.pop_back();
    f.push_back(checksum(f));
    return f;
}

// At most size bytes are copied. Longer text is cut, and shorter text leaves the zeros already
// there as padding: "0013000042RUS" fills 13 of the FBU field's 16 bytes.
void putField(Bytes& out, std::size_t offset, std::size_t size, const Bytes& text) {
    std::copy_n(text.begin(), std::min(size, text.size()), out.begin() + static_cast<long>(offset));
}

// Keeps the identity bytes and the current GSM settings. Only an accepted GSM write changes the
// settings, so a GSM read returns the last such write.
class Tachograph {
public:
    // The identity layout is number at 0, FBU at 8, SKZI tail at 24 and SKZI head at 40; the tail
    // comes before the head. parseOptions caps identityHex at 56 bytes, so the copy fits the
    // zeroed buffer.
    explicit Tachograph(const Options& o) : mode_(o.mode) {
        identity_.assign(56, 0x00);
        if (o.identityHex) {
            std::copy(o.identityHex->begin(), o.identityHex->end(), identity_.begin());
        } else {
            putField(identity_, 0, 8, toCp1251(o.number));
            putField(identity_, 8, 16, toCp1251(o.fbu));
            putField(identity_, 24, 16, toCp1251(o.skziTail));
            putField(identity_, 40, 16, toCp1251(o.skziHead));
        }
        gsm_.assign(kGsmFieldsSize, 0x00);
        putField(gsm_, 0, 15, toCp1251("192.168.100.10"));
        putField(gsm_, 15, 5, toCp1251("7755"));
        putField(gsm_, 20, 50, toCp1251("\"internet\",\"\",\"\""));
        gsm_[70] = 4;
        gsm_[71] = 1;
        // The defaults are wiped rather than merged, so bytes beyond the given hex are 00.
        if (o.gsmHex) {
            std::fill(gsm_.begin(), gsm_.end(), std::uint8_t{0x00});
            std::copy(o.gsmHex->begin(), o.gsmHex->end(), gsm_.begin());
        }
    }

    // The reply to a complete, well-formed request; nothing when the tachograph stays quiet.
    std::optional<Bytes> answer(std::uint8_t command, const Bytes& payload) {
        std::optional<Bytes> reply;
        // Only Refuse sets a failure status. That status is what keeps a refused GSM write from
        // changing the stored settings.
        const std::uint8_t status = mode_ == Mode::Refuse ? 0x01 : 0x00;
        switch (command) {
        case kProbe:
            reply = frame(kProbe, {0x01, 0x00, 0x06});
            break;
        case kIdentity:
            reply = frame(kIdentity, identity_);
            break;
        case kWrite:
            reply = frame(kWrite, {status});
            break;
        case kGsmWrite:
            // The store happens before the mode filter below, so silent, probe-only and the other
            // faults still take the write. A payload shorter than 72 bytes is answered but not
            // stored.
            if (status == 0x00 && payload.size() >= kGsmFieldsSize)
                gsm_.assign(payload.begin(), payload.begin() + kGsmFieldsSize);
            reply = frame(kGsmWrite, {status});
            break;
        case kGsmRead: {
            Bytes data(kGsmReplyPayload, 0xFF);
            std::copy(gsm_.begin(), gsm_.end(), data.begin());
            reply = frame(kGsmRead, data);
            break;
        }
        default:
            // An unknown command is never answered, whatever the mode, garbage included.
            return std::nullopt;
        }
        switch (mode_) {
        case Mode::Silent:
        case Mode::Echo: // the bytes went back as they came
            return std::nullopt;
        case Mode::ProbeOnly:
            return command == kProbe ? reply : std::nullopt;
        case Mode::Truncated:
            // Keeps only the first two bytes, 02 50.
            reply->resize(2);
            return reply;
        case Mode::IdentityCut:
            if (command == kIdentity)
                reply->resize(21);
            return reply;
        case Mode::IdentityBabble:
            if (command == kIdentity)
                reply = Bytes(70, 0x55);
            return reply;
        case Mode::Garbage:
            // The length is kept but every byte is replaced. Byte 0 becomes A5 and byte 1 becomes
            // 80 (0xA5 ^ 37), so the reply never starts 02 50.
            for (std::size_t i = 0; i < reply->size(); ++i)
                (*reply)[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 37));
            return reply;
        default:
            return reply;
        }
    }

private:
    Mode mode_;
    Bytes identity_;
    Bytes gsm_;
};

// Gives the log's command names; any other byte is logged as unknown.
const char* commandName(std::uint8_t command) {
    switch (command) {
    case kProbe:
        return "probe";
    case kIdentity:
        return "identity";
    case kWrite:
        return "write";
    case kGsmRead:
        return "gsm_read";
    case kGsmWrite:
        return "gsm_write";
    default:
        return "unknown";
    }
}

class Log {
public:
    // With no path the log stays closed and line does nothing. O_APPEND puts each write at the end
    // of the file even if other writers share it.
    explicit Log(const std::string& path) {
        if (!path.empty()) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd_ < 0)
                fail("cannot open the log " + path + ": " + std::strerror(errno));
        }
    }
    ~Log() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // One write per line, so that a reader never sees half a line.
    void line(const std::string& kind, const Bytes& bytes) {
        if (fd_ < 0)
            return;
        const std::string text = kind + " " + toHex(bytes) + "\n";
        // The result is ignored, so a failed write loses its line without any notice.
        [[maybe_unused]] const ssize_t n = ::write(fd_, text.data(), text.size());
    }

private:
    int fd_ = -1;
};

// The program holds the port with an advisory lock and the terminal's exclusive mode, and gives up
// both when it closes it. A program killed mid-exchange (kill -9, a crash) cannot give up the mode: the
// kernel drops the lock with the descriptor, but the mode belongs to the terminal, which lives on
// because the simulator keeps it open, and every later open by a user other than root fails with
// EBUSY. Exclusive mode while nobody holds the lock is such a leftover, and is cleared. The lock is
// taken for the look, so that no program can take the port between the look and the clearing; one
// that holds it keeps its mode, so two programs never hold the port at once.
void clearLeftoverExclusiveMode(int slave) {
    // A failed query or a terminal that is not in exclusive mode needs nothing.
    int exclusive = 0;
    if (ioctl(slave, TIOCGEXCL, &exclusive) != 0 || exclusive == 0)
        return;
    // A non-blocking lock keeps the loop from stalling. If the lock is refused, a live program
    // holds the port and keeps its mode.
    if (flock(slave, LOCK_EX | LOCK_NB) != 0)
        return; // a live holder
    ioctl(slave, TIOCNXCL);
    // Released right after clearing, so the next program can take the lock itself.
    flock(slave, LOCK_UN);
}

// A reply and when it may be sent. Every reply gets the same delay, so due times never decrease
// along the deque, and the main loop only ever needs to look at its front.
struct Pending {
    Clock::time_point due;
    Bytes bytes;
};

} // namespace

int main(int argc, char** argv) {
    // Parsing runs first, so a bad option exits before any terminal or link exists.
    kalibr::platform::ignoreBrokenPipe();
    const Options options = parseOptions(argc, argv);
    if (options.exitWithParent) {
        // The kernel sends SIGTERM when the parent ends. If the parent already ended before this
        // call, the process has been handed to init, so it exits at once.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            return 0;
    }

    // Signals are blocked except while waiting, so none is lost between a check and the wait.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGHUP);
    // The previous mask is saved in waiting. ppoll installs it only for the wait, so a signal
    // arriving between the gStop check and the wait is delivered during the wait, not lost.
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    // With sa_flags zero there is no SA_RESTART, so a signal makes ppoll return EINTR and the loop
    // sees gStop.
    struct sigaction action {};
    action.sa_handler = onSignal;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);

    // Built before the terminal is opened, so a text that cannot be converted exits before
    // anything is linked.
    Tachograph tachograph(options);
    Log log(options.logPath);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    const std::string slavePath = ptsname(master);
    // Non-blocking reads, so one read after ppoll never waits for more bytes.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Holding the terminal's other side open keeps it alive between the program's exchanges (it
    // opens and closes the port for every request), and raw from the start: nothing is echoed.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        fail("cannot open " + slavePath + ": " + std::strerror(errno));
    termios raw{};
    tcgetattr(slave, &raw);
    // cfmakeraw turns off echo and line editing, so bytes pass unchanged in both directions. It is
    // set before the link appears.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    makeDirs(options.portsDir);
    // Auto takes the lowest number free both in the ports folder and in the default device table.
    int com = options.com.value_or(0);
    if (!options.com) {
        for (int n = 1; n <= 42 && com == 0; ++n)
            if (!entryExists(options.portsDir + "/COM" + std::to_string(n)) &&
                !entryExists(kalibr::platform::defaultPortDevicePath(n)))
                com = n;
        if (com == 0)
            fail("no free port number in " + options.portsDir);
    }
    const std::string link = options.portsDir + "/COM" + std::to_string(com);
    // Fails if the entry exists, for example when --com names a taken port.
    if (symlink(slavePath.c_str(), link.c_str()) != 0)
        fail("cannot link " + link + ": " + std::strerror(errno));
    // Printed only after the link exists, and flushed because standard output may be a pipe that
    // would otherwise hold the line.
    std::printf("COM%d %s\n", com, slavePath.c_str());
    std::fflush(stdout);

    Bytes received;
    Clock::time_point lastByte{};
    std::deque<Pending> pending;
    // A request is complete once its frame is in and the line has been quiet this long: the bytes
    // right behind a frame (the probe's 00) belong to it.
    constexpr auto quiet = 5ms;
    // Bytes still buffered 500 ms after the last byte are logged as noise and dropped, so a stray
    // start byte cannot hold up later requests.
    constexpr auto abandonPartial = 500ms;
    // How often the port is looked at for a holder that is gone: it is usable again within a second.
    constexpr auto holderCheck = 200ms;
    auto nextHolderCheck = Clock::now();

    // Runs only after the line has gone quiet, and loops until the buffer holds no complete frame.
    auto processRequests = [&] {
        while (!received.empty()) {
            // Bytes before the first 02 are logged as noise and dropped.
            auto start = std::find(received.begin(), received.end(), kStart);
            if (start != received.begin()) {
                log.line("noise", Bytes(received.begin(), start));
                received.erase(received.begin(), start);
                continue;
            }
            // The length byte is at index 2, and the frame needs 6 bytes plus that length: a
            // length of 3 needs 9 bytes.
            if (received.size() < 5 || received.size() < 6u + received[2])
                return; // the rest of the frame is still on its way
            const std::size_t frameSize = 6u + received[2];
            // The request runs on past the frame up to the next 02, so trailing bytes such as the
            // probe's 00 are logged with it and then dropped.
            auto end = std::find(received.begin() + static_cast<long>(frameSize), received.end(), kStart);
            const Bytes request(received.begin(), end);
            received.erase(received.begin(), end);

            const Bytes frameBytes(request.begin(), request.begin() + static_cast<long>(frameSize));
            const std::uint8_t command = frameBytes[3];
            // A wrong marker is logged as bad-checksum too, and neither case is answered.
            if (request[1] != kMarker ||
                checksum(Bytes(frameBytes.begin(), frameBytes.end() - 1)) != frameBytes.back()) {
                log.line("bad-checksum", request);
                continue;
            }
            log.line(commandName(command), request);
            const Bytes payload(frameBytes.begin() + 5, frameBytes.end() - 1);
            if (auto reply = tachograph.answer(command, payload)) {
                const auto delay =
                    options.mode == Mode::Late ? std::chrono::milliseconds(options.lateMs) : 0ms;
                pending.push_back({Clock::now() + delay, std::move(*reply)});
            }
        }
    };

    while (!gStop) {
        const auto now = Clock::now();
        // The holder check runs on its own schedule, whether or not bytes arrive.
        if (now >= nextHolderCheck) {
            clearLeftoverExclusiveMode(slave);
            nextHolderCheck = now + holderCheck;
        }
        // Wait for bytes, for the line to go quiet, for a late answer to fall due, or for the next look
        // at the port's holder.
        Clock::time_point wake = nextHolderCheck;
        if (!received.empty())
            wake = std::min(wake, lastByte + quiet);
        if (!pending.empty())
            wake = std::min(wake, pending.front().due);
        // Clamped at zero, so an overdue deadline makes ppoll return at once. For 1.2 s left, the
        // timespec is {1, 200000000}.
        const auto left = std::max(Clock::duration::zero(), wake - now);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p{master, POLLIN, 0};
        const int ready = ppoll(&p, 1, &timeout, &waiting);
        // Any error other than a signal ends the loop but still reaches the link removal below.
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (p.revents & POLLIN)) {
            std::uint8_t buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                // Echo writes back before parsing. The bytes are still logged, but answer gives no
                // reply in this mode.
                if (options.mode == Mode::Echo) {
                    [[maybe_unused]] const ssize_t back =
                        ::write(master, buffer, static_cast<std::size_t>(n));
                }
                received.insert(received.end(), buffer, buffer + n);
                lastByte = Clock::now();
            }
        }
        const auto after = Clock::now();
        // Requests are cut only once 5 ms have passed since the last byte.
        if (!received.empty() && after - lastByte >= quiet) {
            processRequests();
            if (!received.empty() && after - lastByte >= abandonPartial) {
                log.line("noise", received);
                received.clear();
            }
        }
        // Due replies go out in arrival order.
        while (!pending.empty() && pending.front().due <= after) {
            const Bytes& reply = pending.front().bytes;
            [[maybe_unused]] const ssize_t n = ::write(master, reply.data(), reply.size());
            pending.pop_front();
        }
    }

    // Remove the link only if it is still ours.
    char target[4096];
    // readlink does not add a terminator, so len bounds the text.
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    // A link that now points elsewhere belongs to someone else and is kept.
    if (len > 0 && std::string(target, static_cast<std::size_t>(len)) == slavePath)
        unlink(link.c_str());
    ::close(slave);
    ::close(master);
    return 0;
}
