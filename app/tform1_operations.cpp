// The window's side of the operations: it hands an operation its input, keeps the job from changing
// while the device work runs on the worker thread, and shows the outcome.
#include "tform1.h"

#include "history/historywindow.h"
#include "operations/sharing.h"
#include "operations/worker.h"
#include "outcomeicon.h"
#include "platform/messages.h"
#include "widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace kalibr::app {

TForm1::~TForm1() {
    // An operation under way is waited for: what it keeps (its record, its job) is kept whole.
    worker_.reset();
    // Then the shared records' sender: what it has not sent stays queued for the next start.
    operations::stopSharing();
    if (lock_ && lock_->waitCursor)
        QApplication::restoreOverrideCursor();
}

bool TForm1::operationRunning() const {
    return lock_ != nullptr;
}

void TForm1::lockForOperation(bool waitCursor) {
    lock_ = std::make_unique<OperationLock>();
    lock_->focus = QApplication::focusWidget();
    // The controls of the job: what they hold now is what the operation works with, and they keep it.
    std::vector<QWidget*> jobControls;
    for (int line = 0; line < settings::kLineCount; ++line)
        jobControls.push_back(lineControl(line));
    jobControls.push_back(sEdit1);
    jobControls.push_back(sEdit_skzi_fbu_num);
    for (QWidget* control : jobControls) {
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            if (!edit->isReadOnly()) {
                edit->setReadOnly(true);
                lock_->madeReadOnly.emplace_back(edit);
            }
        } else if (control->isEnabled()) {
            control->setEnabled(false); // a drop-down list has no read-only state
            lock_->disabled.emplace_back(control);
        }
    }
    // Every other command, and the tabs, whose showing copies values between them.
    const QList<QWidget*> commands = {Open_File_Button,
                                      Save_File_Button,
                                      Journal_Button,
                                      sComboBox_port,
                                      Search_Button,
                                      Write_Kalibr_Button,
                                      Read_GSM_Button,
                                      Write_GSM_Button,
                                      Default_Button,
                                      Prosmotr_Button,
                                      Print_Button,
                                      akt_Button,
                                      Button1,
                                      sDateEdit2->calendarButton(),
                                      sPageControl1->tabBar()};
    for (QWidget* command : commands) {
        if (command->isEnabled()) {
            command->setEnabled(false);
            lock_->disabled.emplace_back(command);
        }
    }
    if (historyWindow)
        historyWindow->setOpeningAllowed(false);
    if (waitCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    lock_->waitCursor = waitCursor;
}

void TForm1::unlockAfterOperation() {
    if (!lock_)
        return;
    const std::unique_ptr<OperationLock> lock = std::move(lock_);
    if (lock->waitCursor)
        QApplication::restoreOverrideCursor();
    for (const QPointer<QLineEdit>& edit : lock->madeReadOnly)
        if (edit)
            edit->setReadOnly(false);
    for (const QPointer<QWidget>& control : lock->disabled)
        if (control)
            control->setEnabled(true);
    if (historyWindow)
        historyWindow->setOpeningAllowed(true);
    // Disabling moved the focus away from the button the technician pressed; give it back.
    if (lock->focus && lock->focus->isEnabled())
        lock->focus->setFocus();
}

bool TForm1::runOperation(Work work, Show show, bool waitCursor) {
    if (operationRunning())
        return false; // another operation is under way
    if (!worker_)
        worker_ = std::make_unique<operations::Worker>();
    lockForOperation(waitCursor);
    worker_->start([work = std::move(work)] { return work(platform::programStopToken()); },
                   [this, show = std::move(show)](const operations::Outcome& outcome) {
                       // The hourglass goes before a box asks for a click; the job's controls stay as
                       // they are until the outcome is shown.
                       if (lock_ && lock_->waitCursor) {
                           QApplication::restoreOverrideCursor();
                           lock_->waitCursor = false;
                       }
                       runGuarded([&] {
                           showMessages(outcome);
                           if (show)
                               show(outcome);
                       });
                       unlockAfterOperation();
                       emit operationFinished();
                   });
    return true;
}

void TForm1::showMessages(const operations::Outcome& outcome) {
    for (const operations::Message& message : outcome.messages)
        platform::showMessage(this, message.text, message.caption, iconOf(message.icon));
}

operations::Target TForm1::deviceTarget() const {
    return {SelectedPortIndex, lastIdentity};
}

operations::FieldName TForm1::lineFieldNames() const {
    QStringList names;
    for (int line = 0; line < settings::kLineCount; ++line)
        names << lineFieldName(line);
    return [names](int line) { return names.value(line); };
}

} // namespace kalibr::app
