/*
 * Builds the dialog that makes a period's audit folder: two dates, a folder edit whose proposed
 * name follows the period until the technician changes it, an optional all-stations box and a
 * progress bar. create checks what the dialog holds, marks it working and runs
 * operations::makeAuditFolderApart on the dialog's Background; progress comes back through posted
 * calls to showProgress, the result through the done handler to showOutcome. A shared atomic flag,
 * held both in cancelled_ and by the running work, is how cancel asks the work to stop, and the
 * done handler acts only on a result whose flag is still the current one. Only a complete outcome
 * accepts the dialog; any other leaves it open for another period or folder.
 */
#include "auditdialog.h"

#include "app/outcomeicon.h"

#include "core/captions.h"
#include "platform/filedialogs.h"
#include "platform/folderopener.h"
#include "platform/messages.h"
#include "records/setting.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace kalibr::app {
namespace {

// The name the dialog proposes for the period's folder: "Проверка_2026-01-01_2026-12-31".
QString folderName(const QDate& from, const QDate& to) {
    return QStringLiteral("Проверка_%1_%2").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
}

// Where the folder is proposed at first: the user's documents.
QString startingPlace() {
    // An empty documents location falls back to the home folder, so the proposal still has a
    // parent folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

} // namespace

QString AuditDialog::caption() {
    return QStringLiteral("Для проверки");
}

// Builds and lays out the widgets, proposes the first folder from the default period, and wires
// each button to the dialog's own handlers rather than to the button box's signals.
AuditDialog::AuditDialog(QWidget* parent) : QDialog(parent), program(operations::commandLineProgram()) {
    setObjectName(QStringLiteral("AuditDialog"));
    setWindowTitle(caption());

    // Each date edit is a child of the dialog, pops up a calendar, shows day.month.year and
    // carries an object name and an accessible name for lookup.
    const auto dateEdit = [this](const char* name, const QString& accessible, const QDate& date) {
        auto* edit = new QDateEdit(date, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(accessible);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        return edit;
    };
    // This year's records so far, by default.
    const QDate today = QDate::currentDate();
    // From 1 January of the current year to today; on 1 January itself both dates are the same
    // day, which create accepts.
    fromDate = dateEdit("auditFromDate", QStringLiteral("С"), QDate(today.year(), 1, 1));
    toDate = dateEdit("auditToDate", QStringLiteral("По"), today);
    auto* fromLabel = new QLabel(QStringLiteral("С:"), this);
    fromLabel->setBuddy(fromDate);
    auto* toLabel = new QLabel(QStringLiteral("По:"), this);
    toLabel->setBuddy(toDate);

    folderEdit = new QLineEdit(this);
    folderEdit->setObjectName(QStringLiteral("auditFolderEdit"));
    folderEdit->setAccessibleName(QStringLiteral("Папка"));
    folderEdit->setMinimumWidth(420);
    auto* folderLabel = new QLabel(QStringLiteral("Папка:"), this);
    folderLabel->setBuddy(folderEdit);
    browseButton = new QPushButton(QStringLiteral("Обзор…"), this);
    browseButton->setObjectName(QStringLiteral("auditBrowseButton"));
    browseButton->setAccessibleName(QStringLiteral("Обзор…"));
    // Without autoDefault, a focused Обзор… does not take over Enter: Enter keeps pressing the
    // default button, Создать.
    browseButton->setAutoDefault(false);

    allStationsBox = new QCheckBox(QStringLiteral("Все станции"), this);
    allStationsBox->setObjectName(QStringLiteral("auditAllStationsBox"));
    allStationsBox->setAccessibleName(QStringLiteral("Все станции"));
    allStationsBox->setToolTip(QStringLiteral("Записи и задания всех станций из общего журнала"));
    // The records.conf of the user's configuration folder, as "Общий журнал…" reads it.
    const auto setting = records::databaseSetting();
    // Hidden unless records.conf names a non-empty database; create reads the box only while it is
    // visible, so a checked box that is hidden asks for nothing.
    allStationsBox->setVisible(setting && !setting->isEmpty());

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("auditProgressBar"));
    progressBar->setAccessibleName(QStringLiteral("Ход выгрузки"));
    // A range of 0 to 1 at value 0 is an empty bar at rest; setWorking switches it to 0 to 0, Qt's
    // busy indicator, until a progress report gives a total.
    progressBar->setRange(0, 1);
    progressBar->setValue(0);
    progressLabel = new QLabel(this);
    progressLabel->setObjectName(QStringLiteral("auditProgressLabel"));
    // Plain text, so a file name holding markup characters is shown as it stands.
    progressLabel->setTextFormat(Qt::PlainText);

    auto* hint = new QLabel(QStringLiteral("Папка должна быть новой или пустой. В ней будут records.csv, "
                                           "заключения, задания,\nsummary.txt и SHA256SUMS для проверки "
                                           "командой «sha256sum -c SHA256SUMS»."),
                            this);

    auto* box = new QDialogButtonBox(this);
    // As the default button, Создать is pressed by Enter from anywhere in the dialog.
    createButton = box->addButton(QStringLiteral("Создать"), QDialogButtonBox::AcceptRole);
    createButton->setObjectName(QStringLiteral("auditCreateButton"));
    createButton->setAccessibleName(QStringLiteral("Создать"));
    createButton->setDefault(true);
    cancelButton = box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("auditCancelButton"));
    cancelButton->setAccessibleName(QStringLiteral("Отмена"));
    cancelButton->setAutoDefault(false);

