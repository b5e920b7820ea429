// The block exchanges of the tachograph session against the simulated tachograph and its faults, with
// what the technician is told of them; the port closed before any result box; ports that are there but
// refused; and the window's operations off its thread: an error that escapes one is shown and leaves
// the window free for the next.
#include "core/errors.h"
#include "core/textcodec.h"
#include "device/session.h"
#include "platform/logfile.h"
#include "platform/serialport.h"
#include "support/opencounter.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;

namespace {

const QString kAccepted = QStringLiteral("Данные успешно записаны");
const QString kFailed = QStringLiteral("Произошла ошибка, повторите попытку.");
const QString kOpenError = QStringLiteral("Ошибка открытия порта");

constexpr int kCom = 2;

class SessionExchange : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i * 7 + 0x11); // 0x11 and 0x13 among them
    }
    void TearDown() override { EXPECT_EQ(openTerminalDescriptors(), QStringList()); }

    device::TGsmBlock gsmBlock() const {
        device::TGsmBlock gsm;
        std::copy_n(block.begin(), gsm.size(), gsm.begin());
        return gsm;
    }
    QByteArray blockBytes(std::size_t size) const {
        return QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(size));
    }
    // A write as the calibration and GSM operations make it, with what the technician is told of it.
    device::ExchangeResult write(device::RequestKind kind) {
        const auto result = kind == device::RequestKind::CalibrationWrite
                                ? device::writeCalibration(kCom - 1, block)
                                : device::writeGsm(kCom - 1, gsmBlock());
        reported << device::writeReportTexts(result);
        return result;
    }
    QStringList reported;

    device::TBlockArea block{};
    PortsFolder ports;
    FormFixture fixture;
};

TEST_F(SessionExchange, BlocksReachTheTachographWholeAndComeBack) {
    TachographSim sim(ports, kCom);
    const auto calibration = write(device::RequestKind::CalibrationWrite);
    const auto gsm = write(device::RequestKind::GsmWrite);
    EXPECT_EQ(reported, QStringList({kAccepted, kAccepted}));

    const auto writes = sim.requests("write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bytes.size(), 223);
    EXPECT_EQ(writes[0].payload(), blockBytes(217));
    const auto gsmWrites = sim.requests("gsm_write");
    ASSERT_EQ(gsmWrites.size(), 1u);
    EXPECT_EQ(gsmWrites[0].bytes.size(), 110);
    EXPECT_EQ(gsmWrites[0].payload(), blockBytes(104));
    // What the results carry for the journal: the port, its device, the bytes sent and received.
    EXPECT_EQ(calibration.port.portIndex, kCom - 1);
    EXPECT_EQ(calibration.port.devicePath, ports.entry(kCom));
    EXPECT_EQ(calibration.sent, writes[0].bytes);
    EXPECT_EQ(gsm.sent, gsmWrites[0].bytes);
    EXPECT_EQ(calibration.reply.toHex().toUpper(), "02500138000074");

    // The GSM read returns what was written: the 72 bytes of the settings, from byte 5 on.
    const device::GsmReadResult read = device::readGsm(kCom - 1);
    EXPECT_TRUE(read.passed);
    EXPECT_EQ(read.reply.mid(5, 72), blockBytes(72));
    ASSERT_EQ(sim.requests("gsm_read").size(), 1u);
    EXPECT_EQ(sim.requests("gsm_read")[0].bytes.toHex().toUpper(), "025000B900F4");
}

TEST_F(SessionExchange, FaultsAndAbsentPortsReportAFailedWrite) {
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
            sim.emplace(ports, kCom, QStringList{QStringLiteral("--mode"), QString::fromLatin1(c.mode)});
        reported.clear();
        write(device::RequestKind::CalibrationWrite);
        EXPECT_EQ(reported, c.messages);
    }
}

