#pragma once
// Counts the port opens of the device link on their way to the real serial layer, so that a test can
// show that a refused command never touched a port.

#include "platform/serialport.h"

namespace kalibr::test {

class OpenCounter : public platform::SerialBackend {
public:
    OpenCounter() { platform::setSerialBackend(this); }
    ~OpenCounter() override { platform::setSerialBackend(nullptr); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    platform::PortHandle open(const std::string& devicePath) override {
        ++opens;
        return real_.open(devicePath);
    }
    bool configure(platform::PortHandle handle) override { return real_.configure(handle); }
    std::size_t write(platform::PortHandle handle, const std::uint8_t* bytes, std::size_t count,
                      const platform::SerialTimeouts& timeouts) override {
        return real_.write(handle, bytes, count, timeouts);
    }
    std::size_t read(platform::PortHandle handle, std::uint8_t* bytes, std::size_t count,
                     const platform::SerialTimeouts& timeouts) override {
        return real_.read(handle, bytes, count, timeouts);
    }
    void close(platform::PortHandle handle) override { real_.close(handle); }

    int opens = 0;

private:
    platform::SerialBackend& real_ = platform::posixSerialBackend();
};

} // namespace kalibr::test
