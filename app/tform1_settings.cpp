// The settings file: a whole job in 51 lines. The format itself, with its one table of
// lines, is in settings/settings_file.h; here the two tool buttons put it to work on the window's controls.
#include "tform1.h"

#include "core/captions.h"
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "job/keptjobs.h"
#include "platform/filedialogs.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "settings/settings_file.h"
#include "widgets.h"

#include <QComboBox>
#include <QDir>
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

} // namespace

QString TForm1::lineFieldName(int line) const {
    return fieldName(lineControl(line));
}

void TForm1::Save_File_ButtonClick() {
    // The values as they are at the click, before any dialog is shown.
    const QStringList values = currentJob().values();
    for (int line = 0; line < settings::kLineCount; ++line) {
        // A value the file cannot hold as it stands is refused before the dialog: nothing is written.
        if (const auto problem =
                settings::unsavableValueMessage(fieldName(lineControl(line)), values[line])) {
            platform::showMessage(this, *problem, core::attentionCaption());
            return;
        }
    }

    // The save dialog: no default extension; before an existing file is replaced it asks, naming the
    // file as it is written (completed with ".txt").
    platform::FileDialogRequest request;
    request.mode = platform::FileDialogRequest::Mode::Save;
    request.filter = settings::saveDialogFilter();
    request.fileName = sSaveDialog1FileName;
    request.confirmOverwrite = true;
    request.savedAs = settings::completeSaveName;
    const auto chosen = platform::runFileDialog(this, request);
    if (!chosen)
        return;

    // The name completed with ".txt" is proposed by the next save.
    const QString fileName = settings::completeSaveName(*chosen);
    sSaveDialog1FileName = fileName;

    // Replace the file (the dialog has asked), whole or not at all.
    if (const auto written = platform::writeFileWhole(fileName, settings::encode(values)); !written) {
        platform::showError(this, written.error());
        return;
    }
    keepWorkshopDetails();
}

void TForm1::Open_File_ButtonClick() {
    platform::FileDialogRequest request;
    request.mode = platform::FileDialogRequest::Mode::Open;
    request.filter = settings::openDialogFilter();
    request.fileName = sOpenDialog1FileName;
    // Until a file is opened the dialog starts among the kept jobs, where the previous vehicles are.
    if (sOpenDialog1FileName.isEmpty()) {
        request.folder = job::jobsFolder(platform::programFolder());
        QDir().mkpath(request.folder);
    }
    const auto chosen = platform::runFileDialog(this, request);
    if (!chosen)
        return;
    sOpenDialog1FileName = *chosen;

    // The whole file is read and checked before any control changes: a missing file, one that is no
    // regular file, a short file, a byte that is no character or a bad number is refused with the
    // reason, and the window keeps the job it held.
    bool notFound = false;
    const settings::CheckResult values = settings::readJobFile(*chosen, &notFound);
    if (notFound) {
        platform::showMessage(this, values.error());
        return;
    }
    if (!values) {
        platform::showError(this, values.error());
        return;
    }
    openJobValues(*values);
}

void TForm1::openJobValues(const QStringList& values) {
    job::Job job = currentJob();
    job::openValues(job, values);
    showJob(job);
}

} // namespace kalibr::app
