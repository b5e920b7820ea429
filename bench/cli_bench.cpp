// orlix-kalibr from process start to exit, as a script runs it.
//
// write-calibration against the simulated tachograph on COM5 with the port given: the protocol itself
// waits 400 ms for the identity and 200 ms for the write's reply, so 600 ms are required; the rest
// (the process's start and end, reading and opening the job, the checks, the ports, the journal's
// record) is overhead. The dry run, which touches no port, is the same program without the device.
//
// certificate --out x.pdf against LibreOffice's own `soffice --headless --convert-to pdf` of the same
// template, in turn, each with a profile kept between its runs: the ratio, and where the command's time
// goes (read from the office's log with the monotonic clock's time on each line): its own start, the
// office's start, the connection, the document from the template, the filling, the export and write,
// and the end. And twenty certificates in one command (--out-dir) against one office start plus 0.3 s
// each, the start measured in the same command; and the folder of a period of 200 accepted calibrations
// for an inspector (audit) against the same budget.
#include "device/frames.h"
#include "job/job.h"
#include "job/keptjobs.h"
#include "journal/journalfile.h"
#include "journal/record.h"
#include "settings/settings_file.h"
#include "support/tachographsim.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QStringList sampleJob() {
    QStringList v(51);
    v[0] = QStringLiteral("XTA210990Y1234567");
    v[1] = QStringLiteral("А123ВС77");
    v[2] = QStringLiteral("43");
    v[3] = QStringLiteral("8000");
    v[4] = QStringLiteral("3250");
    v[5] = QStringLiteral("315/80R22.5");
    v[6] = QStringLiteral("90");
    v[7] = QStringLiteral("0012345,6");
    v[8] = QStringLiteral("15.03.2025");
    v[9] = QStringLiteral("+3");
    v[10] = QStringLiteral("30");
    v[11] = QStringLiteral("1");
    v[12] = QStringLiteral("\"internet\",\"\",\"\"");
    v[13] = QStringLiteral("10.20.30.40");
    v[14] = QStringLiteral("7755");
    v[15] = QStringLiteral("60");
    v[16] = QStringLiteral("10");
    v[17] = QStringLiteral("РФ0042");
    v[18] = QStringLiteral("ООО Тахосервис");
    v[26] = QStringLiteral("13000042");
    v[27] = QStringLiteral("NKM-799B-0001234");
    v[34] = QStringLiteral("ИП Иванов");
    v[49] = QStringLiteral("2");
    v[50] = QStringLiteral("3");
    return v;
}

// A program folder of the command line's own, as build/bin is: the program and its plugin linked in,
// the template and presets beside them, and a job.
struct CliFolder {
    QTemporaryDir dir;
    QString bin = dir.filePath(QStringLiteral("bin"));
    QString job = dir.filePath(QStringLiteral("job.txt"));

    CliFolder() {
        QDir().mkpath(bin);
        for (const char* name : {"orlix-kalibr", "libkalibr-word-server.so", "gsm_presets.json",
                                 "Заключение о калибровке - шаблон.dot"}) {
            const QString source = QStringLiteral(KALIBR_BIN_DIR "/") + QString::fromUtf8(name);
            const QString target = bin + u'/' + QString::fromUtf8(name);
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
                QFile::copy(source, target);
        }
        QFile file(job);
        if (file.open(QIODevice::WriteOnly))
            file.write(kalibr::settings::encode(sampleJob()));
    }

    QString cache = dir.filePath(QStringLiteral("cache"));

