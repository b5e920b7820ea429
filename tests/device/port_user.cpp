// A second program on a port, for the tests of a port whose holder was killed: it opens the device
// through the serial layer as the program does and then either holds it after writing a calibration
// request (until it is killed), or sends one probe and reads its reply.
//
//     kalibr-port-user DEVICE write-and-hold   prints "written" once the request has left, then waits
//     kalibr-port-user DEVICE probe            exit 0: answered; 3: the open failed (its errno
//                                              printed); 4: no tachograph's answer
#include "device/frames.h"
#include "platform/serialport.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

using namespace kalibr;

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string device = argv[1];
    const std::string what = argv[2];
    platform::SerialBackend& port = platform::posixSerialBackend();
    const platform::OpenedPort opened = port.open(device);
    if (!opened.isOpen()) {
        std::printf("open failed: %s\n", std::strerror(opened.error));
        return 3;
    }
    port.configure(opened.handle);
    const platform::SerialTimeouts timeouts;
    const auto kind = what == "probe" ? device::RequestKind::Probe : device::RequestKind::CalibrationWrite;
    const device::RequestSpec& request = device::requestSpec(kind);
    device::TFrameBuffer frame;
    device::BuildRequestFrame(frame, device::TBlockArea{}, kind);
    const std::size_t written = port.write(opened.handle, frame.data(), request.bytesWritten, timeouts);
    port.drain(opened.handle, timeouts.writeTotal(written));
    if (what == "write-and-hold") {
        std::printf("written\n");
        std::fflush(stdout);
        for (;;)
            pause(); // waiting for the reply when the kill comes
    }
    const device::TFrameBuffer sent = frame;
    frame.fill(0);
    std::this_thread::sleep_for(request.wait);
    const std::size_t arrived = port.read(opened.handle, frame.data(), request.bytesRead, timeouts);
    port.close(opened.handle);
    const bool answered =
        device::isProbeAnswered(std::span(frame).first(arrived), std::span(sent).first(written));
    std::printf("%s\n", answered ? "answered" : "no answer");
    return answered ? 0 : 4;
}