TEST_F(SessionExchange, PortThatVanishesDuringTheWaitGivesTheErrorAndIsClosed) {
    // The tachograph is unplugged while the program waits for its reply: the simulator ends and its
    // terminal with it. The read finds no device behind the port.
    for (const auto kind : {device::RequestKind::CalibrationWrite, device::RequestKind::GsmRead}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TachographSim sim(ports, kCom, {QStringLiteral("--mode"), QStringLiteral("silent")});
        reported.clear();
        // The exchange on a thread of its own, as the window runs it; once the tachograph has the
        // request, it goes, inside the wait.
        std::optional<device::GsmReadResult> read;
        std::thread exchange([&] {
            if (kind == device::RequestKind::CalibrationWrite)
                write(kind);
            else
                read = device::readGsm(kCom - 1);
        });
        QElapsedTimer waited;
        waited.start();
        while (sim.requests().empty() && waited.elapsed() < 5000)
            QThread::msleep(10);
        sim.stop();
        exchange.join();
        if (kind == device::RequestKind::CalibrationWrite) {
            EXPECT_EQ(reported, QStringList({kFailed}));
        } else {
            ASSERT_TRUE(read);
            EXPECT_FALSE(read->passed);
            EXPECT_FALSE(read->fields);
        }
        EXPECT_EQ(openTerminalDescriptors(), QStringList());
        // The request did reach the tachograph before it went.
        EXPECT_EQ(sim.requests().size(), 1u);
    }
}

// The adapter's flow control holds the output back (tcflow(TCOOFF) stops the terminal's output as CTS
// held low stops a UART's): the write ends after its time-out with the port's fault named, nothing of
// the request reaches the tachograph, and the port is free at once. Once the line sends again, the
// next write goes through whole and alone.
TEST_F(SessionExchange, AnAdapterThatHoldsTheRequestBackFailsTheWriteNamingThePortAndFreesIt) {
    TachographSim sim(ports, kCom);
    const QString device = QFileInfo(ports.entry(kCom)).symLinkTarget();
    const int line = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0) << device.toStdString();
    ASSERT_EQ(tcflow(line, TCOOFF), 0);

    const auto held = write(device::RequestKind::CalibrationWrite);
    EXPECT_EQ(held.fault, device::PortFault::RequestHeldBack);
    const QString fault =
        QStringLiteral("Запрос не ушёл в тахограф: порт COM %1 (%2) не передал его").arg(kCom);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_TRUE(reported[0].startsWith(fault.arg(ports.entry(kCom)))) << reported[0].toStdString();
    EXPECT_EQ(reported[1], kFailed);
    {
        const device::Session other(kCom - 1);
        EXPECT_TRUE(other.port().opened()) << "the port is free as soon as the write has reported";
    }

    ASSERT_EQ(tcflow(line, TCOON), 0);
    ::close(line);
    reported.clear();
    write(device::RequestKind::CalibrationWrite);
    EXPECT_EQ(reported, QStringList({kAccepted}));
    EXPECT_EQ(sim.requests().size(), 1u) << "no part of the held request went out after it";
    EXPECT_EQ(sim.requests("write").size(), 1u);
}

TEST_F(SessionExchange, GsmReadBeforeAnyWriteGivesTheDefaults) {
    TachographSim sim(ports, kCom);
    const auto read = device::readGsm(kCom - 1);
    EXPECT_EQ(read.reply.mid(5, 15), QByteArray("192.168.100.10\0", 15));
    EXPECT_EQ(read.reply.mid(20, 5), QByteArray("7755\0", 5));
    EXPECT_TRUE(read.reply.mid(25, 50).startsWith("\"internet\",\"\",\"\""));
    EXPECT_EQ(read.reply[75], 4);
    EXPECT_EQ(read.reply[76], 1);
}

