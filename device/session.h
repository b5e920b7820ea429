#pragma once
// The tachograph session: one port held for one exchange, and the five operations over it. Each
// operation opens the port that its index names, writes one request, waits, reads the reply, closes
// the port (and its lock) and returns what happened; it shows nothing. The operations layer turns the
// results into what the technician is told. They block for the length of the exchange: the window
// runs them on a worker thread.
//
// A stop asked for (platform/stop.h) before an operation has opened its port leaves the port alone
// and sends nothing; an exchange whose request is on its way is always finished, reply included, so
// that no frame is cut off and a write the tachograph took is known to have been taken.
//
// Every request and reply is logged as hex on the "kalibr.device" category at debug level, every
// open and close on "kalibr.serial" (both off unless --log or QT_LOGGING_RULES switches them on).

#include "device/calibration_block.h"
#include "device/frames.h"
#include "device/gsm_block.h"
#include "platform/serialport.h"
#include "platform/stop.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <span>

namespace kalibr::device {

// The wait between a request and its reply, on the monotonic clock. It is a plain sleep of the calling
// thread: the window's own thread never waits here, its device work runs on a worker thread.
void Delay(std::chrono::milliseconds duration);

// Why a port could not be opened. An absent port (no such device, a link to nothing, a device that is
// no terminal) is the ordinary case of the search; the others are a port that is there but refused.
enum class PortProblem {
    None,       // opened
    Absent,     // ENOENT, ENODEV, ENXIO, ENOTTY and the like
    Permission, // EACCES, EPERM: the user may not use the port (not in the dialout group)
    Busy,       // EBUSY: another program holds the port or its lock
    Other,      // any other errno: the port is there but would not open
};

PortProblem classifyOpenError(int error);

// The port of one operation: which one, behind which device, and whether it opened.
struct PortStatus {
    int portIndex = 0;  // 0 for COM1 to 41 for COM42
    QString devicePath; // what was opened: a ports-folder entry or a /dev node
    int error = 0;      // errno of a failed open; 0 when it opened
    PortProblem problem = PortProblem::None;

    bool opened() const { return problem == PortProblem::None; }
    bool refused() const { return problem != PortProblem::None && problem != PortProblem::Absent; }
    QString errorText() const; // the system's text for error, empty when it opened
};

// What went wrong on a port that opened, in the middle of its exchange.
enum class PortFault {
    None,
    // The request did not leave the port whole within its write time-out: a USB adapter whose
    // hardware flow control holds the line (CTS low), a device that takes nothing. What was queued is
    // discarded and no reply is waited for.
    RequestHeldBack,
};

// What one exchange did. A port that did not open sends and reads nothing.
struct ExchangeResult {
    RequestKind kind = RequestKind::Probe;
    PortStatus port;
    PortFault fault = PortFault::None;
    QByteArray sent;     // the bytes written
    QByteArray reply;    // the bytes that arrived, no more
    bool passed = false; // the reply judged good for its kind
    // A stop was asked for before the port was opened: nothing was opened or sent.
    bool stopped = false;

    std::span<const std::uint8_t> replyBytes() const {
        return {reinterpret_cast<const std::uint8_t*>(reply.constData()),
                static_cast<std::size_t>(reply.size())};
    }
    std::span<const std::uint8_t> sentBytes() const {
        return {reinterpret_cast<const std::uint8_t*>(sent.constData()),
                static_cast<std::size_t>(sent.size())};
    }
};

struct IdentityResult : ExchangeResult {
    std::optional<TDeviceIdentity> identity; // only when the reply passed
};

struct GsmReadResult : ExchangeResult {
    std::optional<GsmFields> fields; // only when the reply passed
};

// One port held for one exchange: opened exclusively and configured by the constructor, closed by the
// destructor or by close(), whichever comes first.
class Session {
public:
    explicit Session(int portIndex);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const PortStatus& port() const { return port_; }

    // Builds the request of that kind (the block area gives a write's payload), writes its bytes,
    // waits until they have left the port, waits, reads the reply's bytes. Judges nothing. On a port
    // that did not open it does nothing; on one that did not send the request whole within its write
    // time-out it reads nothing and says so in the result's fault.
    ExchangeResult exchange(RequestKind kind, const TBlockArea& block = {});

    void close();

private:
    PortStatus port_;
    platform::PortHandle handle_ = platform::kInvalidPortHandle;
    platform::SerialTimeouts timeouts_;
};

// Is a tachograph on this port? Passed when the reply starts 02 50 and is not the probe echoed back.
ExchangeResult probe(int portIndex, const platform::StopToken& stop = {});
// The tachograph's number and its SKZI block's number; passed when the whole reply came.
IdentityResult readIdentity(int portIndex, const platform::StopToken& stop = {});
// The calibration presets; passed when the tachograph accepted them.
ExchangeResult writeCalibration(int portIndex, const TCalibrationBlock& block,
                                const platform::StopToken& stop = {});
// The GSM settings; passed when the reply reaches the last field.
GsmReadResult readGsm(int portIndex, const platform::StopToken& stop = {});
// The GSM settings block, framed from a zeroed block area; passed when accepted. The port is
// closed as soon as the reply is read; the tachograph's settle wait follows before the return (cut
// short by a stop: the write itself is done by then).
ExchangeResult writeGsm(int portIndex, const TGsmBlock& block, const platform::StopToken& stop = {});

// The bytes of a request (reply false) or a reply as the program shows them, in the log and in the
// command line's --json: the GSM connection string masked as the journal masks it
// ("internet","***","***"), padded with 0x00 to its field's width; every other byte as it went or came.
// masked, when given, tells whether anything was.
QByteArray bytesForShowing(RequestKind kind, bool reply, QByteArray bytes, bool* masked = nullptr);

// How a port that is not there is told. The window, whose port comes from its search or is COM1, says
// "Ошибка открытия порта" alone, as it always has; the command line, whose port the technician named,
// says which port it was and the system's reason, in the lines a refused port gets.
enum class AbsentPort { Unnamed, Named };

// "Ошибка открытия порта", and for a port that is there but refused, which one, why and what to do; for
// an absent port, which one and why when asked to.
QString portOpenErrorMessage(const PortStatus& port, AbsentPort absent = AbsentPort::Unnamed);

// Why the exchange's request did not reach the tachograph, naming the port and what to check; empty
// when the port had no fault.
QString portFaultMessage(const ExchangeResult& result);

// What the technician is told of a write, in order: why the port did not open, if it did not, or why
// it did not send the request, then "Данные успешно записаны" or "Произошла ошибка, повторите
// попытку." for the judged reply. Judged only on the bytes that arrived: a reply cut off before its
// status byte is no acceptance.
QStringList writeReportTexts(const ExchangeResult& result, AbsentPort absent = AbsentPort::Unnamed);

// One line per refused port ("COM 4 (/dev/ttyUSB3): ..."), then what to do about each kind of
// refusal; empty when none was refused.
QString refusedPortsText(std::span<const PortStatus> ports);

} // namespace kalibr::device
