// The settings file: a whole job in 51 lines. The format itself, with its one table of
// lines, is in settings/settings_file.h; here the two tool buttons put it to work on the window's controls.
#include "tform1.h"

#include "core/captions.h"
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "settings/settings_file.h"
#include "widgets.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>

#include <optional>
#include <stdexcept>

namespace kalibr::app {

namespace {

// How a message names a control: its label as the technician reads it, without the colon.
QString fieldName(const QWidget* control) {
    QString name = control->accessibleName();
    if (name.endsWith(u':'))
        name.chop(1);
    return name.isEmpty() ? control->objectName() : name;
}

// Why a value cannot go into the file, or nothing: a line break would shift every line after it, a
// character outside Windows-1251 would come back as "?".
std::optional<QString> unsavableValue(const QWidget* control, const QString& value) {
    for (const QChar c : value) {
        if (c == u'\r' || c == u'\n')
            return QStringLiteral("В поле «%1» есть перевод строки, а в файле настроек каждое поле занимает "
                                  "одну строку. Уберите его из поля; файл не сохранён.")
                .arg(fieldName(control));
    }
    const QString character = core::firstCharacterOutsideCp1251(value);
    if (!character.isEmpty())
        return core::outsideCp1251Message(fieldName(control), character);
    return std::nullopt;
}

QString shownName(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

// Writes the file whole or not at all: the bytes go to a temporary file beside it, which replaces
// the old file only once everything is written. A failure leaves any existing file as it was.
core::Result<void> writeWhole(const QString& fileName, const QByteArray& bytes) {
    const QFileInfo before(fileName);
    const bool existed = before.exists() && !before.isDir();
    const QString kept = existed ? QStringLiteral(" Прежний файл остался без изменений.") : QString();
    auto failure = [&](const QString& what, const QString& why) {
        return core::Failure{QStringLiteral("%1 «%2»: %3.%4").arg(what, shownName(fileName), why, kept)};
    };
    QSaveFile file(fileName);
    // Unbuffered, so that a short write (a full disk) shows at the write itself, with the system's
    // reason; a buffered QSaveFile flushes inside commit() and does not see that flush fail.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(QStringLiteral("Не удалось создать файл"), file.errorString());
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return failure(QStringLiteral("Не удалось записать файл"), file.errorString());
        written += n;
    }
    if (file.error() != QFileDevice::NoError || !file.commit())
        return failure(QStringLiteral("Не удалось записать файл"), file.errorString());
    return {};
}

// The whole file, checked as a job of 51 values.
settings::CheckResult readJob(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return core::Failure{
            QStringLiteral("Не удалось открыть файл «%1»: %2.").arg(shownName(fileName), file.errorString())};
    // One byte past the limit tells a file that is too large also where the size is unknown (a
    // device or a pipe), without reading more of it.
    const QByteArray bytes = file.read(settings::kMaxFileBytes + 1);
    if (bytes.size() > settings::kMaxFileBytes)
        return core::Failure{settings::tooLargeMessage(shownName(fileName))};
    if (file.error() != QFileDevice::NoError)
        return core::Failure{QStringLiteral("Не удалось прочитать файл «%1»: %2.")
                                 .arg(shownName(fileName), file.errorString())};
    return settings::parse(bytes);
}

} // namespace

void TForm1::Save_File_ButtonClick() {
    // The values as they are at the click, before any dialog is shown.
    const QStringList values = currentJob().values();
    for (int line = 0; line < settings::kLineCount; ++line) {
        // A value the file cannot hold as it stands is refused before the dialog: nothing is written.
        if (const auto problem = unsavableValue(lineControl(line), values[line])) {
            platform::showMessage(this, *problem, core::attentionCaption());
            return;
        }
    }

    // The save dialog: no default extension, no overwrite question.
    const auto chosen = platform::runFileDialog(
        this, {platform::FileDialogRequest::Mode::Save, settings::saveDialogFilter(), sSaveDialog1FileName});
    if (!chosen)
        return;

    // The name completed with ".txt" is proposed by the next save.
    const QString fileName = settings::completeSaveName(*chosen);
    sSaveDialog1FileName = fileName;

    // Replace the file, without asking, whole or not at all.
    if (const auto written = writeWhole(fileName, settings::encode(values)); !written)
        platform::showError(this, written.error());
}

void TForm1::Open_File_ButtonClick() {
    const auto chosen = platform::runFileDialog(
        this, {platform::FileDialogRequest::Mode::Open, settings::openDialogFilter(), sOpenDialog1FileName});
    if (!chosen)
        return;
    sOpenDialog1FileName = *chosen;

    const QFileInfo info(*chosen);
    if (!info.exists() || info.isDir()) {
        platform::showMessage(this, settings::fileNotFoundMessage());
        return;
    }

    // The whole file is read and checked before any control changes: a short file or a bad number
    // is refused with the reason, and the window keeps the job it held.
    job::Job job = currentJob();
    const settings::CheckResult values = readJob(*chosen);
    if (!values) {
        platform::showError(this, values.error());
        return;
    }
    job::openValues(job, *values);
    showJob(job);
}

} // namespace kalibr::app
