#pragma once
// "Для проверки…": a period's records made into a folder for an inspector (operations/audit.h). The
// period, the folder and, with a shared database named, "Все станции"; "Создать" runs `orlix-kalibr
// audit` in a process of its own off the window's thread (an office is one per process, and the
// window's is the technician's), its progress shown file by file; "Отмена" stops it, and leaves the
// dialog as it was for another try. A folder made is shown in the file manager and the dialog closes.

#include "operations/audit.h"
#include "operations/background.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kalibr::app {

class AuditDialog : public QDialog {
    Q_OBJECT
public:
    explicit AuditDialog(QWidget* parent);

    static QString caption(); // "Для проверки"

    QDateEdit* fromDate;       // "С": the period's first day
    QDateEdit* toDate;         // "По": its last day, included
    QLineEdit* folderEdit;     // "Папка": the folder to make, new or empty
    QPushButton* browseButton; // "Обзор…": where the folder is made
    QCheckBox* allStationsBox; // "Все станции": shown only with a shared database named
    QProgressBar* progressBar;
    QLabel* progressLabel; // the file under way
    QPushButton* createButton;
    QPushButton* cancelButton; // stops the work under way; else closes the dialog

    // The command line's program the folder is made by: orlix-kalibr beside this program (the tests
    // put another one in its place).
    QString program;

    // A folder is being made (or the stop asked for has not yet ended its making).
    bool working() const { return working_; }

    // Makes the folder with what the dialog holds; a refusal of what it holds is shown at once.
    void create();
    // Asks the making under way to stop; closes the dialog when none is.
    void cancel();
    // Esc and the window's close button stop the making under way, and close the dialog only then.
    void reject() override;

signals:
    // The making ended and its outcome was shown (the tests wait for it).
    void ended();

private:
    void browse();
    void proposeFolder();
    void setWorking(bool working);
    void showProgress(int done, int total, const QString& what);
    void showOutcome(const operations::AuditOutcome& audit);

    QString proposed_; // the folder the dialog last proposed, replaced while the edit still holds it
    bool working_ = false;
    std::shared_ptr<std::atomic<bool>> cancelled_; // the making under way's "Отмена"
    operations::Background background_;            // last: it goes first
};

} // namespace kalibr::app
