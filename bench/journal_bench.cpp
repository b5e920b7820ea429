// What keeping the workshop journal adds to a write to the tachograph: the record built from the window's
// texts, its CSV row, and the append with its lock and its flush to disk.
#include "journal/journalfile.h"
#include "journal/record.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kalibr::journal;

namespace {

const DeviceContext kDevice{QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"),
                            QStringLiteral("1234567"), QStringLiteral("0000123456789")};

// A calibration as a technician sends it, Cyrillic registration number and a result text.
Record calibration() {
    const CalibrationValues values{QStringLiteral("XTA210990Y1234567"),
                                   QStringLiteral("А123ВС77"),
                                   QStringLiteral("RUS"),
                                   QStringLiteral("8000"),
                                   QStringLiteral("8000"),
                                   QStringLiteral("3200"),
                                   QStringLiteral("315/80R22.5"),
                                   QStringLiteral("90"),
                                   QStringLiteral("0123456,7"),
                                   QStringLiteral("15.03.2029"),
                                   QStringLiteral("+3"),
                                   QStringLiteral("00"),
                                   QStringLiteral("1")};
    return calibrationWriteRecord(kDevice, values, QStringLiteral("Данные успешно записаны"));
}

void BM_JournalRow(benchmark::State& state) {
    for (auto _ : state) {
        QByteArray row = csvLine(fields(calibration()));
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_JournalRow);

// The whole cost a write pays: record, row, open, lock, one write, fsync, close. The journal grows as it
// does in use (one run appends some thousands of records, far from the size at which it moves).
void BM_JournalAppendRecord(benchmark::State& state) {
    QTemporaryDir folder;
    for (auto _ : state) {
        if (!appendRecord(folder.path(), calibration())) {
            state.SkipWithError("the record was not kept");
            break;
        }
    }
    state.SetLabel("with fsync");
}
BENCHMARK(BM_JournalAppendRecord)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
