// Who is due, and the letters: the due list over a station's 100 000 journal records and over a
// million shared records in a real PostgreSQL server (the tests' own, tests/records/privatepostgres.h),
// and twenty letters made by `orlix-kalibr letters` with one office against one letter.
#include "job/job.h"
#include "job/keptjobs.h"
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "journal/record.h"
#include "operations/due.h"
#include "platform/clock.h"
#include "platform/programfolder.h"
#include "privatepostgres.h"
#include "records/duerecords.h"
#include "records/setting.h"
#include "settings/settings_file.h"
#include "support/samplejob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace kalibr;

namespace {

using Clock = std::chrono::steady_clock;

const QDate kToday(2027, 6, 1);

// A workshop's mix: of every ten records four are calibration writes (one in ten of them refused),
// four searches and two GSM writes; `vehicles` VINs come back every few years.
journal::Record record(int n, int vehicles) {
    const int kind = n % 10;
    const int vehicle = (n / 10 * 4 + kind) % vehicles;
    journal::DeviceContext device{QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"),
                                  QString::number(13000000 + vehicle), QStringLiteral("NKM-799B-0001234")};
    if (kind < 4) {
        journal::CalibrationValues values;
        values.vin = QStringLiteral("XTA210990Y%1").arg(vehicle, 7, 10, QChar(u'0'));
        values.vrn = QStringLiteral("А%1ВС77").arg(vehicle % 1000, 3, 10, QChar(u'0'));
        values.nextCalibration = kToday.addDays(n % 1200 - 400).toString(QStringLiteral("dd.MM.yyyy"));
        return journal::calibrationWriteRecord(device, values,
                                               n % 37 == 0
                                                   ? QStringLiteral("Произошла ошибка, повторите попытку.")
                                                   : QStringLiteral("Данные успешно записаны"));
    }
    if (kind < 8)
        return journal::searchRecord(device, QStringLiteral("COM 11"),
                                     QStringLiteral("Устройство обнаружено"));
    return journal::gsmWriteRecord(device, {}, QStringLiteral("Данные успешно записаны"));
}

// A station's journal of `count` records in files of the journal's own form, oldest first, each record a
// minute after the one before.
void writeJournal(const QString& folder, int count, int vehicles) {
    const QDateTime start(kToday.addYears(-3), QTime(8, 0));
    std::vector<QByteArray> files(1, journal::csvFileStart());
    for (int n = 0; n < count; ++n) {
        platform::setNowFunction([&] { return start.addSecs(60LL * n); });
        const QByteArray row = journal::csvLine(journal::fields(record(n, vehicles)));
        if (files.back().size() + row.size() > journal::kRotateAbove - 4096)
            files.push_back(journal::csvFileStart());
        files.back() += row;
    }
    platform::setNowFunction({});
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QString name = i + 1 == files.size() ? QString::fromLatin1(journal::kFileName)
                                                   : QStringLiteral("journal-20260101-%1.csv").arg(i + 1);
        QFile out(QDir(folder).filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(files[i]);
    }
}

// The due list of a station's 100 000 records (about four journal files), 20 000 vehicles, none with a
// kept job: reading and picking, as `due` and "Сроки" make it.
void BM_DueLocal(benchmark::State& state) {
    QTemporaryDir program;
    writeJournal(program.path(), int(state.range(0)), 20000);
    const QString previous = platform::programFolderOverride();
    platform::setProgramFolderOverride(program.path());
    std::size_t due = 0;
    for (auto _ : state) {
        const operations::DueList list = operations::dueList({30, kToday, false});
        if (!list.failure.isEmpty()) {
            state.SkipWithError(qPrintable(list.failure));
            break;
        }
        due = list.vehicles.size();
    }
    state.counters["vehicles_due"] = double(due);
    platform::setProgramFolderOverride(previous);
}
BENCHMARK(BM_DueLocal)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The share of the journal's reading in it: the same files read with the same columns, nothing picked.
void BM_DueLocalReadOnly(benchmark::State& state) {
    QTemporaryDir program;
    writeJournal(program.path(), int(state.range(0)), 20000);
    journal::ColumnSet columns;
    for (int c : {journal::TimeColumn, journal::OperationColumn, journal::VinColumn, journal::VrnColumn,
                  journal::NextCalibrationColumn, journal::ResultColumn, journal::RecordIdColumn,
                  journal::StationColumn, journal::KeptJobColumn})
        columns.set(std::size_t(c));
    std::size_t read = 0;
    for (auto _ : state) {
        const auto rows = journal::readJournal(program.path(), {}, nullptr, columns);
        read = rows ? rows->size() : 0;
    }
    state.counters["records"] = double(read);
}
BENCHMARK(BM_DueLocalReadOnly)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

kalibr::test::PrivatePostgres* server() {
    static kalibr::test::PrivatePostgres* started = [] {
        auto* s = new kalibr::test::PrivatePostgres;
        QString reason;
        if (!s->start(&reason) || !s->makeRecordsDatabase(QStringLiteral("kalibr"), &reason) ||
            !s->makeStationRole(QStringLiteral("station_1"), QStringLiteral("one"), &reason)) {
            std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(reason));
            delete s;
            return static_cast<kalibr::test::PrivatePostgres*>(nullptr);
        }
        qputenv("PGPASSFILE",
                QFile::encodeName(s->writePassFile({{QStringLiteral("station_1"), QStringLiteral("one")}},
                                                   QStringLiteral("pgpass"))));
        return s;
    }();
    return started;
}

