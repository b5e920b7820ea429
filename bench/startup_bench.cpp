// Start-up time to the shown window: a new process of startup_probe per iteration, timed from the
// start of the process to its end, which comes at the window's first expose. The program's window
// ("kalibr") against an empty Qt window ("bare") on the same machine and display; the difference is
// what the program itself adds to a technician's wait.
#include "platform/brokenpipe.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

void startUp(benchmark::State& state, const char* mode) {
    const QString probe = QStringLiteral(KALIBR_STARTUP_PROBE);
    for (auto _ : state) {
        QProcess process; // its output is shown only when it fails
        const auto start = Clock::now();
        process.start(probe, {QString::fromLatin1(mode)});
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            qWarning("%s", process.readAllStandardError().constData());
            state.SkipWithError("startup_probe did not show its window and end");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_StartupBareQtWindow(benchmark::State& state) {
    startUp(state, "bare");
}
void BM_StartupKalibrWindow(benchmark::State& state) {
    startUp(state, "kalibr");
}
BENCHMARK(BM_StartupBareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StartupKalibrWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    // The offscreen platform unless a display is chosen (e.g. under xvfb-run), the same for both.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
