// The device search against the waits the protocol itself requires, and the cost of an absent port.
//
// A whole search with the tachograph on COM11 and COM1 to COM10 absent must wait 400 ms for the
// probe's reply and 400 ms for the identity's; everything else (ten failed opens, opening and
// configuring the port three times, the transfers, the event handling inside the waits, the list and
// labels) is overhead, reported as a share of those 800 ms.
#include "app/application.h"
#include "app/tform1.h"
#include "device/frames.h"
#include "device/session.h"
#include "operationwait.h"
#include "platform/messages.h"
#include "support/tachographsim.h"

#include <QApplication>
#include <QComboBox>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

class SilentMessages : public kalibr::platform::MessageSink {
public:
    SilentMessages() { kalibr::platform::setMessageSink(this); }
    ~SilentMessages() override { kalibr::platform::setMessageSink(nullptr); }
    void show(QWidget*, const kalibr::platform::Message&) override {}
};

void BM_SearchWithTachographOnCom11(benchmark::State& state) {
    kalibr::test::PortsFolder ports;            // COM1 to COM42 absent ...
    kalibr::test::TachographSim sim(ports, 11); // ... but for the tachograph on COM11
    SilentMessages messages;
    kalibr::app::TForm1 form;
    const double required =
        std::chrono::duration<double>(kalibr::device::kProbeWait + kalibr::device::kIdentityWait).count();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        form.Search_ButtonClick();
        kalibr::bench::waitForOperation(form);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
        if (form.SelectedPortIndex != 10)
            state.SkipWithError("the tachograph on COM11 was not found");
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["required_ms"] = required * 1e3;
    state.counters["overhead_ms"] = (mean - required) * 1e3;
    state.counters["overhead_pct"] = (mean - required) / required * 100.0;
}
BENCHMARK(BM_SearchWithTachographOnCom11)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// An absent port (a link to nothing in the ports folder): the search's silent check, and the session
// of an exchange, which also records why the port did not open.
void BM_OpenAbsentPort(benchmark::State& state) {
    kalibr::test::PortsFolder ports;
    const bool quietly = state.range(0) == 0;
    auto& backend = kalibr::platform::serialBackend();
    for (auto _ : state) {
        if (quietly) {
            const auto opened = backend.open(kalibr::platform::portDevicePath(1));
            benchmark::DoNotOptimize(opened);
            backend.close(opened.handle);
        } else {
            const kalibr::device::Session session(0);
            benchmark::DoNotOptimize(session.port().opened());
        }
    }
    state.SetLabel(quietly ? "search check" : "OpenDevicePort");
}
BENCHMARK(BM_OpenAbsentPort)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
