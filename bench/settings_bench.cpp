// How long saving and opening a job take: the format alone (bytes in memory), the format with the
// real file I/O, and the window's two handlers end to end (collect or apply the 51 controls).
#include "app/application.h"
#include "app/tform1.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "settings/settings_file.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace kalibr;
using namespace kalibr::app;

namespace {

// A realistic job: Cyrillic names and addresses, numbers, the date and the offset.
QStringList sampleJob() {
    QStringList v;
    for (int i = 0; i < settings::kLineCount; ++i)
        v << QStringLiteral("Значение %1").arg(i);
    v[0] = QStringLiteral("XTA210990Y1234567");
    v[1] = QStringLiteral("А123ВС77");
    v[2] = QStringLiteral("43");
    v[7] = QStringLiteral("0123456,7");
    v[8] = QStringLiteral("15.03.2026");
    v[9] = QStringLiteral("+3");
    v[10] = QStringLiteral("00");
    v[11] = QStringLiteral("1");
    v[12] = QStringLiteral("\"internet.mts.ru\", \"mts\",\"mts\"");
    v[18] = QStringLiteral("ООО «Тахосервис»");
    v[19] = QStringLiteral("Россия, Москва");
    v[49] = QStringLiteral("1");
    v[50] = QStringLiteral("2");
    return v;
}

QByteArray utf8WithMark(const QStringList& values) {
    QByteArray out("\xEF\xBB\xBF");
    for (const QString& v : values)
        out += v.toUtf8() + "\r\n";
    return out;
}

struct AnswerWith : platform::FileDialogSink {
    QString name;
    std::optional<QString> run(QWidget*, const platform::FileDialogRequest&) override { return name; }
};

struct CountMessages : platform::MessageSink {
    int count = 0;
    void show(QWidget*, const platform::Message&) override { ++count; }
};

void BM_SettingsEncode(benchmark::State& state) {
    const QStringList values = sampleJob();
    for (auto _ : state)
        benchmark::DoNotOptimize(settings::encode(values));
    state.SetBytesProcessed(state.iterations() * settings::encode(values).size());
}
BENCHMARK(BM_SettingsEncode);

void BM_SettingsParseWindows1251(benchmark::State& state) {
    const QByteArray bytes = settings::encode(sampleJob());
    for (auto _ : state) {
        auto result = settings::parse(bytes);
        if (!result.ok())
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SettingsParseWindows1251);

void BM_SettingsParseUtf8WithMark(benchmark::State& state) {
    const QByteArray bytes = utf8WithMark(sampleJob());
    for (auto _ : state) {
        auto result = settings::parse(bytes);
        if (!result.ok())
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SettingsParseUtf8WithMark);

// Encode and write through a temporary file renamed over the old one, as the save does.
void BM_SettingsWriteFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job.txt"));
    const QStringList values = sampleJob();
    for (auto _ : state) {
        QSaveFile file(path);
        const QByteArray bytes = settings::encode(values);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
            !file.commit())
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_SettingsWriteFile);

// Read the whole file and check it, as the open does before anything is applied.
void BM_SettingsReadFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job.txt"));
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(settings::encode(sampleJob()));
    }
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("read failed");
        auto result = settings::parse(file.readAll());
        if (!result.ok())
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SettingsReadFile);

// The save handler end to end: collect the 51 controls, the (answered) dialog, encode, write.
void BM_SettingsSaveHandler(benchmark::State& state) {
    QTemporaryDir dir;
    TForm1 form;
    form.Edit_company->setText(QStringLiteral("ООО «Тахосервис»"));
    AnswerWith dialog;
    dialog.name = dir.filePath(QStringLiteral("job"));
    CountMessages messages;
    platform::setFileDialogSink(&dialog);
    platform::setMessageSink(&messages);
    for (auto _ : state)
        form.runGuarded([&] { form.Save_File_ButtonClick(); });
    platform::setFileDialogSink(nullptr);
    platform::setMessageSink(nullptr);
    if (messages.count)
        state.SkipWithError("the save showed a message");
}
BENCHMARK(BM_SettingsSaveHandler);

// The open handler end to end: read, check, and apply the 51 lines to the controls (with the
// seal total recomputed twice).
void BM_SettingsOpenHandler(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job.txt"));
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(settings::encode(sampleJob()));
    }
    TForm1 form;
    AnswerWith dialog;
    dialog.name = path;
    CountMessages messages;
    platform::setFileDialogSink(&dialog);
    platform::setMessageSink(&messages);
    for (auto _ : state) {
        form.runGuarded([&] { form.Open_File_ButtonClick(); });
        state.PauseTiming();
        form.Edit_plomba_tach->clear(); // so the next open changes the seal counts again
        form.Edit_plomba_datchik->clear();
        state.ResumeTiming();
    }
    platform::setFileDialogSink(nullptr);
    platform::setMessageSink(nullptr);
    if (messages.count)
        state.SkipWithError("the open showed a message");
}
BENCHMARK(BM_SettingsOpenHandler);

} // namespace
