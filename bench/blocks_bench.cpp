// The calibration write and the GSM exchanges through the window's handlers, against the waits the
// protocol itself requires, and the cost of checking and packing the blocks on their own.
//
// With the simulated tachograph on COM3, a calibration write must wait 200 ms for its reply, a GSM
// write 200 ms and 200 ms more after reading, a GSM read 200 ms. Everything else (reading the tab,
// the checks, packing, opening and configuring the port, the transfers, the journal's record, the
// report) is overhead. The journal grows in a temporary program folder, a row per write.
#include "app/application.h"
#include "app/tform1.h"
#include "app/widgets.h"
#include "device/calibration_block.h"
#include "device/frames.h"
#include "device/gsm_block.h"
#include "operationwait.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "support/tachographsim.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
// Port number of the simulated tachograph; the form's SelectedPortIndex is zero-based, so fillTab
// stores kCom - 1.
constexpr int kCom = 3;

// For its lifetime, this replaces the message sink so no box waits for a click, keeping only the
// last text shown; on destruction it sets the sink to null.
class CountingMessages : public kalibr::platform::MessageSink {
public:
    CountingMessages() { kalibr::platform::setMessageSink(this); }
    ~CountingMessages() override { kalibr::platform::setMessageSink(nullptr); }
    void show(QWidget*, const kalibr::platform::Message& message) override { last = message.text; }
    QString last;
};

// The handler benchmark (through the tab) and the packing benchmark both use this one set of
// values, so they check and pack the same job.
kalibr::device::CalibrationInputs jobInputs() {
    kalibr::device::CalibrationInputs in;
    in.vin = QStringLiteral("XTA210990Y1234567");
    in.vrn = QStringLiteral("А123ВС77");
    in.countryIndex = 43;
    in.w = QStringLiteral("8000");
    in.l = QStringLiteral("3250");
    in.typeSize = QStringLiteral("315/80R22.5");
    in.speed = QStringLiteral("90");
    in.odometer = QStringLiteral("0012345,6");
    in.nextCalibration = QStringLiteral("15.03.2025");
    in.timeShiftHours = QStringLiteral("+3");
    in.timeShiftMinutes = QStringLiteral("30");
    in.workshopNumber = QStringLiteral("РФ0042");
    in.skziListNumber = QStringLiteral("3");
    return in;
}

void fillTab(kalibr::app::TForm1& form) {
    const auto in = jobInputs();
    form.sEdit_VIN->setText(in.vin);
    form.sEdit_VRN->setText(in.vrn);
    form.sEdit_W->setText(in.w);
    form.sEdit_L->setText(in.l);
    form.sEdit_typeSize->setText(in.typeSize);
    form.sEdit_speed->setText(in.speed);
    // The odometer is a masked edit, so its text goes in through setMaskedText rather than
    // setText.
    form.MaskEdit_odometer->setMaskedText(in.odometer);
    form.sEdit_master_N->setText(in.workshopNumber);
    form.sEdit_skzi_fbu_num->setText(in.skziListNumber);
    form.Edit_IP->setText(QStringLiteral("203.0.113.250"));
    form.Edit_port->setText(QStringLiteral("7755"));
    // The GSM controls are filled too, so a GSM write has values to send.
    form.Edit_operator->setText(QStringLiteral("\"internet.beeline.ru\",\"beeline\",\"beeline\""));
    form.Edit_int_send->setText(QStringLiteral("40"));
    form.Edit_int_save->setText(QStringLiteral("5"));
    form.SelectedPortIndex = kCom - 1;
}

enum Exchange { CalibrationWrite, GsmWrite, GsmRead };