    auto* period = new QHBoxLayout;
    period->addWidget(fromLabel);
    period->addWidget(fromDate);
    period->addSpacing(12);
    period->addWidget(toLabel);
    period->addWidget(toDate);
    period->addStretch(1);
    auto* folder = new QHBoxLayout;
    folder->addWidget(folderLabel);
    folder->addWidget(folderEdit, 1);
    folder->addWidget(browseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(period);
    layout->addLayout(folder);
    layout->addWidget(allStationsBox);
    layout->addWidget(hint);
    layout->addWidget(progressBar);
    layout->addWidget(progressLabel);
    layout->addWidget(box);

    // proposed_ keeps the path with '/' separators, the edit shows it with native ones; e.g. the
    // documents folder joined with Проверка_<year>-01-01_<today>.
    proposed_ = QDir(startingPlace()).filePath(folderName(fromDate->date(), toDate->date()));
    folderEdit->setText(QDir::toNativeSeparators(proposed_));
    // A change of either date renames the proposal, but only while the edit still shows it.
    connect(fromDate, &QDateEdit::dateChanged, this, &AuditDialog::proposeFolder);
    connect(toDate, &QDateEdit::dateChanged, this, &AuditDialog::proposeFolder);
    connect(browseButton, &QPushButton::clicked, this, &AuditDialog::browse);
    // The box's own accepted/rejected would close the dialog: each button does its own part.
    connect(createButton, &QPushButton::clicked, this, &AuditDialog::create);
    connect(cancelButton, &QPushButton::clicked, this, &AuditDialog::cancel);
    fromDate->setFocus();
}

void AuditDialog::proposeFolder() {
    // A folder the technician typed or chose stays; the one proposed follows the period.
    const QString current = QDir::fromNativeSeparators(folderEdit->text().trimmed());
    // The edit is compared trimmed and with '/' separators, so native separators or stray spaces
    // alone do not make it the technician's own folder.
    if (current != proposed_)
        return;
    // The new name keeps the proposal's parent folder and replaces only the period's part:
    // /home/u/Проверка_2026-01-01_2026-06-30 with the end moved to 2026-12-31 becomes
    // /home/u/Проверка_2026-01-01_2026-12-31.
    proposed_ = QDir(QFileInfo(proposed_).path()).filePath(folderName(fromDate->date(), toDate->date()));
    folderEdit->setText(QDir::toNativeSeparators(proposed_));
}

void AuditDialog::browse() {
    // The folder chosen is where the period's folder is made: a folder that already holds files (a
    // stick's top, the documents) is refused by the audit, a new folder in it is not.
    platform::FileDialogRequest request;
    request.mode = platform::FileDialogRequest::Mode::Folder;
    const QString current = QDir::fromNativeSeparators(folderEdit->text().trimmed());
    // The folder dialog opens at the parent of the folder in the edit, the place it would be made
    // in; with an empty edit, at the starting place.
    request.folder = current.isEmpty() ? startingPlace() : QFileInfo(current).path();
    const auto chosen = platform::runFileDialog(this, request);
    // A closed folder dialog or an empty choice leaves the edit as it was.
    if (!chosen || chosen->isEmpty())
        return;
    // The chosen folder becomes both the place and the new proposal, so later date changes go on
    // renaming it there.
    proposed_ = QDir(*chosen).filePath(folderName(fromDate->date(), toDate->date()));
    folderEdit->setText(QDir::toNativeSeparators(proposed_));
}

// Every input is disabled while working, but Отмена stays enabled in both states, since it either
// stops the work or closes the dialog; cancel alone disables it once a stop is asked.
void AuditDialog::setWorking(bool working) {
    working_ = working;
    for (QWidget* input : std::initializer_list<QWidget*>{fromDate, toDate, folderEdit, browseButton,
                                                          allStationsBox, createButton})
        input->setEnabled(!working);
    cancelButton->setEnabled(true);
    if (working) {
        progressBar->setRange(0, 0); // under way, the number of files not known yet
        progressLabel->setText(QStringLiteral("Чтение записей за период…"));
    } else {
        // At rest the bar is emptied and the label cleared, ready for another run.
        progressBar->setRange(0, 1);
        progressBar->setValue(0);
        progressLabel->clear();
    }
}

void AuditDialog::create() {
    // A press while a making is under way does nothing: one dialog runs one making at a time.
    if (working_)
        return;
    // The folder is taken trimmed and with '/' separators, as proposeFolder compares it.
    const QString folder = QDir::fromNativeSeparators(folderEdit->text().trimmed());
    if (folder.isEmpty()) {
        platform::showMessage(this, QStringLiteral("Укажите папку для проверки."), core::attentionCaption(),
                              platform::MessageIcon::Warning);
        folderEdit->setFocus();
        return;
    }
    // Only a start after the end is refused; equal dates ask for a single day.
    if (fromDate->date() > toDate->date()) {
        platform::showMessage(this,
                              QStringLiteral("Период задан неверно: его начало должно быть не позже конца."),
                              core::attentionCaption(), platform::MessageIcon::Warning);
        fromDate->setFocus();
        return;
    }
    // The folder as the command is given it, whatever its working folder.
    const operations::AuditRequest request{fromDate->date(), toDate->date(),
                                           QFileInfo(folder).absoluteFilePath(),
                                           allStationsBox->isVisible() && allStationsBox->isChecked()};
    setWorking(true);
    // A new flag for each run, held by the dialog and by the work alike: Отмена sets it through
    // cancelled_, the work polls it between files.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    cancelled_ = cancelled;
    AuditDialog* const dialog = this; // carried across only: used by the posted calls, on this thread
    const QString command = program;
    // The work captures only copies (the command, the request, the flag) and the dialog's pointer,
    // which is used solely inside calls posted back to the window's thread.
    background_.run<operations::AuditOutcome>(
        [command, request, cancelled, dialog](const operations::StopToken& stop) {
            // "Отмена" stops the command, and so does the dialog's going (its Background's stop).
            return operations::makeAuditFolderApart(
                command, request, [&stop, cancelled] { return stop.stopRequested() || cancelled->load(); },
                [&stop, dialog](int done, int total, const QString& what) {
                    // Each file reported becomes a call on the window's thread; one that arrives
                    // after Отмена or after the result is dropped by showProgress's own check.
                    stop.post([dialog, done, total, what] { dialog->showProgress(done, total, what); });
                });
        },
        [this, cancelled](operations::AuditOutcome audit) {
            // A result whose flag is no longer the current one is not shown and leaves the
            // dialog's state untouched.
            if (cancelled != cancelled_)
                return;
            // The flag is dropped before the dialog goes back to rest, so any progress call still
            // queued finds no current run and is ignored.
            cancelled_.reset();
            setWorking(false);
            showOutcome(audit);
            // ended is emitted after showOutcome, which may already have accepted and closed the
            // dialog.
            emit ended();
        });
}

void AuditDialog::showProgress(int done, int total, const QString& what) {
    // Once stopped, what the command still tells is no longer shown.
    if (!working_ || !cancelled_ || cancelled_->load())
        return;
    // The maximum is at least 1, so a total of 0 does not turn the bar back into the busy
    // indicator; done is capped at the total, e.g. 5 reported of 3 shows 3 of 3.
    progressBar->setRange(0, std::max(total, 1));
    progressBar->setValue(std::min(done, total));
    progressLabel->setText(what);
}

void AuditDialog::cancel() {
    // With nothing running, Отмена closes the dialog as rejected; with a making under way, it only
    // raises the flag and the run's own result brings the dialog back.
    if (!working_) {
        QDialog::reject();
        return;
    }
    if (cancelled_)
        cancelled_->store(true);
    // The command ends between two files: the dialog is back as soon as it has.
    cancelButton->setEnabled(false);
    progressLabel->setText(QStringLiteral("Остановка…"));
}

// QDialog::reject is reached only through cancel, when nothing is running.
void AuditDialog::reject() {
    cancel();
}

// Each message of the outcome is shown in a box of its own, in order; the counts and the chain's
// state are added only to a message marked as the result, and only when the audit is complete.
void AuditDialog::showOutcome(const operations::AuditOutcome& audit) {
    for (const operations::Message& message : audit.outcome.messages) {
        QString text = message.text;
        if (message.result && audit.complete) {
            text += QStringLiteral("\nЗаписей за период: %1; заданий: %2; заключений: %3.")
                        .arg(audit.records)
                        .arg(audit.jobs)
                        .arg(audit.certificates.size());
            text += audit.chainWhole
                        ? QStringLiteral("\nЦепочка журнала этой станции цела.")
                        : QStringLiteral("\nЦепочка журнала этой станции не подтверждена: см. summary.txt.");
        }
        platform::showMessage(this, text, message.caption, iconOf(message.icon));
    }
    if (!audit.complete)
        return; // the dialog stays, for another period or folder
    // A complete audit opens its folder in the file manager before the dialog is accepted.
    platform::openFolder(audit.folder);
    accept();
}

} // namespace kalibr::app
