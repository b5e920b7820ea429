#pragma once
// The few kinds of control the window needs beyond Qt's own: typing limits that leave text set by
// the program alone, masked edits that read like the originals, the date edit with its calendar,
// and the picture area the sticker preview is drawn into.

#include <QImage>
#include <QLineEdit>
#include <QValidator>
#include <QWidget>

class QCalendarWidget;
class QToolButton;
class QAbstractButton;

namespace kalibr::app {

// Limits what the user can type: at most maxLength characters (0: no limit) and, optionally, digits
// only. Text set by the program is taken unchanged, and an over-long or non-digit text it set can
// still be shortened by the user.
// Enter (the main key or the keypad's) presses the focused button, as Space does; a button outside a
// dialog has no default behaviour for it.
void clickOnEnter(QAbstractButton* button);

class TypingValidator : public QValidator {
    Q_OBJECT
public:
    TypingValidator(QLineEdit* edit, int maxLength, bool digitsOnly);
    State validate(QString& input, int& pos) const override;

private:
    QLineEdit* edit_;
    QString current_; // the text before the change being judged: the line edit updates first
    int maxLength_;
    bool digitsOnly_;
};

void setTypingRules(QLineEdit* edit, int maxLength, bool digitsOnly);

// A masked edit whose text keeps the mask's literals and reads unfilled positions as spaces.
// After the user has changed it, leaving it while a required position is empty is refused with an
// invalid-input message and the focus stays; Escape abandons the user's changes.
class TMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    // qtMask is in Qt's notation; blank is the character shown in unfilled positions.
    TMaskEdit(const QString& qtMask, QChar blank, QWidget* parent = nullptr);

    QString maskedText() const;
    // Fits the text to the mask; spaces stand for unfilled positions.
    void setMaskedText(const QString& text);

    static QString invalidInputMessage();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QChar blank_;
    bool changedByUser_ = false;
    QString textOnEntry_;
};

// The next-calibration date: a masked "dd.mm.yyyy" text with a button that drops down a month
// calendar; picking a day puts that date into the text. The calendar is made when it is first
// wanted: its navigation icons come from the icon theme, whose look-up is a good part of the
// window's start-up, and most jobs never open it. It is named after the edit, "<name>_calendar".
class TDateEdit : public TMaskEdit {
    Q_OBJECT
public:
    explicit TDateEdit(QWidget* parent = nullptr);

    void setDate(const QDate& date);
    QToolButton* calendarButton() const { return button_; }
    QCalendarWidget* calendar(); // made on the first call
    void showCalendar();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* button_;
    QCalendarWidget* calendar_ = nullptr;
};

// A picture area: the program draws into its picture, which is created at the control's size on
// first use and kept for the life of the window.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    bool hasPicture() const { return !picture_.isNull(); }
    QImage& picture(); // creates the picture (white) on first use
    const QImage& pictureOrNull() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

} // namespace kalibr::app
