// What keeping the workshop journal adds to a write to the tachograph: the record built from the window's
// texts, its CSV row, and the append with its lock and its flush to disk; and the check of the journal's
// chain over a full file.
#include "journal/chain.h"
#include "journal/journalfile.h"
#include "journal/record.h"

#include <QDir>
#include <QFile>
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

// journal --verify over a journal.csv just short of the size at which it is moved aside (10 MB, some
// 25 000 calibration rows, each chained from the one before): the file read, split into rows, and each
// row's digest recomputed and compared.
void BM_JournalVerifyChainFullFile(benchmark::State& state) {
    QTemporaryDir folder;
    const QByteArray line = csvLine(fields(calibration()));
    QByteArray bytes = csvFileStart();
    QByteArray previous(kChainSeed);
    qint64 rows = 0;
    while (bytes.size() + line.size() + kChainDigestLength + 3 <= kRotateAbove) {
        bytes += chainedLine(previous, line, &previous);
        ++rows;
    }
    QFile file(QDir(folder.path()).filePath(QString::fromLatin1(kFileName)));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("the journal could not be written");
        return;
    }
    file.close();
    for (auto _ : state) {
        const ChainReport report = verifyJournalChain(folder.path());
        if (!report.whole || report.rowsChecked != rows) {
            state.SkipWithError("the chain did not check whole");
            break;
        }
    }
    state.counters["rows"] = double(rows);
    state.counters["MiB"] = double(bytes.size()) / (1024 * 1024);
}
BENCHMARK(BM_JournalVerifyChainFullFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
