/*
 * Implements the test doubles that install themselves in the platform layer for their lifetime.
 * Each constructor registers its object as the message, file dialog, print dialog or folder-opener
 * sink, and each destructor sets that sink back to null. A second double of the same kind would
 * take over, and destroying either one would leave none installed. The file also holds the window
 * fixture and helpers that wait for a running operation and fill the calibration tab with a sound
 * job.
 */
#include "testsupport.h"

#include "app/widgets.h"
#include "platform/clock.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QTabWidget>

namespace kalibr::test {

MessageRecorder::MessageRecorder() {
    platform::setMessageSink(this);
}
MessageRecorder::~MessageRecorder() {
    platform::setMessageSink(nullptr);
}
// The message is recorded before the hook runs, so whileShown already finds it in shown. The hook
// runs inside the call, while the window waits as it would on a real box.
void MessageRecorder::show(QWidget*, const platform::Message& message) {
    shown.push_back(message);
    if (whileShown)
        whileShown(message);
}
QStringList MessageRecorder::texts() const {
    QStringList list;
    for (const auto& m : shown)
        list << m.text;
    return list;
}

FileDialogAnswers::FileDialogAnswers() {
    platform::setFileDialogSink(this);
}
FileDialogAnswers::~FileDialogAnswers() {
    platform::setFileDialogSink(nullptr);
}
// Every request is recorded, cancelled or not. For example, with answers {"/tmp/a.xml", QString()}
// the first call returns the path, the second cancels on the null entry, and later calls cancel on
// the empty queue. An empty but non-null string is returned as given.
std::optional<QString> FileDialogAnswers::run(QWidget*, const platform::FileDialogRequest& request) {
    requests.push_back(request);
    if (answers.empty())
        return std::nullopt;
    const QString answer = answers.front();
    answers.pop_front();
    if (answer.isNull())
        return std::nullopt;
    return answer;
}

// Every question is recorded. When no answers are queued, the default is to replace.
bool FileDialogAnswers::confirmReplace(QWidget*, const QString& fileName) {
    replaceQuestions.push_back(fileName);
    if (replaceAnswers.empty())
        return true;
    const bool replace = replaceAnswers.front();
    replaceAnswers.pop_front();
    return replace;
}

PrintDialogAnswer::PrintDialogAnswer() {
    platform::setPrintDialogSink(this);
}
PrintDialogAnswer::~PrintDialogAnswer() {
    platform::setPrintDialogSink(nullptr);
}
// Each showing is counted, including cancels. configure only runs when the dialog is accepted.
bool PrintDialogAnswer::run(QWidget*, QPrinter& printer) {
    ++shownCount;
    if (accept && configure)
        configure(printer);
    return accept;
}

FolderOpenRecorder::FolderOpenRecorder() {
    platform::setFolderOpenerSink(this);
}
FolderOpenRecorder::~FolderOpenRecorder() {
    platform::setFolderOpenerSink(nullptr);
}

// The members are built in declaration order, so messages is installed before the window exists
// and is destroyed only after it.
FormFixture::FormFixture() : form(std::make_unique<app::TForm1>()) {}
FormFixture::~FormFixture() = default;

void FormFixture::switchToTab(int index) {
    form->sPageControl1->setCurrentIndex(index);
}

// A nested event loop runs until operationFinished arrives. It has no timeout of its own, so it
// returns only on that signal.
void waitForOperation(app::TForm1& form) {
    if (!form.operationRunning())
        return;
    QEventLoop loop;
    QObject::connect(&form, &app::TForm1::operationFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

void fillCalibrationTab(app::TForm1& form, const QString& timeShiftHours) {
    form.sEdit_master_N->setText(QStringLiteral("РФ0042"));
    form.sEdit_skzi_fbu_num->setText(QStringLiteral("3"));
    form.sEdit_VIN->setText(QStringLiteral("XTA210990Y1234567"));
    form.sEdit_VRN->setText(QStringLiteral("А123ВС77"));
    // Index 43 is the country the sample job stores as "43".
    form.sComboBox_country->setCurrentIndex(43);
    form.sEdit_W->setText(QStringLiteral("8000"));
    form.sEdit_L->setText(QStringLiteral("3250"));
    form.sEdit_typeSize->setText(QStringLiteral("315/80R22.5"));
    form.sEdit_speed->setText(QStringLiteral("90"));
    // The odometer and date go through setMaskedText in the same text form the sample job keeps.
    form.MaskEdit_odometer->setMaskedText(QStringLiteral("0012345,6"));
    form.sDateEdit2->setMaskedText(QStringLiteral("15.03.2025"));
    form.sComboBox1->setCurrentText(timeShiftHours);
    form.sComboBox2->setCurrentText(QStringLiteral("30"));
}

} // namespace kalibr::test
