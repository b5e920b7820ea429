#include "testsupport.h"

#include "platform/clock.h"

#include <QTabWidget>

namespace kalibr::test {

MessageRecorder::MessageRecorder() {
    platform::setMessageSink(this);
}
MessageRecorder::~MessageRecorder() {
    platform::setMessageSink(nullptr);
}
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

PrintDialogAnswer::PrintDialogAnswer() {
    platform::setPrintDialogSink(this);
}
PrintDialogAnswer::~PrintDialogAnswer() {
    platform::setPrintDialogSink(nullptr);
}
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

FixedClock::FixedClock(const QDateTime& now) {
    platform::setNowFunction([now] { return now; });
}
FixedClock::~FixedClock() {
    platform::setNowFunction({});
}

FormFixture::FormFixture() : form(std::make_unique<app::TForm1>()) {}
FormFixture::~FormFixture() = default;

void FormFixture::switchToTab(int index) {
    form->sPageControl1->setCurrentIndex(index);
}

} // namespace kalibr::test
