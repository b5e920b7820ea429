#pragma once
// The device link: the one port, the one frame buffer and the one block area through which the
// window talks to the tachograph, one request and one reply at a time.
//
// How a window handler runs an exchange
// -------------------------------------
// The window owns one DeviceLink, `deviceLink` (app/tform1.h). No port stays open between
// exchanges, and since Delay keeps the window handling its events, a second device operation must
// not start while one is between its open and its close. Every device handler therefore starts with
// the window's busy guard, which disables the device buttons and the port list for its lifetime and
// refuses to start while another operation holds it:
//
//     void TForm1::Write_GSM_ButtonClick() {
//         const DeviceOperation operation(*this);   // app/tform1.h
//         if (!operation)
//             return;                               // another exchange is running: do nothing
//         if (!ValidateGsmIntervals())
//             return;
//         deviceLink.OpenDevicePort(deviceLink.SelectedPortIndex); // failure already reported;
//                                                                   // the exchange goes on, reads 0s
//         PackGsmBlock();                            // fills deviceLink.BlockArea
//         deviceLink.BuildRequestFrame("GSM_write"); // frame + checksum in deviceLink.FrameBuffer
//         deviceLink.ExchangeFrame(device::GsmWriteRequestBytes, device::GsmWriteWait,
//                                  device::WriteReplyBytes);
//         deviceLink.Delay(device::GsmWriteSettleWait);
//         ReportWriteResult();                       // judges deviceLink.FrameBuffer, shows the box
//         deviceLink.ClosePort();
//     }
//
// The calibration write is the same with kind "write", device::CalibrationWriteRequestBytes and
// device::CalibrationWriteWait (no settle wait; its inputs are checked and its block packed before
// the port is opened). The GSM read uses kind "GSM_read", device::GsmReadRequestBytes,
// device::GsmReadWait and device::GsmReadReplyBytes; when !device::IsDeviceReply(deviceLink.FrameBuffer)
// it shows platform::showMessage(this, device::ExchangeFailedText(), core::AttentionCaption()),
// then reads the fields from FrameBuffer byte 5 on either way, and closes the port.
//
// The guard closes a port that is still open when the handler ends, also when an error thrown by a
// conversion ends it early; the explicit ClosePort keeps the close where the exchange ends.
//
// ExchangeFrame is the write / zero / Delay / read sequence every block exchange shares: it writes
// the first bytes of FrameBuffer, zeroes the whole buffer so that bytes the device did not send read
// as 0x00, waits, and reads the reply into FrameBuffer. WritePort, ReadPort and Delay are there for
// exchanges of another shape (the probe and identity of the device search).
//
// Pure protocol pieces (frame layout, byte counts, waits, reply judgements, identity decoding) live
// in frames.h; the serial port itself in platform/serialport.h. Tests run the whole road against a
// simulated tachograph on a pseudo-terminal: tools/orlix-tachograph-sim, and the fixture
// tests/support/tachographsim.h (kalibr::test::PortsFolder + TachographSim; the simulator's log
// shows every request byte for byte, e.g. sim.requests("gsm_write")[0].payload()).

#include "device/frames.h"
#include "platform/serialport.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace kalibr::device {

class DeviceLink {
public:
    // Shows a message to the technician: the window installs one that opens a message box, so this
    // library needs no widgets.
    using Notifier = std::function<void(const QString& text, const QString& caption)>;

    explicit DeviceLink(Notifier notifier = {}) : notifier_(std::move(notifier)) {}
    ~DeviceLink(); // a port still open (the window closed mid-exchange) is closed
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    void setNotifier(Notifier notifier) { notifier_ = std::move(notifier); }

    // The port of every device operation: 0 for COM1 to 41 for COM42.
    std::int32_t SelectedPortIndex = 0;
    // The port of the exchange in progress; platform::InvalidPortHandle between exchanges and after
    // a failed open.
    platform::PortHandle PortHandle = platform::InvalidPortHandle;
    TFrameBuffer FrameBuffer{};
    TBlockArea BlockArea{};
    // The device search's own areas: the probe reply and the identity reply.
    std::array<std::uint8_t, ProbeReplyBytes> ProbeBuffer{};
    TIdentityArea IdentityArea{};

    platform::SerialTimeouts Timeouts;

    // Opens port index (0..41) exclusively and configures it (9600 8E1 raw, both queues discarded).
    // On failure shows "Ошибка открытия порта" and returns false; PortHandle is then invalid and the
    // transfers move nothing.
    bool OpenDevicePort(int index);
    // Only the exclusive open, no configuration and no message: how the search tells a present
    // port from an absent one.
    bool OpenPortQuietly(int index);
    // Closes PortHandle; harmless when it is invalid.
    void ClosePort();

    // One write / one read; the counts moved are returned but the protocol judges replies by content.
    std::size_t WritePort(const std::uint8_t* bytes, std::size_t count);
    std::size_t ReadPort(std::uint8_t* bytes, std::size_t count);

    // Waits on the monotonic clock while the application keeps handling its events.
    static void Delay(std::chrono::milliseconds duration);
    static void Delay(int milliseconds) { Delay(std::chrono::milliseconds(milliseconds)); }

    // BuildRequestFrame(FrameBuffer, BlockArea, kind).
    void BuildRequestFrame(std::string_view kind);

    // Writes FrameBuffer[0, bytesToWrite), zeroes FrameBuffer, waits, reads bytesToRead into it.
    // Returns the number of bytes that arrived, also kept in ReplyLength.
    std::size_t ExchangeFrame(std::size_t bytesToWrite, std::chrono::milliseconds wait,
                              std::size_t bytesToRead);

    // How many bytes of the last ExchangeFrame's reply really arrived: the zeroed rest of FrameBuffer
    // is no answer, and a reply is judged only on what the tachograph sent.
    std::size_t ReplyLength = 0;
    std::span<const std::uint8_t> Reply() const { return {FrameBuffer.data(), ReplyLength}; }

private:
    void notify(const QString& text, const QString& caption) const;
    Notifier notifier_;
};

// The port index chosen by the port list's selected entry: "COM 7" gives 6, "COM 42" gives 41. Any
// entry that is not 5 or 6 characters long ("Найти устр-во", or the empty text of no selection)
// keeps current.
std::int32_t SelectPortFromList(const QString& entryText, std::int32_t current);

// "COM 5": the list entry of port index 4.
QString PortListEntry(int index);

} // namespace kalibr::device
