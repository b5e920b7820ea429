// orlix-kalibr from process start to exit, as a script runs it.
//
// write-calibration against the simulated tachograph on COM5 with the port given: the protocol itself
// waits 400 ms for the identity and 200 ms for the write's reply, so 600 ms are required; the rest
// (the process's start and end, reading and opening the job, the checks, the ports, the journal's
// record) is overhead. The dry run, which touches no port, is the same program without the device.
//
// certificate --out x.pdf: the whole command, and of it the start of its own office (the time from
// starting soffice to its first answer, as the program's --log records it), and the office started
// and ended alone with a fresh profile, as each command starts it.
#include "settings/settings_file.h"
#include "support/tachographsim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <unistd.h>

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

    // Runs the program to its end; the exit status, and the time from start to exit.
    int run(const QStringList& arguments, double& seconds) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto start = Clock::now();
        process.start(bin + QStringLiteral("/orlix-kalibr"), arguments);
        process.waitForFinished(300000);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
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

void BM_CliCertificatePdf(benchmark::State& state) {
    CliFolder cli;
    const QString log = cli.dir.filePath(QStringLiteral("office.log"));
    const QRegularExpression answers(QStringLiteral("answers after (\\d+) ms"));
    double officeStart = 0, total = 0;
    for (auto _ : state) {
        QFile::remove(log);
        double seconds = 0;
        if (cli.run({QStringLiteral("--log"), log, QStringLiteral("certificate"), cli.job,
                     QStringLiteral("--out"), cli.dir.filePath(QStringLiteral("c.pdf"))},
                    seconds) != 0) {
            state.SkipWithError("orlix-kalibr certificate failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        const auto match = answers.match(QString::fromUtf8(file.readAll()));
        officeStart += match.hasMatch() ? match.captured(1).toDouble() / 1000 : 0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["office_start_ms"] = officeStart / n * 1000;
    state.counters["rest_ms"] = (total - officeStart) / n * 1000;
}
BENCHMARK(BM_CliCertificatePdf)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The office alone: soffice started headless with a fresh profile, ended as soon as it is up.
void BM_OfficeStartAndEndFreshProfile(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir profile;
        const auto start = Clock::now();
        // A new profile is made on the first start, after which the office asks (status 81) to be
        // started again, as the program's connection does.
        for (int pass = 0; pass < 3; ++pass) {
            QProcess office;
            office.start(QStringLiteral("/usr/lib/libreoffice/program/soffice.bin"),
                         {QStringLiteral("--headless"), QStringLiteral("--invisible"),
                          QStringLiteral("--norestore"),
                          QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                          QStringLiteral("--terminate_after_init")});
            office.waitForFinished(300000);
            if (office.exitCode() != 81)
                break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_OfficeStartAndEndFreshProfile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
