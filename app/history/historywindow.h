#pragma once
// The history window ("Журнал работ"): the workshop's records and what is made of them, one view a tab,
// with "Общий журнал…", "Для проверки…" (a period's folder for an inspector) and "Закрыть" under them.
//
// A new view is a HistoryView (historyview.h) in a file of its own in this folder, added to the tabs in
// HistoryWindow's constructor with addView(); its own buttons (actions()) stand in the bottom row while
// it is the current tab. Its work that reads the journal, the shared database or
// the kept jobs, or that makes files, runs off the window's thread through the view's own
// operations::Background (operations/background.h: its last member), calling operations/ for the work
// itself; its results come back to the view on the window's thread, and nothing of it is waited for
// when the window closes. A dialog opened from a view (as "Общий журнал…" here) is a QDialog of its
// own file, opened with open(), never exec(), and does its work the same way.
//
// With one view the tabs' bar is hidden, and the window looks as the list alone.

#include "app/history/dueview.h"
#include "app/history/recordsview.h"

#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace kalibr::app {

class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    // openJob puts a job's 51 values into the main window; settingsChanged follows a change of the
    // shared database or the station's name.
    HistoryWindow(QWidget* parent, std::function<void(const QStringList&)> openJob,
                  std::function<void()> settingsChanged);

    static QString caption(); // "Журнал работ"
    // What the records view reads of each record (for the benchmarks).
    static journal::ColumnSet readColumns() { return RecordsView::readColumns(); }

    QTabWidget* views;
    RecordsView* records;
    DueView* due; // "Сроки"
    QPushButton* sharedJournalButton;
    QPushButton* auditButton; // "Для проверки…"
    QPushButton* closeButton;

    // The records view's controls, as the tests and the screenshots reach them.
    QLineEdit* searchEdit;
    QComboBox* periodList;
    QDateEdit* fromDate;
    QDateEdit* toDate;
    QTableView* recordsView;
    QLabel* sourceLabel;
    QPushButton* openJobButton;

    // The records listed now, in the list's order.
    const std::vector<records::HistoryEntry>& entries() const { return records->entries(); }
    bool fromDatabase() const { return records->fromDatabase(); }
    // A work of any view off the window's thread, or a job being opened, is under way.
    bool busy() const;

    // Every view reads anew.
    void reload();
    void applyFilter() { records->applyFilter(); }
    void openSelectedJob() { records->openSelectedJob(); }
    journal::RecordFilter filter() const { return records->filter(); }
    void editSharedJournal();
    // "Для проверки…": the dialog that makes a period's folder for an inspector (auditdialog.h).
    void makeAuditFolder();
    // While the main window runs an operation, no view opens a job into it.
    void setOpeningAllowed(bool allowed);

signals:
    void listed(); // the records view's list was filled anew (the tests wait for it)

private:
    void addView(HistoryView* view);

    std::function<void()> settingsChanged_;
    std::vector<HistoryView*> views_;
    QStackedWidget* actions_; // the current view's own buttons
};

} // namespace kalibr::app
