#pragma once
// What the GUI tests put in place of the modal parts of the platform, KeePassXC-style: every box,
// dialog and folder opening is recorded and answered at once, so no test waits on a human.

#include "app/tform1.h"
#include "fixedclock.h"
#include "platform/filedialogs.h"
#include "platform/folderopener.h"
#include "platform/messages.h"
#include "platform/printdialog.h"

#include <QDateTime>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kalibr::test {

// Waits until the window's operation under way has ended and its outcome has been shown, the event
// loop running meanwhile as it does for the technician; returns at once when none runs.
void waitForOperation(app::TForm1& form);

// Records every message box; an optional hook runs while the "box" is up.
class MessageRecorder : public platform::MessageSink {
public:
    MessageRecorder();
    ~MessageRecorder() override;
    void show(QWidget* owner, const platform::Message& message) override;

    std::vector<platform::Message> shown;
    std::function<void(const platform::Message&)> whileShown;

    QStringList texts() const;
    void clear() { shown.clear(); }
};

// Answers file dialogs from a queue; a null QString (or an empty queue) is a cancel. Records each request.
// The question before a file is replaced is answered from its own queue (an empty queue says yes), and
// the file each question named is recorded.
class FileDialogAnswers : public platform::FileDialogSink {
public:
    FileDialogAnswers();
    ~FileDialogAnswers() override;
    std::optional<QString> run(QWidget* owner, const platform::FileDialogRequest& request) override;
    bool confirmReplace(QWidget* owner, const QString& fileName) override;

    std::deque<QString> answers;
    std::vector<platform::FileDialogRequest> requests;
    std::deque<bool> replaceAnswers;
    std::vector<QString> replaceQuestions;
};

// Answers the print dialog: accept (the test has set up the printer in configure) or cancel.
class PrintDialogAnswer : public platform::PrintDialogSink {
public:
    PrintDialogAnswer();
    ~PrintDialogAnswer() override;
    bool run(QWidget* owner, QPrinter& printer) override;

    bool accept = true;
    std::function<void(QPrinter&)> configure;
    int shownCount = 0;
};

class FolderOpenRecorder : public platform::FolderOpenerSink {
public:
    FolderOpenRecorder();
    ~FolderOpenRecorder() override;
    void open(const QString& folder) override { opened.push_back(folder); }
    std::vector<QString> opened;
};

// A window as the technician gets it, with message boxes recorded.
struct FormFixture {
    FormFixture();
    ~FormFixture();
    MessageRecorder messages;
    std::unique_ptr<app::TForm1> form;

    template <class W> W* find(const char* name) const {
        return form->findChild<W*>(QString::fromLatin1(name));
    }
    void switchToTab(int index);
    void waitForOperation() { test::waitForOperation(*form); }
};

// A sound job on the "Настройка" tab, the one the device tests write: every check passes. The hours of
// the time shift are given, so that a test can choose the sign it looks for.
void fillCalibrationTab(app::TForm1& form, const QString& timeShiftHours = QStringLiteral("+3"));

} // namespace kalibr::test