// The due list of a million shared records of many stations over nearly four years (the mix above,
// 100 000 vehicles each calibrated about once a year, the next calibration a year after each, a kept
// job with every accepted write), as `due --all-stations` makes it: connect, the server reads the due
// vehicles' latest accepted writes from the table it keeps of them, by the due date's index; they and the
// letters' records come back and are read.
void BM_DueDatabase(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    QString reason;
    const bool filled =
        server()->run(QStringLiteral(R"sql(
        SET statement_timeout = 0;
        TRUNCATE kalibr.kalibr_record, kalibr.kalibr_vehicle;
        INSERT INTO kalibr.kalibr_record (record_id, station, station_id, user_login, recorded_at, operation, port,
            device, tachograph_number, skzi_block_number, vin, vrn, country, w, k, l, tyre_size, speed,
            odometer, next_calibration, time_shift, workshop_number, skzi_list_number, gsm_ip, gsm_port,
            gsm_connection_string, gsm_transfer_interval, gsm_storage_interval, found_port, result,
            job_file, job, vrn_key, vin_key, tachograph_key)
        SELECT gen_random_uuid(), 'Пост ' || (n % 20), md5((n % 20)::text)::uuid, 'master',
            timestamptz '2027-06-01' - (1000000 - n) * interval '2 minutes',
            CASE WHEN n % 10 < 4 THEN 'Запись калибровки' WHEN n % 10 < 8 THEN 'Поиск тахографа'
                 ELSE 'Запись настроек GSM' END,
            'COM 11', '/dev/ttyACM0', (13000000 + v)::text, 'NKM-799B-0001234',
            'XTA210990Y' || lpad(v::text, 7, '0'), 'А' || lpad((v % 1000)::text, 3, '0') || 'ВС77', 'RUS',
            '8000', '8000', '3200', '315/80R22.5', '90', '0123456,7',
            to_char(timestamptz '2027-06-01' - (1000000 - n) * interval '2 minutes' + interval '1 year', 'DD.MM.YYYY'), '+03:00', 'РФ0042', '5', '', '',
            '', '', '', '',
            CASE WHEN n % 37 = 0 THEN 'Произошла ошибка, повторите попытку.' ELSE 'Данные успешно записаны' END,
            CASE WHEN n % 10 < 4 THEN 'job.txt' END,
            CASE WHEN n % 10 < 4 THEN repeat(E'строка задания\r\n', 51) END,
            'A' || lpad((v % 1000)::text, 3, '0') || 'BC77', 'XTA210990Y' || lpad(v::text, 7, '0'),
            (13000000 + v)::text
        FROM generate_series(1, 1000000) AS n, LATERAL (SELECT (n / 10 * 4 + n % 10) % 100000 AS v) AS vehicle;)sql"),
                      &reason, QStringLiteral("kalibr")) &&
        // The visibility map set, as the server's autovacuum leaves an appended table.
        server()->run(QStringLiteral("VACUUM ANALYZE kalibr.kalibr_record, kalibr.kalibr_vehicle"), &reason,
                      QStringLiteral("kalibr"));
    if (!filled) {
        state.SkipWithError(qPrintable(reason));
        return;
    }
    QTemporaryDir config, program;
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    records::setDatabaseSetting(
        server()->loginSetting(QStringLiteral("station_1"), QStringLiteral("kalibr")));
    const QString previous = platform::programFolderOverride();
    platform::setProgramFolderOverride(program.path());
    std::size_t due = 0;
    for (auto _ : state) {
        const operations::DueList list = operations::dueList({30, kToday, true});
        if (!list.fromDatabase) {
            state.SkipWithError(qPrintable(list.messages.join(u' ')));
            break;
        }
        due = list.vehicles.size();
    }
    state.counters["vehicles_due"] = double(due);
    // Whether the server read the due vehicles from the index on their due date (for docs/benchmarks.md).
    const QStringList plan = server()->column(
        QStringLiteral("EXPLAIN SELECT vin_key FROM kalibr.kalibr_vehicle WHERE due_on <= date '2027-07-01' "
                       "OR due_on IS NULL"),
        QStringLiteral("kalibr"));
    state.counters["due_date_index"] = plan.filter(QStringLiteral("kalibr_vehicle_due")).isEmpty() ? 0 : 1;
    // The server's own share of the list (for docs/benchmarks.md): the statement's execution, as the
    // server times it, without the connection, the transfer and this process's reading.
    const QStringList analysed =
        server()->column(QStringLiteral("EXPLAIN (ANALYZE) ") +
                             QString::fromUtf8(records::latestCalibrationsSql())
                                 .replace(QStringLiteral("$1::date"),
                                          u'\'' + kToday.addDays(30).toString(Qt::ISODate) + u'\''),
                         QStringLiteral("kalibr"));
    const QStringList executed = analysed.filter(QStringLiteral("Execution Time"));
    state.counters["server_ms"] = executed.isEmpty() ? -1 : executed.first().section(u' ', 2, 2).toDouble();
    platform::setProgramFolderOverride(previous);
    qputenv("XDG_CONFIG_HOME", previousConfig);
}
BENCHMARK(BM_DueDatabase)->Unit(benchmark::kMillisecond)->Iterations(10);

