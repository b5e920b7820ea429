// Google Benchmark's main for the benchmarks that drive the window: one QApplication, set up as the
// program sets it up, on Qt's offscreen platform unless the environment asks for another.
#include "app/application.h"
#include "platform/brokenpipe.h"

#include <QApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kalibr::app::setUpApplication(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
