// The full-size sticker of the second worked example (6890 × 1280): RenderSticker plus the BMP save,
// timed with Google Benchmark; and its peak memory above the program's resting memory.
//
// Peak memory: before the first sticker is drawn the process's high-water mark of resident memory
// (VmHWM) is reset to its current resident size by writing "5" to /proc/self/clear_refs; after one
// RenderSticker + save, VmHWM − the resident size before is the peak the command added. This is
// done for the first sticker of the process (fonts and glyph caches still cold) and again when warm.
// For a second opinion, heaptrack's peak heap of a run with --benchmark_filter=NONE can be compared
// with that of a run with KALIBR_BENCH_REST_ONLY=1, which stops before drawing anything.
#include "platform/brokenpipe.h"
#include "sticker/stickerbmp.h"
#include "sticker/stickerrender.h"
#include "sticker/stickertestdata.h" // tests/sticker

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace kalibr;
using namespace kalibr::sticker;

namespace {

QString benchFolder() {
    static QTemporaryDir dir;
    return dir.path();
}

void renderAndSave(const TStickerFields& fields, const QString& path) {
    const QImage image = RenderSticker(fields);
    if (!saveStickerBmp(image, path))
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
}

void BM_RenderStickerAndSaveBmp(benchmark::State& state) {
    const TStickerFields fields = test::secondExampleFields();
    const QString path = benchFolder() + QStringLiteral("/А123ВС77.bmp");
    for (auto _ : state)
        renderAndSave(fields, path);
    state.counters["bytes_written"] = static_cast<double>(QFile(path).size());
}
BENCHMARK(BM_RenderStickerAndSaveBmp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RenderSticker(benchmark::State& state) {
    const TStickerFields fields = test::secondExampleFields();
    for (auto _ : state) {
        QImage image = RenderSticker(fields);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RenderSticker)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_SaveBmp(benchmark::State& state) {
    const QImage image = RenderSticker(test::secondExampleFields());
    const QString path = benchFolder() + QStringLiteral("/save.bmp");
    for (auto _ : state)
        saveStickerBmp(image, path);
}
BENCHMARK(BM_SaveBmp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_DrawStickerPreview(benchmark::State& state) {
    const TStickerFields fields = test::secondExampleFields();
    QImage picture(405, 60, QImage::Format_RGB32);
    for (auto _ : state) {
        DrawStickerPreview(fields, picture, 96);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_DrawStickerPreview)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// One RenderSticker + save; returns the peak resident memory above the resting size, in KiB.
long peakAboveRestKb(const TStickerFields& fields, const QString& path) {
    const long rest = statusKb("VmRSS");
    if (!resetPeak())
        return -1;
    renderAndSave(fields, path);
    return statusKb("VmHWM") - rest;
}

} // namespace

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // KALIBR_BENCH_REST_ONLY=1 draws nothing: the baseline of a heaptrack comparison.
    if (qEnvironmentVariableIntValue("KALIBR_BENCH_REST_ONLY") == 1)
        return 0;
    const TStickerFields fields = test::secondExampleFields();
    const QString path = benchFolder() + QStringLiteral("/peak.bmp");
    const long cold = peakAboveRestKb(fields, path);
    const long warm = peakAboveRestKb(fields, path);
    std::printf("Peak resident memory above rest, RenderSticker + BMP save of 6890 x 1280: "
                "first in the process %.2f MiB, later %.2f MiB (VmHWM after clear_refs)\n",
                cold / 1024.0, warm / 1024.0);
    std::printf("BMP file: %lld bytes\n", static_cast<long long>(QFile(path).size()));
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