// `orlix-kalibr letters` from process start to exit, with one office for all: /1 one owner's letter
// (the office's start and one letter), /20 twenty owners' letters. The share of each letter beyond the
// first is (t20 - t1) / 19.
void BM_Letters(benchmark::State& state) {
    const int owners = int(state.range(0));
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    for (const char* name :
         {"orlix-kalibr", "libkalibr-word-server.so", "Письмо о сроке калибровки - шаблон.dot"}) {
        const QString source = QStringLiteral(KALIBR_BIN_DIR "/") + QString::fromUtf8(name);
        const QString target = bin + u'/' + QString::fromUtf8(name);
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
            QFile::copy(source, target);
    }
    // Each owner's vehicle: an accepted write a year ago, due within the month, its job kept.
    for (int n = 0; n < owners; ++n) {
        const QDateTime at(kToday.addYears(-1), QTime(9, n));
        platform::setNowFunction([at] { return at; });
        QStringList values = kalibr::test::sampleJob();
        values[settings::Vin] = QStringLiteral("XTA210990Y%1").arg(n, 7, 10, QChar(u'0'));
        values[settings::Vrn] = QStringLiteral("А%1ВС77").arg(n, 3, 10, QChar(u'0'));
        values[settings::NextCalibration] = kToday.addDays(n).toString(QStringLiteral("dd.MM.yyyy"));
        values[settings::Owner] = QStringLiteral("ООО Владелец %1").arg(n);
        values[settings::OwnerAddress] = QStringLiteral("г. Тверь, ул. Советская, %1").arg(n);
        journal::CalibrationValues v;
        v.vin = values[settings::Vin];
        v.vrn = values[settings::Vrn];
        v.nextCalibration = values[settings::NextCalibration];
        journal::Record r = journal::calibrationWriteRecord({}, v, QStringLiteral("Данные успешно записаны"));
        const auto kept =
            job::keepJob(bin, job::openedJob(values), r.time, [](int line) { return QString::number(line); });
        if (kept)
            r.keptJob = QFileInfo(*kept).fileName();
        journal::appendRecord(bin, r);
    }
    platform::setNowFunction({});
    int letters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        state.ResumeTiming();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(bin + QStringLiteral("/orlix-kalibr"),
                      {QStringLiteral("letters"), QStringLiteral("--today"), kToday.toString(Qt::ISODate),
                       QStringLiteral("--out-dir"), out.path()});
        process.waitForFinished(300000);
        state.PauseTiming();
        letters = int(QDir(out.path()).entryList(QDir::Files).size());
        if (letters != owners) {
            state.SkipWithError("not every letter was made");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["letters"] = letters;
}
BENCHMARK(BM_Letters)->Arg(1)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
