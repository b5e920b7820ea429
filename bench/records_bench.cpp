// The workshop's shared records against a real PostgreSQL server started by the benchmark (the tests'
// own, tests/records/privatepostgres.h): a backlog of queued records sent, a history search over a
// million rows, the history window opened over a station's long journal, and what keeping a record
// costs an operation with a database named against without.
#include "app/history/historywindow.h"
#include "journal/chain.h"
#include "journal/journalfile.h"
#include "journal/record.h"
#include "operations/records.h"
#include "operations/sharing.h"
#include "platform/clock.h"
#include "platform/programfolder.h"
#include "privatepostgres.h"
#include "records/history.h"
#include "records/sender.h"
#include "records/setting.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace kalibr;

namespace {

using Clock = std::chrono::steady_clock;

// One server for the whole run, with the records' database and a station's login.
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

QString stationSetting() {
    return server()->loginSetting(QStringLiteral("station_1"), QStringLiteral("kalibr"));
}

journal::Record calibration(int n) {
    journal::CalibrationValues values{QStringLiteral("XTA210990Y%1").arg(n, 7, 10, QChar(u'0')),
                                      QStringLiteral("А%1ВС77").arg(n % 1000, 3, 10, QChar(u'0')),
                                      QStringLiteral("RUS Росс.федерац."),
                                      QStringLiteral("8000"),
                                      QStringLiteral("8000"),
                                      QStringLiteral("3200"),
                                      QStringLiteral("315/80R22.5"),
                                      QStringLiteral("90"),
                                      QStringLiteral("0123456,7"),
                                      QStringLiteral("15.03.2029"),
                                      QStringLiteral("+03:00"),
                                      QStringLiteral("РФ0042"),
                                      QStringLiteral("5")};
    return journal::calibrationWriteRecord({QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"),
                                            QString::number(13000000 + n),
                                            QStringLiteral("NKM-799B-0001234")},
                                           values, QStringLiteral("Данные успешно записаны"));
}

// A station's journal of `count` records, written as the program writes them (one append each would
// take minutes with its fsync, so the rows go in whole files of the journal's own form).
void writeJournal(const QString& folder, int count) {
    // Cut into files from the newest record back, as the journal moves itself aside when full: the
    // newest file (journal.csv) is a full one and the oldest holds what is left.
    std::vector<std::vector<QByteArray>> files(1); // newest file first, each file's rows newest first
    qint64 size = 0;
    for (int n = count - 1; n >= 0; --n) {
        QByteArray row = journal::csvLine(journal::fields(calibration(n)));
        if (size + row.size() + journal::kChainDigestLength + 1 > journal::kRotateAbove - 4096) {
            files.emplace_back();
            size = 0;
        }
        size += row.size() + journal::kChainDigestLength + 1;
        files.back().push_back(std::move(row));
    }
    // Written oldest first, each row chained from the one before it as the journal's writer does.
    QByteArray previous(journal::kChainSeed);
    for (std::size_t i = files.size(); i-- > 0;) {
        const QString name = i == 0 ? QString::fromLatin1(journal::kFileName)
                                    : QStringLiteral("journal-20260101-%1.csv").arg(files.size() - i + 1);
        QByteArray bytes = journal::csvFileStart();
        for (auto row = files[i].rbegin(); row != files[i].rend(); ++row)
            bytes += journal::chainedLine(previous, *row, &previous);
        QFile out(QDir(folder).filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
    }
}

// 10 000 records queued (a station that was offline for a long time, or that is connected to the
// database for the first time), sent by one pass.
void BM_SendQueuedRecords(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir program, config;
        writeJournal(program.path(), count);
        records::setDatabaseSetting(stationSetting(), config.path());
        QString reason;
        server()->run(QStringLiteral("TRUNCATE kalibr.kalibr_record"), &reason, QStringLiteral("kalibr"));
        state.ResumeTiming();
        const auto start = Clock::now();
        const records::PassResult pass =
            records::sendQueued({program.path(), config.path()}, Clock::now() + std::chrono::minutes(5));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (pass.problem || pass.sent != count) {
            state.SkipWithError(pass.problem ? qPrintable(pass.problem->detail)
                                             : "not every record was sent");
            break;
        }
    }
    state.counters["records_per_second"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendQueuedRecords)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A search in the history over a million records of many stations, as the window makes it: connect,
// query, the rows back. /0: a VRN typed in part ("23вс7", some hundred matches of which the newest
// thousands come back), /1: a whole VRN typed anyhow, /2: nothing typed, the newest records.
void BM_HistorySearchDatabase(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    static const bool filled = [] {
        QString reason;
        // A million rows made on the server: 1000 stations' worth of VRNs, VINs and tachographs. Making
        // them takes longer than the statement bound every connection of the program sets.
        const bool ok = server()->run(QStringLiteral(R"sql(
            SET statement_timeout = 0;
            TRUNCATE kalibr.kalibr_record;
            INSERT INTO kalibr.kalibr_record (record_id, station, station_id, user_login, recorded_at, operation, port,
                device, tachograph_number, skzi_block_number, vin, vrn, country, w, k, l, tyre_size, speed,
                odometer, next_calibration, time_shift, workshop_number, skzi_list_number, gsm_ip, gsm_port,
                gsm_connection_string, gsm_transfer_interval, gsm_storage_interval, found_port, result,
                vrn_key, vin_key, tachograph_key)
            SELECT gen_random_uuid(), 'Пост ' || (n % 1000), md5((n % 1000)::text)::uuid, 'master',
                now() - n * interval '1 minute', 'Запись калибровки', 'COM 11', '/dev/ttyACM0',
                (13000000 + n)::text, 'NKM-799B-0001234', 'XTA210990Y' || lpad(n::text, 7, '0'),
                'А' || lpad((n % 997)::text, 3, '0') || 'ВС' || (n % 89 + 10), 'RUS', '8000', '8000', '3200',
                '315/80R22.5', '90', '0123456,7', '15.03.2029', '+03:00', 'РФ0042', '5', '', '', '', '', '',
                '', 'Данные успешно записаны',
                'A' || lpad((n % 997)::text, 3, '0') || 'BC' || (n % 89 + 10), 'XTA210990Y' || lpad(n::text, 7, '0'),
                (13000000 + n)::text
            FROM generate_series(1, 1000000) AS n;
            ANALYZE kalibr.kalibr_record;)sql"),
                                      &reason, QStringLiteral("kalibr"));
        if (!ok)
            std::fprintf(stderr, "the million rows: %s\n", qPrintable(reason));
        return ok;
    }();
    if (!filled) {
        state.SkipWithError("the rows could not be made");
        return;
    }
    journal::RecordFilter filter;
    if (state.range(0) == 0)
        filter.anyNumber = QStringLiteral("23вс7");
    else if (state.range(0) == 1)
        filter.anyNumber = QStringLiteral("a123 bc 77");
    // /…/0: a connection of its own for each search and every column; /…/1: as the history window
    // searches, on the connection it keeps and with the columns it lists.
    const bool asTheWindow = state.range(1) == 1;
    records::HistoryConnection kept;
    std::size_t found = 0;
    for (auto _ : state) {
        const records::DatabaseHistory history =
            asTheWindow
                ? records::databaseHistory(stationSetting(), filter, Clock::now() + std::chrono::minutes(1),
                                           nullptr, records::kHistoryLimit, app::HistoryWindow::readColumns(),
                                           &kept)
                : records::databaseHistory(stationSetting(), filter, Clock::now() + std::chrono::minutes(1));
        if (history.problem) {
            state.SkipWithError(qPrintable(history.problem->detail));
            break;
        }
        found = history.entries.size();
    }
    state.counters["rows_found"] = double(found);
}
BENCHMARK(BM_HistorySearchDatabase)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// What every search pays before its query: a connection of its own, the login and the statement
// bounds set (records/database.h), then closed.
void BM_DatabaseConnect(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    for (auto _ : state) {
        records::Connection connection =
            records::Connection::open(stationSetting(), Clock::now() + std::chrono::minutes(1));
        if (!connection.ok()) {
            state.SkipWithError(qPrintable(connection.problem()->detail));
            break;
        }
    }
}
BENCHMARK(BM_DatabaseConnect)->Unit(benchmark::kMillisecond);

// The history window opened over a station's 100 000 records (about four journal files of 10 MB),
// without a database. /0: from the click's handler to the window shown and answering (the records are
// read on a thread of their own); /1: to the list filled; /2: to the newest records listed (the newest
// journal file's, which come first). Each read is let end, untimed, before the next iteration.
void BM_HistoryWindowLocal(benchmark::State& state) {
    const int until = int(state.range(1));
    QTemporaryDir program, config;
    writeJournal(program.path(), int(state.range(0)));
    const QString previous = platform::programFolderOverride();
    platform::setProgramFolderOverride(program.path());
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    std::size_t listed = 0;
    std::size_t firstListed = 0; // what was listed when the time was taken
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto window = std::make_unique<app::HistoryWindow>(
            nullptr, [](const QStringList&) {}, std::function<void()>{});
        window->show();
        QCoreApplication::processEvents();
        if (until == 1 && !QTest::qWaitFor([&] { return !window->busy(); }, 60000)) {
            state.SkipWithError("the list was not filled");
            break;
        }
        if (until == 2 && !QTest::qWaitFor([&] { return !window->entries().empty(); }, 60000)) {
            state.SkipWithError("the list was not filled");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        firstListed = window->entries().size();
        if (!QTest::qWaitFor([&] { return !window->busy(); }, 60000)) {
            state.SkipWithError("the list was not filled");
            break;
        }
        listed = window->entries().size();
        window.reset();
        QTest::qWait(200); // the list freed on its own thread, away from the next iteration
    }
    state.counters["records"] = double(listed);
    state.counters["listed_then"] = double(firstListed);
    qputenv("XDG_CONFIG_HOME", previousConfig);
    platform::setProgramFolderOverride(previous);
}
BENCHMARK(BM_HistoryWindowLocal)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What keeping one record costs the operation that makes it (the window runs it on its worker
// thread, so the window's own thread pays none of it): the append with its lock and flush (as without
// a database) and, with one named, the hand-over to the program's sender. /0: no database, /1: one
// named and reachable, the sender sending each record meanwhile.
void BM_RecordKept(benchmark::State& state) {
    const bool named = state.range(0) == 1;
    if (named && !server()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    QTemporaryDir program, config;
    const QString previous = platform::programFolderOverride();
    platform::setProgramFolderOverride(program.path());
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (named)
        records::setDatabaseSetting(stationSetting());
    operations::startSharing();
    if (named != (operations::sharingSender() != nullptr)) {
        state.SkipWithError("the sender is not as the case needs");
        operations::stopSharing();
        return;
    }
    int n = 0;
    for (auto _ : state) {
        operations::Outcome outcome;
        operations::keepRecord(outcome, calibration(++n), platform::StopToken{});
        if (!outcome.everythingKept()) {
            state.SkipWithError("the record was not kept");
            break;
        }
    }
    state.SetLabel(named ? "database named" : "no database");
    operations::stopSharing();
    qputenv("XDG_CONFIG_HOME", previousConfig);
    platform::setProgramFolderOverride(previous);
}
BENCHMARK(BM_RecordKept)->DenseRange(0, 1)->Iterations(500)->UseRealTime();

} // namespace
