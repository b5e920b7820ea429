// The settings file: a whole job in 51 lines. The format itself, with its one table of
// lines, is in settings/settings_file.h; here the two tool buttons put it to work on the window's controls.
#include "tform1.h"

#include "core/captions.h"
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "settings/settings_file.h"
#include "settings/settings_io.h"
#include "widgets.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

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
    if (const auto written = settings::writeFileWhole(fileName, settings::encode(values)); !written)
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
    const settings::CheckResult values = settings::readJobFile(*chosen);
    if (!values) {
        platform::showError(this, values.error());
        return;
    }
    job::openValues(job, *values);
    showJob(job);
}

} // namespace kalibr::app
