// Google Benchmark's main for the benchmarks that drive the window: one QApplication, set up as the
// program sets it up, on Qt's offscreen platform unless the environment asks for another. The
// program's folder is a temporary one holding copies of the shipped files, so that nothing a benchmark
// makes there lands beside the build's executable.
#include "app/application.h"
#include "platform/brokenpipe.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kalibr::app::setUpApplication(app);
    QTemporaryDir programFolder;
    if (!programFolder.isValid()) {
        std::fprintf(stderr, "no temporary program folder: %s\n", qPrintable(programFolder.errorString()));
        return 1;
    }
    kalibr::platform::copyShippedFiles(programFolder.path());
    kalibr::platform::setProgramFolderOverride(programFolder.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