TEST_F(SessionExchange, PortAndItsLockAreFreeBeforeTheResultBoxWaits) {
    // While each box waits for its OK, a second copy of the program could take the port.
    TachographSim sim(ports, kCom, {QStringLiteral("--mode"), QStringLiteral("refuse")});
    TForm1& form = *fixture.form;
    form.SelectedPortIndex = kCom - 1;
    QStringList heldWhileShown;
    fixture.messages.whileShown = [&](const platform::Message& message) {
        const bool noneOpen = openTerminalDescriptors().isEmpty();
        const device::Session other(kCom - 1);
        if (!noneOpen || !other.port().opened())
            heldWhileShown << message.text;
    };
    form.Edit_IP->setText(QStringLiteral("10.0.0.1"));
    form.Edit_port->setText(QStringLiteral("1234"));
    form.Edit_operator->setText(QStringLiteral("apn"));
    form.Edit_int_send->setText(QStringLiteral("40"));
    form.Edit_int_save->setText(QStringLiteral("5"));
    form.Write_GSM_ButtonClick();
    waitForOperation(form);
    form.Read_GSM_ButtonClick();
    waitForOperation(form);
    sim.stop();
    TachographSim garbage(ports, kCom, {QStringLiteral("--mode"), QStringLiteral("garbage")});
    form.Read_GSM_ButtonClick();
    waitForOperation(form);
    EXPECT_EQ(fixture.messages.texts(), QStringList({kFailed, kFailed}));
    EXPECT_EQ(heldWhileShown, QStringList());
}

TEST_F(SessionExchange, RefusedPortSaysWhyAndWhatToDo) {
    TachographSim sim(ports, kCom);
    struct Case {
        int error;
        QString reason; // the system's own text follows in brackets
        QString advice;
    };
    const Case cases[] = {
        {EACCES, QStringLiteral("нет прав на работу с портом"),
         QStringLiteral("sudo usermod -aG dialout $USER")},
        {EBUSY, QStringLiteral("порт занят другой программой"), QStringLiteral("закройте другую программу")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        OpenCounter hook;
        hook.refusals[ports.entry(kCom).toStdString()] = c.error;
        reported.clear();
        const auto result = write(device::RequestKind::CalibrationWrite);
        EXPECT_EQ(result.port.error, c.error);
        EXPECT_TRUE(result.sent.isEmpty());
        const QStringList texts = reported;
        ASSERT_EQ(texts.size(), 2);
        EXPECT_TRUE(texts[0].startsWith(kOpenError + QStringLiteral("\n\nCOM 2 (") + ports.entry(kCom) +
                                        QStringLiteral("): ") + c.reason + QStringLiteral(" (") +
                                        QString::fromLocal8Bit(std::strerror(c.error)) + QStringLiteral(")")))
            << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(c.advice)) << texts[0].toStdString();
        EXPECT_EQ(texts[1], kFailed);
    }
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(SessionExchange, AnErrorThatEscapesAnOperationIsShownAndTheWindowIsFreeAgain) {
    TachographSim sim(ports, kCom);
    TForm1& form = *fixture.form;
    const bool started = form.runOperation(
        [&](const platform::StopToken&) -> operations::Outcome {
            const device::Session session(kCom - 1);
            EXPECT_TRUE(session.port().opened());
            throw core::ConversionError(QStringLiteral("'x' is not a valid integer value"));
        },
        [](const operations::Outcome&) {});
    ASSERT_TRUE(started);
    EXPECT_TRUE(form.operationRunning());
    EXPECT_TRUE(form.sEdit_VIN->isReadOnly());
    EXPECT_FALSE(form.Search_Button->isEnabled());
    waitForOperation(form);
    EXPECT_EQ(fixture.messages.texts(), QStringList({QStringLiteral("'x' is not a valid integer value")}));
    EXPECT_EQ(fixture.messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_FALSE(form.operationRunning());
    EXPECT_FALSE(form.sEdit_VIN->isReadOnly());
    EXPECT_TRUE(form.Edit_plomba_vsego->isReadOnly()) << "read-only before, read-only after";
    for (QWidget* control :
         {static_cast<QWidget*>(form.Search_Button), static_cast<QWidget*>(form.sComboBox_port),
          static_cast<QWidget*>(form.Write_Kalibr_Button)})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(openTerminalDescriptors(), QStringList()); // the session closed its port on the way out
    // and the next operation starts
    form.SelectedPortIndex = kCom - 1;
    form.Read_GSM_ButtonClick();
    EXPECT_TRUE(form.operationRunning());
    waitForOperation(form);
    EXPECT_EQ(sim.requests("gsm_read").size(), 1u);
}

} // namespace

namespace {

TEST(DiagnosticsLog, OpensRequestsAndRepliesGoToTheFileAsHex) {
    EXPECT_EQ(
        platform::logFileArgument({QStringLiteral("prog"), QStringLiteral("--log"), QStringLiteral("a.txt")}),
        QStringLiteral("a.txt"));
    EXPECT_EQ(platform::logFileArgument({QStringLiteral("prog"), QStringLiteral("--log=b.txt")}),
              QStringLiteral("b.txt"));
    EXPECT_EQ(platform::logFileArgument({QStringLiteral("prog"), QStringLiteral("--log")}), std::nullopt);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kalibr.log"));
    PortsFolder ports;
    TachographSim sim(ports, 3);
    ASSERT_TRUE(platform::startLogFile(path));
    EXPECT_TRUE(device::probe(2).passed);
    EXPECT_FALSE(device::probe(5).port.opened()); // COM6: absent
    platform::stopLogFile();
    device::probe(2); // after the stop: not in the file

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("kalibr.serial debug: open ") + ports.entry(3) +
                             QStringLiteral(" handle")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("kalibr.serial debug: open ") + ports.entry(6) +
                             QStringLiteral(" failed: ") + QString::fromLocal8Bit(std::strerror(ENOENT))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("kalibr.device debug: COM3 probe request 02 50 00 D1 00 DC 00")))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("kalibr.device debug: COM3 probe reply 9 of 9 bytes: 02 50 03 D1 00")))
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("probe request")), 1);
}

