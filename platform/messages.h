#pragma once
// Modal message boxes, behind a seam: every box of the program goes through showMessage, and a test
// puts a sink in place that records what was shown and answers at once.

#include <QString>

class QWidget;

namespace kalibr::platform {

enum class MessageIcon { None, Information, Warning, Critical };

struct Message {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void show(QWidget* owner, const Message& message) = 0;
};

// The application title: the caption of plain message boxes and of the error box.
QString applicationTitle();

// nullptr puts the real, modal QMessageBox back.
void setMessageSink(MessageSink* sink);

// A box with one OK button. An empty caption shows the application title.
void showMessage(QWidget* owner, const QString& text, const QString& caption = {},
                 MessageIcon icon = MessageIcon::None);

// The error box: stop icon, the application title as caption, the error's text.
void showError(QWidget* owner, const QString& text);

} // namespace kalibr::platform
