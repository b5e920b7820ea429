// The block exchanges as a window handler runs them on the device link (the sequence documented in
// device/link.h), against the simulated tachograph and its faults; and the busy guard's clean-up.
#include "core/errors.h"
#include "platform/serialport.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string_view>

using namespace kalibr;
using namespace kalibr::test;

namespace {

const QString kAccepted = QStringLiteral("Данные успешно записаны");
const QString kFailed = QStringLiteral("Произошла ошибка, повторите попытку.");
const QString kOpenError = QStringLiteral("Ошибка открытия порта");

class DeviceLinkExchange : public ::testing::Test {
protected:
    void SetUp() override {
        link().SelectedPortIndex = 1; // COM2
        for (std::size_t i = 0; i < link().BlockArea.size(); ++i)
            link().BlockArea[i] = static_cast<std::uint8_t>(i * 7 + 0x11); // 0x11 and 0x13 among them
    }
    void TearDown() override {
        EXPECT_EQ(openTerminalDescriptors(), QStringList());
        EXPECT_EQ(link().PortHandle, platform::InvalidPortHandle);
    }
    device::DeviceLink& link() { return fixture.form->deviceLink; }
    QByteArray block(std::size_t size) {
        return QByteArray(reinterpret_cast<const char*>(link().BlockArea.data()),
                          static_cast<qsizetype>(size));
    }
    QByteArray frameBytes(std::size_t from, std::size_t size) {
        return QByteArray(reinterpret_cast<const char*>(link().FrameBuffer.data() + from),
                          static_cast<qsizetype>(size));
    }

    // A write as the calibration and GSM handlers run it.
    void write(const char* kind, std::size_t bytes, std::chrono::milliseconds wait) {
        const TForm1::DeviceOperation operation(*fixture.form);
        ASSERT_TRUE(operation);
        link().OpenDevicePort(link().SelectedPortIndex);
        link().BuildRequestFrame(kind);
        link().ExchangeFrame(bytes, wait, device::WriteReplyBytes);
        fixture.form->ReportWriteResult();
        link().ClosePort();
    }
    void gsmRead() {
        const TForm1::DeviceOperation operation(*fixture.form);
        link().OpenDevicePort(link().SelectedPortIndex);
        link().BuildRequestFrame("GSM_read");
        link().ExchangeFrame(device::GsmReadRequestBytes, device::GsmReadWait, device::GsmReadReplyBytes);
        link().ClosePort();
    }

    PortsFolder ports;
    FormFixture fixture;
};

TEST_F(DeviceLinkExchange, BlocksReachTheTachographWholeAndComeBack) {
    TachographSim sim(ports, 2);
    write("write", device::CalibrationWriteRequestBytes, device::CalibrationWriteWait);
    write("GSM_write", device::GsmWriteRequestBytes, device::GsmWriteWait);
    EXPECT_EQ(fixture.messages.texts(), QStringList({kAccepted, kAccepted}));

    const auto writes = sim.requests("write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bytes.size(), 223);
    EXPECT_EQ(writes[0].payload(), block(217));
    const auto gsmWrites = sim.requests("gsm_write");
    ASSERT_EQ(gsmWrites.size(), 1u);
    EXPECT_EQ(gsmWrites[0].bytes.size(), 110);
    EXPECT_EQ(gsmWrites[0].payload(), block(104));

    // The GSM read returns what was written: the 72 bytes of the settings, from byte 5 on.
    gsmRead();
    EXPECT_TRUE(device::IsDeviceReply(link().FrameBuffer));
    EXPECT_EQ(frameBytes(5, 72), block(72));
    ASSERT_EQ(sim.requests("gsm_read").size(), 1u);
    EXPECT_EQ(sim.requests("gsm_read")[0].bytes.toHex().toUpper(), "025000B900F4");
}

TEST_F(DeviceLinkExchange, FaultsAndAbsentPortsReportAFailedWrite) {
    struct Case {
        const char* mode; // nullptr: no device at all
        QStringList messages;
    };
    const Case cases[] = {
        {"refuse", {kFailed}},
        {"garbage", {kFailed}},
        {"silent", {kFailed}},
        {"probe-only", {kFailed}},
        {"late", {kFailed}},
        {"truncated", {kFailed}},
        {nullptr, {kOpenError, kFailed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "absent");
        std::optional<TachographSim> sim;
        if (c.mode)
            sim.emplace(ports, 2, QStringList{QStringLiteral("--mode"), QString::fromLatin1(c.mode)});
        fixture.messages.clear();
        write("write", device::CalibrationWriteRequestBytes, device::CalibrationWriteWait);
        EXPECT_EQ(fixture.messages.texts(), c.messages);
    }
}

TEST_F(DeviceLinkExchange, PortThatVanishesDuringTheWaitGivesTheErrorAndIsClosed) {
    // The tachograph is unplugged while the program waits for its reply: the simulator ends and
    // its terminal with it. The read finds no device behind the port.
    for (const char* kind : {"write", "GSM_read"}) {
        SCOPED_TRACE(kind);
        TachographSim sim(ports, 2, {QStringLiteral("--mode"), QStringLiteral("silent")});
        fixture.messages.clear();
        // Inside the wait: once the tachograph has the request, it goes.
        QTimer::singleShot(0, [&] {
            QElapsedTimer waited;
            waited.start();
            while (sim.requests().empty() && waited.elapsed() < 5000)
                QThread::msleep(10);
            sim.stop();
        });
        if (std::string_view(kind) == "write") {
            write(kind, device::CalibrationWriteRequestBytes, device::CalibrationWriteWait);
            EXPECT_EQ(fixture.messages.texts(), QStringList({kFailed}));
        } else {
            gsmRead();
            EXPECT_FALSE(device::IsDeviceReply(link().FrameBuffer));
        }
        EXPECT_EQ(link().PortHandle, platform::InvalidPortHandle);
        EXPECT_EQ(openTerminalDescriptors(), QStringList());
        // The request did reach the tachograph before it went.
        EXPECT_EQ(sim.requests().size(), 1u);
    }
}

TEST_F(DeviceLinkExchange, GsmReadBeforeAnyWriteGivesTheDefaults) {
    TachographSim sim(ports, 2);
    gsmRead();
    EXPECT_EQ(frameBytes(5, 15), QByteArray("192.168.100.10\0", 15));
    EXPECT_EQ(frameBytes(20, 5), QByteArray("7755\0", 5));
    EXPECT_TRUE(frameBytes(25, 50).startsWith("\"internet\",\"\",\"\""));
    EXPECT_EQ(link().FrameBuffer[75], 4);
    EXPECT_EQ(link().FrameBuffer[76], 1);
}

TEST_F(DeviceLinkExchange, GuardClosesThePortAndReleasesTheControlsWhenAnErrorEndsTheHandler) {
    TachographSim sim(ports, 2);
    fixture.form->runGuarded([&] {
        const TForm1::DeviceOperation operation(*fixture.form);
        link().OpenDevicePort(link().SelectedPortIndex);
        ASSERT_NE(link().PortHandle, platform::InvalidPortHandle);
        throw core::ConversionError(QStringLiteral("'x' is not a valid integer value"));
    });
    EXPECT_EQ(fixture.messages.texts(), QStringList({QStringLiteral("'x' is not a valid integer value")}));
    EXPECT_FALSE(fixture.form->deviceOperationRunning);
    for (QWidget* control : fixture.form->deviceControls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    // and the next operation starts
    const TForm1::DeviceOperation next(*fixture.form);
    EXPECT_TRUE(next);
}

} // namespace
