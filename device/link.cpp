#include "link.h"

#include "core/captions.h"
#include "core/strtoint.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <thread>

namespace kalibr::device {

DeviceLink::~DeviceLink() {
    ClosePort();
}

bool DeviceLink::OpenPortQuietly(int index) {
    PortHandle = platform::serialBackend().open(platform::portDevicePath(index + 1));
    return PortHandle != platform::InvalidPortHandle;
}

bool DeviceLink::OpenDevicePort(int index) {
    if (!OpenPortQuietly(index)) {
        notify(PortOpenErrorText(), core::AttentionCaption());
        return false;
    }
    // A line that refuses the settings is used as it is: the reply then shows whether it works.
    platform::serialBackend().configure(PortHandle);
    return true;
}

void DeviceLink::ClosePort() {
    platform::serialBackend().close(PortHandle);
    PortHandle = platform::InvalidPortHandle;
}

std::size_t DeviceLink::WritePort(const std::uint8_t* bytes, std::size_t count) {
    return platform::serialBackend().write(PortHandle, bytes, count, Timeouts);
}

std::size_t DeviceLink::ReadPort(std::uint8_t* bytes, std::size_t count) {
    return platform::serialBackend().read(PortHandle, bytes, count, Timeouts);
}

void DeviceLink::Delay(std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + duration;
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_until(until);
        return;
    }
    // A nested event loop sleeps until its timer fires or an event comes, and handles the event: the
    // window repaints and answers the technician while the tachograph prepares its reply.
    for (auto left = until - Clock::now(); left > Clock::duration::zero(); left = until - Clock::now()) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(left), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

void DeviceLink::BuildRequestFrame(std::string_view kind) {
    device::BuildRequestFrame(FrameBuffer, BlockArea, kind);
}

std::size_t DeviceLink::ExchangeFrame(std::size_t bytesToWrite, std::chrono::milliseconds wait,
                                      std::size_t bytesToRead) {
    WritePort(FrameBuffer.data(), std::min(bytesToWrite, FrameBuffer.size()));
    FrameBuffer.fill(0);
    ReplyLength = 0;
    Delay(wait);
    ReplyLength = ReadPort(FrameBuffer.data(), std::min(bytesToRead, FrameBuffer.size()));
    return ReplyLength;
}

void DeviceLink::notify(const QString& text, const QString& caption) const {
    if (notifier_)
        notifier_(text, caption);
    else
        qWarning().noquote() << caption << text;
}

std::int32_t SelectPortFromList(const QString& entryText, std::int32_t current) {
    // "COM 7" or "COM 12": the number stands from the fifth character on.
    if (entryText.size() == 5 || entryText.size() == 6)
        return core::StrToInt(entryText.mid(4)) - 1;
    return current;
}

QString PortListEntry(int index) {
    return QStringLiteral("COM %1").arg(index + 1);
}

} // namespace kalibr::device
