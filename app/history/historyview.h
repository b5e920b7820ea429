#pragma once
// What the history window asks of each of its views (a tab: the records, and those to come).

#include <QWidget>

namespace kalibr::app {

class HistoryView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The tab's caption.
    virtual QString title() const = 0;
    // Reads anew from where the view's records come from (this station's journal, the shared database).
    virtual void reload() = 0;
    // The shared database or the station's name was changed in "Общий журнал…": by default, reload.
    virtual void sharedJournalChanged() { reload(); }
    // While the main window runs an operation, no job is opened into it.
    virtual void setOpeningAllowed(bool allowed) = 0;
    // A work of the view off the window's thread, or a job being opened, is under way.
    virtual bool busy() const = 0;
    // The view's own buttons ("Открыть задание"), which the window shows in its bottom row, between
    // "Общий журнал…" and "Закрыть", while the view is the current tab; none by default.
    virtual QWidget* actions() { return nullptr; }

signals:
    // A job was put into the main window: the history window closes.
    void jobOpened();
};

} // namespace kalibr::app
