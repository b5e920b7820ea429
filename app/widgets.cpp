/*
 * Supplies the window's extra input controls: a validator that limits typing while tolerating text
 * the program set, a masked edit that guards its text against being left half filled, an
 * Enter-to-click filter for buttons, a date edit with a popup calendar, and a picture area. The
 * validator learns the text before each change from the edit's textChanged signal, because
 * validate sees only the proposed text. In TMaskEdit, one flag set by textEdited and cleared by
 * setMaskedText ties together the focus-in snapshot, the Escape restore and the focus-out refusal.
 * TDateEdit builds on TMaskEdit's masked-text conversions to pass dates to and from its calendar.
 */
#include "widgets.h"

#include "platform/messages.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace kalibr::app {

namespace {
// Only ASCII '0' to '9' count as digits, so other Unicode digits count as non-digits; "12a4" gives
// 1.
qsizetype countNonDigits(const QString& text) {
    qsizetype n = 0;
    for (QChar c : text)
        n += (c < u'0' || c > u'9') ? 1 : 0;
    return n;
}
} // namespace

TypingValidator::TypingValidator(QLineEdit* edit, int maxLength, bool digitsOnly)
    : QValidator(edit), edit_(edit), current_(edit->text()), maxLength_(maxLength), digitsOnly_(digitsOnly) {
    // textChanged is emitted for setText as well as for typing, so current_ follows text the
    // program set too.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { current_ = text; });
}

// The length rule refuses only growth past the limit: with maxLength 5 and "1234567" set by the
// program, "123456" is accepted because it is shorter, but "12345678" is refused. The digit rule
// accepts a text with non-digits only if it is no longer and has no more non-digits than before:
// from "12-34", "1-34" passes and "12-345" is refused. Intermediate is never returned and the
// cursor position is ignored.
QValidator::State TypingValidator::validate(QString& input, int&) const {
    const QString& before = current_;
    if (maxLength_ > 0 && input.size() > maxLength_ && input.size() > before.size())
        return Invalid;
    // Non-digits set by the program may stay or go; the user adds none.
    if (digitsOnly_ && countNonDigits(input) > 0 &&
        !(countNonDigits(input) <= countNonDigits(before) && input.size() <= before.size()))
        return Invalid;
    return Acceptable;
}

// With no limit and no digit rule, nothing is installed and the edit keeps its current validator.
void setTypingRules(QLineEdit* edit, int maxLength, bool digitsOnly) {
    if (maxLength > 0 || digitsOnly)
        edit->setValidator(new TypingValidator(edit, maxLength, digitsOnly));
}

TMaskEdit::TMaskEdit(const QString& qtMask, QChar blank, QWidget* parent) : QLineEdit(parent), blank_(blank) {
    // Qt's mask syntax takes the fill character after a ';', so "00.00.0000" with a space becomes
    // "00.00.0000; ".
    setInputMask(qtMask + u';' + blank);
    // textEdited comes only from user edits, never from setText, so this flag marks changes made
    // by the user.
    connect(this, &QLineEdit::textEdited, this, [this] { changedByUser_ = true; });
}

QString TMaskEdit::invalidInputMessage() {
    return QStringLiteral("Неверное значение. Нажмите Esc, чтобы отменить изменения.");
}

QString TMaskEdit::maskedText() const {
    QString text = displayText();
    if (blank_ != u' ')
        text.replace(blank_, u' ');
    return text;
}

// Spaces are turned into the blank character, and the user-change flag is cleared, so text set
// here is neither restored by Escape nor refused on leaving.
void TMaskEdit::setMaskedText(const QString& text) {
    QString fitted = text;
    if (blank_ != u' ')
        fitted.replace(u' ', blank_);
    setText(fitted);
    changedByUser_ = false;
}

void TMaskEdit::focusInEvent(QFocusEvent* event) {
    // The snapshot is taken only while there are no user changes, so refocusing after a refused
    // leave keeps the original text for Escape.
    if (!changedByUser_)
        textOnEntry_ = maskedText();
    QLineEdit::focusInEvent(event);
}

void TMaskEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const auto reason = event->reason();
    // Other reasons, such as the window losing activation or a popup opening, do not count as
    // leaving, so they never raise the message.
    const bool leaving = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                         reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason ||
                         reason == Qt::OtherFocusReason;
    // hasAcceptableInput is false while a required mask position is still unfilled.
    if (!leaving || !changedByUser_ || hasAcceptableInput())
        return;
    platform::showMessage(window(), invalidInputMessage(), {}, platform::MessageIcon::Critical);
    // The focus goes back once the focus change that is under way has finished.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void TMaskEdit::keyPressEvent(QKeyEvent* event) {
    // Without user changes, Escape goes to QLineEdit; restoring through setMaskedText also clears
    // the flag.
    if (event->key() == Qt::Key_Escape && changedByUser_) {
        setMaskedText(textOnEntry_);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

namespace {

class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        // The cast relies on clickOnEnter being the only place this filter is installed, and it
        // installs it only on a button.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad modifier is removed so that keypad Enter counts; Shift, Ctrl or Alt with
        // Enter pass through.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (!enter || modifiers != Qt::NoModifier)
            return false;
        // An auto-repeat is still consumed but does not click, so holding Enter clicks only once.
        if (!key->isAutoRepeat())
            static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
};

} // namespace

void clickOnEnter(QAbstractButton* button) {
    // The filter is parented to the button, so it is deleted with it.
    button->installEventFilter(new EnterClicks(button));
}

TDateEdit::TDateEdit(QWidget* parent)
    : TMaskEdit(QStringLiteral("00.00.0000"), u' ', parent), button_(new QToolButton(this)) {
    button_->setObjectName(QStringLiteral("calendarButton"));
    button_->setText(QStringLiteral("▾"));
    button_->setCursor(Qt::ArrowCursor);
    // The button takes no focus, so clicking it leaves the focus in the text; the arrow cursor
    // replaces the text cursor over it.
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setAccessibleName(QStringLiteral("Календарь"));
    connect(button_, &QToolButton::clicked, this, &TDateEdit::showCalendar);
}

QCalendarWidget* TDateEdit::calendar() {
    if (calendar_)
        return calendar_;
    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName(objectName() + QStringLiteral("_calendar"));
    // As a Qt::Popup it closes when the user clicks outside it.
    calendar_->setWindowFlags(Qt::Popup);
    calendar_->setGridVisible(true);
    calendar_->hide();
    connect(calendar_, &QCalendarWidget::clicked, this, [this](const QDate& date) {
        setDate(date);
        calendar_->hide();
    });
    return calendar_;
}

void TDateEdit::setDate(const QDate& date) {
    setMaskedText(date.toString(QStringLiteral("dd.MM.yyyy")));
}

void TDateEdit::showCalendar() {
    calendar();
    const QDate current = QDate::fromString(maskedText(), QStringLiteral("dd.MM.yyyy"));
    // Incomplete or impossible text parses as invalid and leaves the calendar's previous
    // selection.
    if (current.isValid())
        calendar_->setSelectedDate(current);
    calendar_->adjustSize();
    calendar_->move(mapToGlobal(QPoint(0, height())));
    calendar_->show();
    calendar_->setFocus();
}

void TDateEdit::resizeEvent(QResizeEvent* event) {
    TMaskEdit::resizeEvent(event);
    // For a height of 24, the button is 22 by 22 at x = width - 23, y = 1, and the right text
    // margin of 22 keeps the text out from under it.
    const int w = height() - 2;
    button_->setGeometry(width() - w - 1, 1, w, height() - 2);
    setTextMargins(0, 0, w, 0);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

QImage& TImage::picture() {
    if (picture_.isNull()) {
        // The size is taken on the first call only; later resizes of the control do not change the
        // picture.
        picture_ = QImage(size(), QImage::Format_RGB32);
        picture_.fill(Qt::white);
    }
    return picture_;
}

void TImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

} // namespace kalibr::app
