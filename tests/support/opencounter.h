#pragma once
// Counts the port opens on their way to the real serial layer, so that a test can show that a refused
// command never touched a port; and refuses the opens of chosen devices with a chosen errno (EACCES,
// EBUSY), as the system does for a user outside the dialout group or a port another program holds.

#include "platform/serialport.h"

#include <map>
#include <string>

namespace kalibr::test {

class OpenCounter : public platform::SerialBackend {
public:
    OpenCounter() { platform::setSerialBackend(this); }
    ~OpenCounter() override { platform::setSerialBackend(nullptr); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    platform::OpenedPort open(const std::string& devicePath) override {
        ++opens;
        if (const auto refused = refusals.find(devicePath); refused != refusals.end())
            return {platform::kInvalidPortHandle, refused->second};
        return real_.open(devicePath);
    }
    bool configure(platform::PortHandle handle) override { return real_.configure(handle); }
    std::size_t write(platform::PortHandle handle, const std::uint8_t* bytes, std::size_t count,
                      const platform::SerialTimeouts& timeouts) override {
        return real_.write(handle, bytes, count, timeouts);
    }
    bool drain(platform::PortHandle handle, std::chrono::milliseconds limit) override {
        return real_.drain(handle, limit);
    }
    std::size_t read(platform::PortHandle handle, std::uint8_t* bytes, std::size_t count,
                     const platform::SerialTimeouts& timeouts) override {
        return real_.read(handle, bytes, count, timeouts);
    }
    void close(platform::PortHandle handle) override { real_.close(handle); }

    int opens = 0;
    std::map<std::string, int> refusals; // device path -> errno of its open

private:
    platform::SerialBackend& real_ = platform::posixSerialBackend();
};

} // namespace kalibr::test
