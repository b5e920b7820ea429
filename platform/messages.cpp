/*
 * Every message box of the program passes through showMessage, which fills an empty caption with
 * the application title and passes the Message either to the sink set by setMessageSink or, with
 * none set, to a modal QMessageBox. The sink pointer lives in a function-local static, so it
 * starts as nullptr, and setting nullptr again brings the real box back.
 */
#include "messages.h"

#include <QApplication>
#include <QMessageBox>

namespace kalibr::platform {
namespace {
MessageSink*& currentSink() {
    static MessageSink* sink = nullptr;
    return sink;
}

void showModal(QWidget* owner, const Message& message) {
    // Without an owner the box is parented to the active window, which may itself be null.
    QMessageBox box(owner ? owner : QApplication::activeWindow());
    box.setWindowTitle(message.caption);
    box.setText(message.text);
    // Plain text, so any markup in the message shows literally.
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    switch (message.icon) {
    case MessageIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.exec();
}
} // namespace

QString applicationTitle() {
    return QStringLiteral("Velmor_Orlix_Kalibr");
}

void setMessageSink(MessageSink* sink) {
    currentSink() = sink;
}

void showMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) {
    const Message message{text, caption.isEmpty() ? applicationTitle() : caption, icon};
    if (currentSink())
        currentSink()->show(owner, message);
    else
        showModal(owner, message);
}

void showError(QWidget* owner, const QString& text) {
    showMessage(owner, text, applicationTitle(), MessageIcon::Critical);
}

} // namespace kalibr::platform
