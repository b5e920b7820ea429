#pragma once
// "Сроки" in the history window: the vehicles whose tachograph is due for calibration within a number
// of days (operations/due.h), the overdue first; the history's search narrows them; "Открыть задание"
// opens a vehicle's latest kept job into the main window; "Письмо владельцу" makes a letter to each
// owner (operations/letters.h) into a folder the technician chooses. The list and the letters are made
// off the window's thread: the window answers meanwhile, a progress bar shows the letters' way.

#include "app/history/historyview.h"
#include "operations/background.h"
#include "operations/due.h"

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;

namespace kalibr::app {

class DueModel;

class DueView : public HistoryView {
    Q_OBJECT
public:
    // openJob puts a job's 51 values into the main window.
    DueView(QWidget* parent, std::function<void(const QStringList&)> openJob);
    ~DueView() override;

    QString title() const override; // "Сроки"
    QWidget* actions() override { return actions_; }

    QLineEdit* searchEdit; // the records' search: the history window keeps the two the same
    QSpinBox* withinSpin;
    QTableView* vehiclesView;
    QLabel* statusLabel;
    QProgressBar* progressBar;
    QPushButton* openJobButton;
    QPushButton* letterButton;

    // The vehicles listed now, in the list's order, and the whole list the search narrows.
    const std::vector<operations::DueVehicle>& shown() const;
    const operations::DueList& list() const { return list_; }
    bool busy() const override { return pending_ > 0; }

    // Reads the list again: every station's when the shared database is named.
    void reload() override;
    // Narrows the list to the vehicles the text finds (the history's search field).
    void setSearchText(const QString& text);
    void openSelectedJob();
    // Asks for a folder and makes the letters there; the list is read again afterwards.
    void makeLetters();
    void setOpeningAllowed(bool allowed) override;

signals:
    void listed();      // the list was filled anew (the tests wait for it)
    void lettersMade(); // the letters' run ended; its messages were shown

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showList(operations::DueList list);
    void letterBegun(const QString& owner);
    void applySearch();
    void updateButtons();

    std::function<void(const QStringList&)> openJob_;
    QWidget* actions_;
    DueModel* model_;
    operations::DueList list_;
    QString search_;
    int generation_ = 0;
    int pending_ = 0;
    bool openingAllowed_ = true;
    bool makingLetters_ = false;
    bool readOnce_ = false;             // the list is read when the view is first shown
    operations::Background background_; // the last member: it goes first
};

} // namespace kalibr::app
