#pragma once
// The history's records ("Записи"): the workshop's records, newest first, found by a VRN, VIN or
// tachograph number typed anyhow (journal/searchkey.h) and narrowed to a period. This station's records
// come from its journal files; with a shared database named, every station's come from it, read off the
// window's thread (operations/background.h), and when it cannot be read the view says so once and lists
// this station's. A record whose job was kept opens that job into the main window as "Открыть" does.

#include "app/history/historyview.h"
#include "operations/background.h"
#include "records/history.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kalibr::app {

class HistoryModel;

class RecordsView : public HistoryView {
    Q_OBJECT
public:
    // openJob puts a job's 51 values into the main window.
    RecordsView(QWidget* parent, std::function<void(const QStringList&)> openJob);
    ~RecordsView() override;

    // What the view reads of each record: the list's columns, and the two that find its kept job.
    static journal::ColumnSet readColumns();

    QLineEdit* searchEdit;
    QComboBox* periodList;
    QDateEdit* fromDate;
    QDateEdit* toDate;
    QTableView* recordsView;
    QLabel* sourceLabel;
    QPushButton* openJobButton;

    QString title() const override;
    void reload() override;
    void sharedJournalChanged() override;
    void setOpeningAllowed(bool allowed) override;
    bool busy() const override { return pending_ > 0; } // a look at the database or a job under way
    QWidget* actions() override { return actions_; }

    // The records listed now, in the list's order.
    const std::vector<records::HistoryEntry>& entries() const;
    bool fromDatabase() const { return fromDatabase_; }
    // Lists anew by the search field and the period (the view does it by itself as they change).
    void applyFilter();
    void openSelectedJob();
    // The filter the search field and the period make.
    journal::RecordFilter filter() const;

signals:
    void listed(); // the list was filled anew (the tests wait for it)

private:
    void showEntries(std::vector<records::HistoryEntry> entries);
    void updateButtons();
    void queryDatabase();
    void databaseFailed(const records::Problem& problem);
    // A journal file's records of the read `generation`, and the end of that read.
    void addLocal(int generation, std::vector<records::HistoryEntry> entries);
    void localReadEnded(int generation, const std::optional<QString>& failure);

    std::function<void(const QStringList&)> openJob_;
    QWidget* actions_;
    HistoryModel* model_;
    QString setting_;                          // the shared database, empty for none
    bool fromDatabase_ = false;                // listing every station's records from it
    bool databaseFailedOnce_ = false;          // it could not be read: this station's from now on
    std::vector<records::HistoryEntry> local_; // this station's records, newest first
    int generation_ = 0;                       // the latest look at the database; older answers are dropped
    int pending_ = 0;
    int localGeneration_ = 0; // the latest read of this station's records; older ones are dropped
    bool localRead_ = false;  // local_ holds them all
    int localFiles_ = 0;      // the read whose records local_ holds (the first file replaces the others')
    QString localError_;      // why they could not be read
    bool openingAllowed_ = true;
    // The database connection kept between searches; a look under way holds it past the view.
    std::shared_ptr<records::HistoryConnection> connection_;
    // Last: it goes first, with the hand-backs not yet run, which use the members above.
    operations::Background background_;
};

} // namespace kalibr::app
