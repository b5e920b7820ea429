// Time from the press of "Сформировать документ" to the filled document: with the office already
// running (warm), with the office started by the press (cold), and against the recording server
// (the cost of the handler and the automation layer alone).
#include "app/application.h"
#include "app/tform1.h"
#include "certificate/certificate.h"
#include "office/wordserver.h"
#include "platform/brokenpipe.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "support/automationfake.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace kalibr;
using namespace kalibr::app;

namespace {

// Error boxes would wait for a human: they are counted and printed instead.
class MessageCounter : public platform::MessageSink {
public:
    void show(QWidget*, const platform::Message& message) override {
        ++count;
        std::fprintf(stderr, "message: %s\n", message.text.toUtf8().constData());
    }
    int count = 0;
};

MessageCounter& messages() {
    static MessageCounter counter;
    return counter;
}

void fillForm(TForm1& form) {
    form.sPageControl1->setCurrentIndex(3);
    form.Edit_company->setText(QStringLiteral("ООО «Тахосервис»"));
    form.Edit_vlad->setText(QStringLiteral("Петров Пётр Петрович"));
    form.Edit_vlad_adress->setText(QStringLiteral("г. Тверь, ул. Советская, д. 1"));
    form.Edit_VRN3->setText(QStringLiteral("А123ВС69"));
    form.Edit_VIN3->setText(QStringLiteral("XTA210990Y1234567"));
    form.Edit_model->setText(QStringLiteral("КАМАЗ-5490"));
    form.Edit_W3->setText(QStringLiteral("8000"));
    form.Edit_K3->setText(QStringLiteral("8000"));
    form.Edit_L3->setText(QStringLiteral("3230"));
    form.Edit_plomba_datchik->setText(QStringLiteral("2"));
    form.Edit_plomba_tach->setText(QStringLiteral("3"));
}

void pressOnce(benchmark::State& state, TForm1& form) {
    const int before = messages().count;
    form.akt_Button->click();
    if (messages().count != before)
        state.SkipWithError("the press showed an error box");
}

void BM_CertificateRecordingServer(benchmark::State& state) {
    test::RecordingServer word;
    word.bookmarkNames = certificate::bookmarkNames();
    office::automation::ScopedServer server(certificate::wordProgId(), word.factory());
    TForm1 form;
    fillForm(form);
    for (auto _ : state) {
        pressOnce(state, form);
        state.PauseTiming();
        word.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CertificateRecordingServer)->Unit(benchmark::kMicrosecond);

void BM_CertificateWarmOffice(benchmark::State& state) {
    if (!office::wordServerBuilt()) {
        state.SkipWithError("built without the LibreOffice SDK");
        return;
    }
    TForm1 form;
    fillForm(form);
    pressOnce(state, form); // the office is started here, outside the timing
    office::testing::closeAllDocuments();
    for (auto _ : state) {
        pressOnce(state, form);
        state.PauseTiming();
        office::testing::closeAllDocuments();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CertificateWarmOffice)->Unit(benchmark::kMillisecond)->Iterations(20);

// Only the part of a press that makes the document: creation, Visible, Documents, Add, Item.
void BM_OfficeNewDocumentFromTemplate(benchmark::State& state) {
    if (!office::wordServerBuilt()) {
        state.SkipWithError("built without the LibreOffice SDK");
        return;
    }
    using office::automation::Variant;
    const QString path = certificate::templatePath(platform::programFolder());
    for (auto _ : state) {
        Variant word = office::automation::createObject(certificate::wordProgId());
        word.put(QStringLiteral("Visible"), true);
        Variant documents = word.get(QStringLiteral("Documents"));
        documents.call(QStringLiteral("Add"), {path});
        benchmark::DoNotOptimize(documents.call(QStringLiteral("Item"), {1}));
        state.PauseTiming();
        office::testing::closeAllDocuments();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OfficeNewDocumentFromTemplate)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CertificateColdOffice(benchmark::State& state) {
    if (!office::wordServerBuilt()) {
        state.SkipWithError("built without the LibreOffice SDK");
        return;
    }
    TForm1 form;
    fillForm(form);
    for (auto _ : state) {
        state.PauseTiming();
        office::shutdownOffice(); // the profile stays: the office has been used before
        state.ResumeTiming();
        pressOnce(state, form);
    }
    office::testing::closeAllDocuments();
}
BENCHMARK(BM_CertificateColdOffice)->Unit(benchmark::kMillisecond)->Iterations(5);

// The resident and proportional memory, in KiB, of every process in the office's process group.
struct Memory {
    double rssKiB = 0;
    double pssKiB = 0;
};

Memory officeMemory(qint64 group) {
    Memory memory;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number || ::getpgid(pid_t(entry.toLongLong())) != pid_t(group))
            continue;
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(entry));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && fields[0] == "Rss:")
                memory.rssKiB += fields[1].toDouble();
            else if (fields.size() >= 2 && fields[0] == "Pss:")
                memory.pssKiB += fields[1].toDouble();
        }
    }
    return memory;
}

// Lets the window run as the technician types: events handled for the given time.
void keepWindowRunning(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

// The press 3 s after the certificate tab was shown, the office started ahead in the meantime:
// with a profile the office has used before (0) and with a new one (1). The office shows windows
// where there is a display, as the program's does. Counters: the office's memory while it waits.
void BM_CertificateThreeSecondsAfterTab(benchmark::State& state) {
    if (!office::wordServerBuilt()) {
        state.SkipWithError("built without the LibreOffice SDK");
        return;
    }
    const bool newProfile = state.range(0) == 1;
    const office::OfficeOptions saved = office::officeOptions();
    office::shutdownOffice();
    office::registerWordServer(office::OfficeStart::Ahead);
    QTemporaryDir profiles;
    office::OfficeOptions options;
    options.profileDirectory = profiles.filePath(QStringLiteral("used"));
    office::setOfficeOptions(options);
    TForm1 form;
    fillForm(form);
    if (!newProfile) {
        // The profile is made and used once, outside the timing.
        pressOnce(state, form);
        office::testing::closeAllDocuments();
    }
    Memory waiting;
    int run = 0;
    for (auto _ : state) {
        office::shutdownOffice();
        if (newProfile)
            options.profileDirectory = profiles.filePath(QString::number(++run));
        office::setOfficeOptions(options);
        form.sPageControl1->setCurrentIndex(0);
        form.sPageControl1->setCurrentIndex(3);
        keepWindowRunning(3000);
        const Memory memory = officeMemory(office::officeProcessId());
        waiting.rssKiB += memory.rssKiB;
        waiting.pssKiB += memory.pssKiB;
        const auto start = std::chrono::steady_clock::now();
        pressOnce(state, form);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        office::testing::closeAllDocuments();
    }
    state.counters["office_rss_MiB"] = waiting.rssKiB / 1024 / double(state.iterations());
    state.counters["office_pss_MiB"] = waiting.pssKiB / 1024 / double(state.iterations());
    office::shutdownOffice();
    office::registerWordServer();
    office::setOfficeOptions(saved);
}
BENCHMARK(BM_CertificateThreeSecondsAfterTab)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication(app);
    office::registerWordServer();
    platform::setMessageSink(&messages());
    QTemporaryDir profile;
    office::OfficeOptions options;
    options.headless = true;
    options.profileDirectory = profile.path();
    office::setOfficeOptions(options);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    office::shutdownOffice();
    platform::setMessageSink(nullptr);
    return 0;
}