TEST(DiagnosticsLog, TheGsmLoginAndPasswordAreMaskedInTheFramesAsInTheJournal) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kalibr.log"));
    PortsFolder ports;
    TachographSim sim(ports, 3);
    const device::GsmFields fields{QStringLiteral("198.51.100.7"), QStringLiteral("7755"),
                                   QStringLiteral("\"internet.mts.ru\",\"mts\",\"секрет\""),
                                   QStringLiteral("40"), QStringLiteral("5")};
    ASSERT_TRUE(platform::startLogFile(path));
    EXPECT_TRUE(device::writeGsm(2, device::PackGsmBlock(fields)).passed);
    const device::GsmReadResult read = device::readGsm(2);
    platform::stopLogFile();
    // The tachograph got the settings as typed, and gave them back.
    ASSERT_TRUE(read.fields);
    EXPECT_EQ(read.fields->connectionString, fields.connectionString);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    auto hex = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); };
    // Every byte of the frames but the connection string's, which reads as the journal shows it.
    const QString maskedField =
        hex(QByteArray("\"internet.mts.ru\",\"***\",\"***\"").leftJustified(50, '\0'));
    const QString address = hex(QByteArray("198.51.100.7\0\0\0"
                                           "7755\0",
                                           20));
    EXPECT_TRUE(
        log.contains(QStringLiteral("COM3 GSM_write request, login and password masked: 02 50 68 39 00 ") +
                     address + u' ' + maskedField + QStringLiteral(" 04 01 FF")))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("COM3 GSM_read reply 120 of 120 bytes, login and password masked: ")))
        << log.toStdString();
    EXPECT_EQ(log.count(maskedField + QStringLiteral(" 04 01")), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(hex("\"mts\""))) << log.toStdString();
    EXPECT_FALSE(log.contains(hex(core::toCp1251(QStringLiteral("секрет"))))) << log.toStdString();
}

} // namespace