    // Runs the program to its end; the exit status, and the time from start to exit. With log, the
    // office's log lines, each with the monotonic clock's time (seconds) in front, go there.
    int run(const QStringList& arguments, double& seconds, QString* log = nullptr,
            Clock::time_point* started = nullptr) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The command line's office profile, kept between the runs of this benchmark.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        if (log) {
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kalibr.office.info=true"));
            env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{message}"));
        } else {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        process.setProcessEnvironment(env);
        const auto start = Clock::now();
        process.start(bin + QStringLiteral("/orlix-kalibr"), arguments);
        process.waitForFinished(300000);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (log)
            *log = QString::fromUtf8(process.readAllStandardError());
        if (started)
            *started = start;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

// Seconds of the monotonic clock (the clock of Qt's "%{time boot}").
double bootSeconds(Clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

// The time of the first log line that holds the text, or a negative number.
double whenLogged(const QString& log, const QString& text) {
    for (const QString& line : log.split(u'\n'))
        if (line.contains(text))
            return line.trimmed().section(u' ', 0, 0).toDouble();
    return -1;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// LibreOffice's own conversion of the template to PDF, with a profile kept between its runs.
struct SofficeConversion {
    QTemporaryDir dir;
    QString profile = QStringLiteral("file://") + dir.filePath(QStringLiteral("profile"));
    QString templateFile = QStringLiteral(KALIBR_BIN_DIR "/Заключение о калибровке - шаблон.dot");

    bool run(double& seconds) const {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        const auto start = Clock::now();
        process.start(QStringLiteral("/usr/lib/libreoffice/program/soffice"),
                      {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                       QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                       dir.filePath(QStringLiteral("out")), templateFile});
        process.waitForFinished(300000);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
               QFile::exists(dir.filePath(QStringLiteral("out/Заключение о калибровке - шаблон.pdf")));
    }
};

void BM_CliWriteCalibration(benchmark::State& state) {
    kalibr::test::PortsFolder ports;
    kalibr::test::TachographSim sim(ports, 5);
    CliFolder cli;
    const bool dryRun = state.range(0) == 1;
    QStringList arguments = {QStringLiteral("write-calibration"), cli.job,
                             QStringLiteral("--skzi-list-number"), QStringLiteral("5")};
    arguments << (dryRun ? QStringLiteral("--dry-run") : QStringLiteral("--port=COM5"));
    double total = 0;
    for (auto _ : state) {
        double seconds = 0;
        if (cli.run(arguments, seconds) != 0) {
            state.SkipWithError("orlix-kalibr write-calibration failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double required = dryRun ? 0.0 : 0.6;
    state.SetLabel(dryRun ? "--dry-run, no port" : "--port COM5");
    state.counters["required_ms"] = required * 1000;
    state.counters["overhead_ms"] = (total / static_cast<double>(state.iterations()) - required) * 1000;
}
BENCHMARK(BM_CliWriteCalibration)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One certificate to PDF, against soffice --convert-to pdf of the same template: the two run in turn,
// the order changing every iteration, and the ratio is taken pair by pair.
void BM_CliCertificatePdfAgainstSoffice(benchmark::State& state) {
    CliFolder cli;
    SofficeConversion soffice;
    const QString out = cli.dir.filePath(QStringLiteral("c.pdf"));
    const QStringList arguments = {QStringLiteral("certificate"), cli.job, QStringLiteral("--out"), out};
    double seconds = 0;
    // Each keeps its profile: made here, outside the timing.
    if (cli.run(arguments, seconds) != 0 || !soffice.run(seconds)) {
        state.SkipWithError("orlix-kalibr certificate or soffice --convert-to failed");
        return;
    }
    // The phases, in seconds, from the log's lines: name and the line that ends it.
    const std::vector<std::pair<const char*, QString>> marks = {
        {"own_start_ms", QStringLiteral("starting the office")},
        {"office_start_ms", QStringLiteral("pipe is there")},
        {"connection_ms", QStringLiteral("answers after")},
        {"document_ms", QStringLiteral("a new document from")},
        {"fill_ms", QStringLiteral("stored with the filter")},
        {"export_ms", QStringLiteral("is written to")},
    };
    std::map<std::string, double> phases;
    std::vector<double> ratios;
    double sofficeTotal = 0;
    int turn = 0;
    for (auto _ : state) {
        double command = 0, converted = 0;
        QString log;
        Clock::time_point started;
        const bool commandFirst = turn++ % 2 == 0;
        bool done = true;
        if (!commandFirst)
            done = soffice.run(converted) && done;
        done = cli.run(arguments, command, &log, &started) == 0 && done;
        if (commandFirst)
            done = soffice.run(converted) && done;
        if (!done) {
            state.SkipWithError("orlix-kalibr certificate or soffice --convert-to failed");
            return;
        }
        state.SetIterationTime(command);
        ratios.push_back(command / converted);
        sofficeTotal += converted;
        double last = bootSeconds(started);
        for (const auto& [name, text] : marks) {
            const double at = whenLogged(log, text);
            if (at < 0)
                continue;
            phases[name] += at - last;
            last = at;
        }
        phases["end_ms"] += bootSeconds(started) + command - last;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["soffice_ms"] = sofficeTotal / n * 1000;
    state.counters["ratio_median"] = median(ratios);
    for (const auto& [name, total] : phases)
        state.counters[name] = total / n * 1000;
}
BENCHMARK(BM_CliCertificatePdfAgainstSoffice)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Twenty certificates in one command, against the office's start in that command plus 0.3 s each;
// beside it the one-certificate command, in turn.
void BM_CliTwentyCertificates(benchmark::State& state) {
    CliFolder cli;
    QStringList jobs;
    for (int n = 1; n <= 20; ++n) {
        QStringList values = sampleJob();
        values[1] = QStringLiteral("А%1ВС77").arg(n, 3, 10, QLatin1Char('0'));
        const QString job = cli.dir.filePath(QStringLiteral("job%1.txt").arg(n));
        QFile file(job);
        if (file.open(QIODevice::WriteOnly))
            file.write(kalibr::settings::encode(values));
        jobs << job;
    }
    const QString outDir = cli.dir.filePath(QStringLiteral("out"));
    double seconds = 0;
    if (cli.run({QStringLiteral("certificate"), cli.job, QStringLiteral("--out"),
                 cli.dir.filePath(QStringLiteral("c.pdf"))},
                seconds) != 0) {
        state.SkipWithError("orlix-kalibr certificate failed");
        return;
    }
    double one = 0, twenty = 0, start = 0;
    std::vector<double> perCertificate;
    for (auto _ : state) {
        QDir(outDir).removeRecursively();
        QDir().mkpath(outDir);
        double single = 0, all = 0;
        QString log;
        Clock::time_point started;
        if (cli.run({QStringLiteral("certificate"), cli.job, QStringLiteral("--out"),
                     cli.dir.filePath(QStringLiteral("c.pdf"))},
                    single) != 0 ||
            cli.run(QStringList{QStringLiteral("certificate")} + jobs +
                        QStringList{QStringLiteral("--out-dir"), outDir},
                    all, &log, &started) != 0) {
            state.SkipWithError("orlix-kalibr certificate failed");
            return;
        }
        state.SetIterationTime(all);
        // The office's start: from the command's start until the office answers.
        const double officeStart = whenLogged(log, QStringLiteral("answers after")) - bootSeconds(started);
        one += single;
        twenty += all;
        start += officeStart;
        perCertificate.push_back((all - officeStart) / 20);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_ms"] = one / n * 1000;
    state.counters["office_start_ms"] = start / n * 1000;
    state.counters["per_certificate_ms"] = median(perCertificate) * 1000;
    state.counters["budget_ms"] = (start / n + 20 * 0.3) * 1000;
}
BENCHMARK(BM_CliTwentyCertificates)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The folder for an inspector of a period with 200 calibration writes the tachograph accepted, each with
// its kept job, as the writes leave them: against one office start plus 0.3 s each, the start measured in
// the same command.
void BM_CliAuditTwoHundredCalibrations(benchmark::State& state) {
    constexpr int kWrites = 200;
    CliFolder cli;
    for (int n = 0; n < kWrites; ++n) {
        QStringList values = sampleJob();
        values[1] = QStringLiteral("А%1ВС77").arg(n, 3, 10, QLatin1Char('0'));
        kalibr::journal::CalibrationValues sent;
        sent.vin = values[0];
        sent.vrn = values[1];
        kalibr::journal::Record record =
            kalibr::journal::calibrationWriteRecord({}, sent, kalibr::device::writeAcceptedText());
        record.time = QDateTime(QDate(2026, 3, 1).addDays(n % 28), QTime(8, 0).addSecs(n * 60));
        const auto kept = kalibr::job::keepJob(cli.bin, kalibr::job::openedJob(values), record.time,
                                               [](int) { return QString(); });
        if (kept)
            record.keptJob = QFileInfo(*kept).fileName();
        if (!kept || !kalibr::journal::appendRecord(cli.bin, record)) {
            state.SkipWithError("the records were not made");
            return;
        }
    }
    double seconds = 0;
    // The office's profile made once, as a workshop's station has it.
    if (cli.run({QStringLiteral("certificate"), cli.job, QStringLiteral("--out"),
                 cli.dir.filePath(QStringLiteral("c.pdf"))},
                seconds) != 0) {
        state.SkipWithError("orlix-kalibr certificate failed");
        return;
    }
    double start = 0;
    std::vector<double> perCertificate;
    int run = 0;
    for (auto _ : state) {
        const QString outDir = cli.dir.filePath(QStringLiteral("audit-%1").arg(++run));
        double all = 0;
        QString log;
        Clock::time_point started;
        if (cli.run({QStringLiteral("audit"), QStringLiteral("--from"), QStringLiteral("2026-03-01"),
                     QStringLiteral("--to"), QStringLiteral("2026-03-31"), QStringLiteral("--out-dir"),
                     outDir},
                    all, &log, &started) != 0 ||
            QDir(outDir + QStringLiteral("/certificates")).entryList(QDir::Files).size() != kWrites) {
            state.SkipWithError("orlix-kalibr audit failed");
            return;
        }
        state.SetIterationTime(all);
        const double officeStart = whenLogged(log, QStringLiteral("answers after")) - bootSeconds(started);
        start += officeStart;
        perCertificate.push_back((all - officeStart) / kWrites);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["office_start_ms"] = start / n * 1000;
    state.counters["per_certificate_ms"] = median(perCertificate) * 1000;
    state.counters["budget_ms"] = (start / n + kWrites * 0.3) * 1000;
}
BENCHMARK(BM_CliAuditTwoHundredCalibrations)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
