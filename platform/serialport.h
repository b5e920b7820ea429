#pragma once
// The serial port of one exchange with the tachograph, on POSIX termios.
//
// The link opens a port for a single request and reply and closes it again, so this layer is small:
// open exclusively, configure 9600 8E1 raw, write, wait until the bytes have left, read with the link's
// time-outs, put the line's settings back as they were found, close. Every call
// goes through a SerialBackend; the POSIX one talks to real tty devices, and a test may put its own
// in place (setSerialBackend) to see what the link asks of the port or to make a step fail.
//
// No call waits without a bound, not even on a line whose flow control holds the output back for ever
// (a USB adapter with hardware flow control and CTS held low): the waits loop in short steps until
// their deadline.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// Only the name: <termios.h> brings many short macros that have no business in the window's code.
struct termios;

namespace kalibr::platform {

using PortHandle = int;
inline constexpr PortHandle kInvalidPortHandle = -1;

// The outcome of an open: the handle, or kInvalidPortHandle and the errno that says why. A port held
// through the advisory lock or in exclusive mode by another program reports EBUSY, a device that is
// there but no terminal ENOTTY.
struct OpenedPort {
    PortHandle handle = kInvalidPortHandle;
    int error = 0;
    bool isOpen() const { return handle != kInvalidPortHandle; }
};

// The ports are named COM1 to COM42, as the technician knows them.
inline constexpr int kFirstPortNumber = 1;
inline constexpr int kLastPortNumber = 42;

// Time-outs of a port, as the tachograph protocol expects them: a read ends when more than
// readInterval passes between two bytes, or readTotalPerByte * count + readTotalConstant after the
// call; a write gets writeTotalPerByte * count + writeTotalConstant.
struct SerialTimeouts {
    std::chrono::milliseconds readInterval{15};
    std::chrono::milliseconds readTotalPerByte{15};
    std::chrono::milliseconds readTotalConstant{15};
    std::chrono::milliseconds writeTotalPerByte{15};
    std::chrono::milliseconds writeTotalConstant{15};

    std::chrono::milliseconds readTotal(std::size_t count) const {
        return readTotalPerByte * static_cast<long>(count) + readTotalConstant;
    }
    std::chrono::milliseconds writeTotal(std::size_t count) const {
        return writeTotalPerByte * static_cast<long>(count) + writeTotalConstant;
    }
};

class SerialBackend {
public:
    virtual ~SerialBackend() = default;
    // Opens the device read/write, exclusively, without making it the controlling terminal. No
    // handle, with the reason, when the device is absent, refused, busy or not a terminal.
    virtual OpenedPort open(const std::string& devicePath) = 0;
    // Line settings, then flush and discard of both queues. False when the line cannot be set. The
    // settings found on the line are kept and put back by close().
    virtual bool configure(PortHandle handle) = 0;
    // Bytes written / read; a failed or timed-out transfer gives what it moved, possibly 0. A write
    // returns once its bytes are queued for the line, not when they have left. A write that could not
    // queue all its bytes within its time-out discards what it queued: no part of a request goes out.
    virtual std::size_t write(PortHandle handle, const std::uint8_t* bytes, std::size_t count,
                              const SerialTimeouts& timeouts) = 0;
    // Waits until every byte written has left the port, at most limit (at 9600 baud a 223-byte request
    // takes about 255 ms on the line). False when they had not all left by then, or the port cannot say;
    // what had not left is then discarded, so that it never reaches the device after the exchange.
    virtual bool drain(PortHandle handle, std::chrono::milliseconds limit) = 0;
    virtual std::size_t read(PortHandle handle, std::uint8_t* bytes, std::size_t count,
                             const SerialTimeouts& timeouts) = 0;
    // Discards output that is still queued, puts back the line settings configure() found, gives up
    // the exclusive mode if open() set it, then closes without waiting for the line. Does nothing for
    // kInvalidPortHandle.
    virtual void close(PortHandle handle) = 0;
};

// The backend in use: the POSIX one unless a test has put another in place (nullptr puts it back).
SerialBackend& serialBackend();
void setSerialBackend(SerialBackend* backend);
SerialBackend& posixSerialBackend();

// The two calls by which the POSIX port waits in the kernel for the line, neither with a time-out of
// its own: tcdrain() waits until every byte written has left the UART, and close() waits out the
// driver's closing wait (30 s by default) for output still queued. The port breaks both off with a
// signal every kLineWaitStep, so that they fail with EINTR and it can look at its deadline; a test
// puts calls of its own in place to play a line that never empties (posixLineWaits() puts the system's
// back).
struct LineWaits {
    int (*drain)(int fd);
    int (*close)(int fd);
};
inline constexpr std::chrono::milliseconds kLineWaitStep{10};
LineWaits posixLineWaits();
void setLineWaits(const LineWaits& waits);

// The line settings of an exchange, given the settings the driver reported: 9600 baud, 8 data bits,
// even parity, 1 stop bit, raw, 0x00 received like any other byte, reads that never block (the
// time-outs are kept by poll), no software flow control (XON and XOFF are bytes of the frames).
// Hardware flow control and the other settings stay as reported.
termios exchangeLineSettings(const termios& reported);

// $XDG_CONFIG_HOME/velmor-orlix-kalibr/ports, or ~/.config/velmor-orlix-kalibr/ports.
std::string portsFolder();

// The device behind COM<portNumber>: the entry of that name in the ports folder when there is one (a
// symbolic link; a link to nothing is an absent port), otherwise the default table: COM1-COM10 are
// /dev/ttyACM0-9, COM11-COM20 /dev/ttyUSB0-9, COM21-COM42 /dev/ttyS0-21. Empty outside 1..42.
std::string portDevicePath(int portNumber);
std::string defaultPortDevicePath(int portNumber);

} // namespace kalibr::platform
