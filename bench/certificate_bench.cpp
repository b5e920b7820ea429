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
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace kalibr;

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
