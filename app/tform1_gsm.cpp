// GSM settings: read, write, defaults and operator presets.
#include "tform1.h"

#include "core/captions.h"
#include "device/gsm_block.h"
#include "operations/deviceoperations.h"
#include "platform/messages.h"
#include "platform/programfolder.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

namespace kalibr::app {

namespace {

void showMissingOperator(QWidget* owner, const QString& entry) {
    platform::showMessage(
        owner, QStringLiteral("В файле %1 нет оператора «%2».").arg(device::gsmPresetsFileName(), entry),
        core::attentionCaption(), platform::MessageIcon::Warning);
}
} // namespace

// Replaces the earlier load, whether it succeeded or failed, with a fresh read of the presets file
// beside the program.
void TForm1::readGsmPresets() {
    gsmPresetsFile =
        device::loadGsmPresets(QDir(platform::programFolder()).filePath(device::gsmPresetsFileName()));
}

// A failed load is retried once on each call, so a file put right after the start is picked up at
// the next press. A load that succeeded is not read again.
const device::GsmPresets* TForm1::gsmPresetsOrMessage() {
    if (!gsmPresetsFile)
        readGsmPresets(); // the workshop may have put the file right since the start
    if (!gsmPresetsFile) {
        platform::showMessage(this, gsmPresetsFile.error(), core::attentionCaption(),
                              platform::MessageIcon::Warning);
        return nullptr;
    }
    return &*gsmPresetsFile;
}

void TForm1::Read_GSM_ButtonClick() {
    runOperation([target = deviceTarget()](
                     const platform::StopToken& stop) { return operations::readGsm(target, stop); },
                 [this](const operations::Outcome& outcome) {
                     // No answer, or not the tachograph's: what the technician typed stays in the fields.
                     if (!outcome.gsm)
                         return;
                     // The job is taken from the controls only after the read ends. Only its GSM
                     // lines are replaced, and Changed sets just the controls whose value differs,
                     // so the untouched fields raise no change events.
                     job::Job job = currentJob();
                     job::setGsmFields(job, *outcome.gsm);
                     showJob(job, JobChanges::Changed);
                 });
}

void TForm1::Write_GSM_ButtonClick() {
    operations::WriteOptions options;
    options.target = deviceTarget();
    options.fieldName = lineFieldNames();
    // The job and options are captured by value at the press, so the worker gets the values as
    // they stood then.
    runOperation([job = currentJob(), options](
                     const platform::StopToken& stop) { return operations::writeGsm(job, options, stop); },
                 [this](const operations::Outcome& outcome) {
                     // The workshop's details are kept after any outcome except a refusal, as the
                     // calibration write does.
                     if (outcome.status != operations::Status::Refused)
                         keepWorkshopDetails();
                 });
}

void TForm1::Default_ButtonClick() {
    const device::GsmPresets* presets = gsmPresetsOrMessage();
    if (!presets)
        return;
    // The list's first entry is the default operator. Its preset is looked up before any field is
    // touched, so when it is missing, or no presets can be had, every field stays as it was.
    const QString firstEntry = sComboBox3->itemText(0);
    const device::GsmOperatorPreset* preset = presets->find(firstEntry);
    if (!preset) {
        showMissingOperator(this, firstEntry);
        return;
    }
    // Selecting from the program raises no change event, so the preset handler does not run here.
    sComboBox3->setCurrentIndex(0);
    Edit_IP->setText(presets->defaultServerAddress);
    Edit_port->setText(presets->defaultServerPort);
    Edit_operator->setText(preset->connectionString() + u' ');
    Edit_int_send->setText(QStringLiteral("40"));
    Edit_int_save->setText(QStringLiteral("5"));
}

// Sets only the connection string; the server and the intervals keep their values. Index -1, with
// an empty list or no selection, does nothing.
void TForm1::sComboBox3Change() {
    const int index = sComboBox3->currentIndex();
    if (index < 0)
        return;
    const device::GsmPresets* presets = gsmPresetsOrMessage();
    if (!presets)
        return;
    const QString entry = sComboBox3->itemText(index);
    const device::GsmOperatorPreset* preset = presets->find(entry);
    if (!preset) {
        showMissingOperator(this, entry);
        return;
    }
    Edit_operator->setText(preset->connectionString());
}

} // namespace kalibr::app