void BM_HandlerWithTachograph(benchmark::State& state) {
    using namespace kalibr::device;
    // The benchmark argument is one of the Exchange values registered below.
    const auto exchange = static_cast<Exchange>(state.range(0));
    kalibr::test::PortsFolder ports;
    kalibr::test::TachographSim sim(ports, kCom);
    QTemporaryDir programFolder;
    const QString previousFolder = kalibr::platform::programFolderOverride();
    // The journal appends a row for each write into this temporary folder; the previous override
    // is put back after the loop.
    kalibr::platform::setProgramFolderOverride(programFolder.path());
    CountingMessages messages;
    kalibr::app::TForm1 form;
    fillTab(form);
    QPushButton* button = exchange == CalibrationWrite ? form.Write_Kalibr_Button
                          : exchange == GsmWrite       ? form.Write_GSM_Button
                                                       : form.Read_GSM_Button;
    // For a GSM write the two waits add up: 200 ms + 200 ms = 400 ms, per the header.
    const auto required = exchange == CalibrationWrite ? kCalibrationWriteWait
                          : exchange == GsmWrite       ? kGsmWriteWait + kGsmWriteSettleWait
                                                       : kGsmReadWait;
    const double requiredSeconds = std::chrono::duration<double>(required).count();
    double total = 0;
    for (auto _ : state) {
        messages.last.clear();
        const auto start = Clock::now();
        button->click();
        // The click only starts the operation on the worker; the iteration ends when the form
        // reports the operation finished.
        kalibr::bench::waitForOperation(form);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
        // A write counts only if the last message is the accepted text; a GSM read counts only if
        // no message was shown at all.
        if (exchange != GsmRead && messages.last != writeAcceptedText())
            state.SkipWithError("the tachograph did not accept the write");
        if (exchange == GsmRead && !messages.last.isEmpty())
            state.SkipWithError("the GSM read failed");
    }
    // With Iterations(10), this is the sum of ten manual times divided by 10.
    const double mean = total / static_cast<double>(state.iterations());
    kalibr::platform::setProgramFolderOverride(previousFolder);
    state.counters["required_ms"] = requiredSeconds * 1e3;
    // For a mean of 0.45 s against 0.4 s required, overhead_ms is 50.
    state.counters["overhead_ms"] = (mean - requiredSeconds) * 1e3;
    state.SetLabel(exchange == CalibrationWrite ? "Write_Kalibr_ButtonClick"
                   : exchange == GsmWrite       ? "Write_GSM_ButtonClick"
                                                : "Read_GSM_ButtonClick");
}
// The manual time excludes nothing the handler does, and the count is fixed at ten because each
// iteration waits hundreds of milliseconds on the simulator.
BENCHMARK(BM_HandlerWithTachograph)
    ->Arg(CalibrationWrite)
    ->Arg(GsmWrite)
    ->Arg(GsmRead)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_CheckAndPackCalibrationBlock(benchmark::State& state) {
    const auto inputs = jobInputs();
    // A single block is reused, so each iteration packs over the previous result.
    kalibr::device::TCalibrationBlock block{};
    for (auto _ : state) {
        const auto failures = kalibr::device::ValidateCalibrationInputs(inputs);
        kalibr::device::PackCalibrationBlock(inputs, block);
        // DoNotOptimize keeps the check and pack from being removed as unused work.
        benchmark::DoNotOptimize(failures);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_CheckAndPackCalibrationBlock)->Unit(benchmark::kMicrosecond);

void BM_PackAndUnpackGsmBlock(benchmark::State& state) {
    const kalibr::device::GsmFields fields{QStringLiteral("203.0.113.250"), QStringLiteral("7755"),
                                           QStringLiteral("\"internet.beeline.ru\",\"beeline\",\"beeline\""),
                                           QStringLiteral("40"), QStringLiteral("5")};
    std::array<std::uint8_t, 217> area{};
    // The first two reply bytes are set once and stay the same across iterations; only the copied
    // block changes.
    std::array<std::uint8_t, kalibr::device::kGsmReadReplyBytes> reply{0x02, 0x50};
    for (auto _ : state) {
        kalibr::device::PackGsmBlock(fields, area);
        // kGsmBlockSize bytes of the packed area are copied into the reply from offset 5, where
        // UnpackGsmReply reads them back.
        std::copy_n(area.begin(), kalibr::device::kGsmBlockSize, reply.begin() + 5);
        const auto back = kalibr::device::UnpackGsmReply(reply);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_PackAndUnpackGsmBlock)->Unit(benchmark::kMicrosecond);

} // namespace
