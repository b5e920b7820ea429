// The window's side of the device operations: its busy guard and the reports of an exchange.
#include "tform1.h"

#include "core/captions.h"
#include "platform/messages.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

namespace kalibr::app {

QList<QWidget*> TForm1::deviceControls() const {
    return {Search_Button, sComboBox_port, Write_Kalibr_Button, Read_GSM_Button, Write_GSM_Button};
}

TForm1::DeviceOperation::DeviceOperation(TForm1& form) : form_(form), started_(!form.deviceOperationRunning) {
    if (!started_)
        return;
    form_.deviceOperationRunning = true;
    focus_ = QApplication::focusWidget();
    for (QWidget* control : form_.deviceControls()) {
        wasEnabled_.push_back(control->isEnabled());
        control->setEnabled(false);
    }
}

TForm1::DeviceOperation::~DeviceOperation() {
    if (!started_)
        return;
    const QList<QWidget*> controls = form_.deviceControls();
    for (qsizetype i = 0; i < controls.size(); ++i)
        controls[i]->setEnabled(wasEnabled_[static_cast<std::size_t>(i)]);
    // Disabling moved the focus away from the button the technician pressed; give it back.
    if (focus_ && controls.contains(focus_) && focus_->isEnabled())
        focus_->setFocus();
    form_.deviceOperationRunning = false;
}

void TForm1::reportPortOpenFailure(const device::ExchangeResult& result) {
    if (!result.port.opened())
        platform::showMessage(this, device::portOpenErrorMessage(result.port), core::attentionCaption());
}

void TForm1::ReportWriteResult(const device::ExchangeResult& result) {
    for (const QString& text : device::writeReportTexts(result))
        platform::showMessage(this, text, core::attentionCaption());
}

} // namespace kalibr::app
