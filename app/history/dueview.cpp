/*
 * Lists the vehicles whose calibration falls due within a chosen number of days, read by
 * operations::dueList off the window's thread and narrowed by a search text into a read-only table
 * model, with actions to open a vehicle's kept job and to make letters to owners. Reads, job
 * fetches and letters all run on the view's Background; each read gets a generation number so that
 * only the latest is shown, and pending_ counts the runs still out so that letters wait for them.
 * The search filters the list already read without reading again. A job is opened either straight
 * from the lines in the list or, when held in the shared database, through openKeptJob.
 */
#include "dueview.h"

#include "keptjob.h"

#include "certificate/certificate.h"
#include "core/captions.h"
#include "operations/letters.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "platform/stop.h"
#include "records/history.h"
#include "records/setting.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kalibr::app {

namespace {

// How many letters the list makes: one per owner, as operations::makeLetters groups them.
int ownerCount(const operations::DueList& list) {
    // Owners are told apart by name and address together, each folded for case and spacing: one
    // name at two addresses counts twice, the same name in other case or spacing at one address
    // counts once, and a blank owner not at all.
    QSet<QString> owners;
    for (const operations::DueVehicle& v : list.vehicles)
        if (!v.owner.trimmed().isEmpty())
            owners.insert(v.owner.simplified().toCaseFolded() + u'\n' +
                          v.ownerAddress.simplified().toCaseFolded());
    return int(owners.size());
}

// An invalid date is shown as an empty cell.
QString shownDate(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// The table's columns in their order; ColumnCount ends the list and is the number of captions
// headerData holds.
enum Column {
    DueOn,
    DaysLeft,
    Vrn,
    Vin,
    Owner,
    OwnerAddress,
    LastCalibration,
    Station,
    Notified,
    ColumnCount
};

} // namespace

// A read-only table over the vehicles the search kept; reset replaces them all at once, which also
// clears the view's selection.
class DueModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void reset(std::vector<operations::DueVehicle> vehicles) {
        beginResetModel();
        vehicles_ = std::move(vehicles);
        endResetModel();
    }
    const std::vector<operations::DueVehicle>& vehicles() const { return vehicles_; }

    // A flat table: rows only at the top level, none under any index.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(vehicles_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const operations::DueVehicle& v = vehicles_[std::size_t(index.row())];
        // Days left is aligned right, as a number; the other columns keep the default alignment.
        if (role == Qt::TextAlignmentRole && index.column() == DaysLeft)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        // The tooltip gives the same text as the cell, so a cell cut short by its width can still
        // be read whole.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        switch (index.column()) {
        case DueOn:
            return shownDate(v.dueOn);
        case DaysLeft:
            return QString::number(v.daysLeft);
        case Vrn:
            // A changed plate with the old one: a reason to look at the vehicle.
            return v.previousVrn.isEmpty() ? v.vrn : QStringLiteral("%1 (был %2)").arg(v.vrn, v.previousVrn);
        case Vin:
            return v.vin;
        case Owner:
            return v.owner;
        case OwnerAddress:
            return v.ownerAddress;
        case LastCalibration:
            return shownDate(v.lastCalibratedAt.date());
        case Station:
            return v.station;
        case Notified:
            // The column stays empty until a notice date is kept, then reads e.g. "уведомлён
            // 05.03.2026".
            return v.notifiedOn.isValid() ? QStringLiteral("уведомлён %1").arg(shownDate(v.notifiedOn))
                                          : QString();
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const captions[] = {"Срок",
                                               "Осталось дней",
                                               "Госномер",
                                               "VIN",
                                               "Владелец",
                                               "Адрес владельца",
                                               "Последняя калибровка",
                                               "Станция",
                                               "Уведомлён"};
        // The captions follow the Column order; any other section, orientation or role falls back
        // to the base class.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
            return QString::fromUtf8(captions[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<operations::DueVehicle> vehicles_;
};

QString DueView::title() const {
    return QStringLiteral("Сроки");
}

// The two buttons are placed in actions_, a separate widget kept hidden here and shown by the
// window, so they are not part of this view's layout.
DueView::DueView(QWidget* parent, std::function<void(const QStringList&)> openJob)
    : HistoryView(parent), openJob_(std::move(openJob)), actions_(new QWidget(this)),
      model_(new DueModel(this)) {
    setObjectName(QStringLiteral("duePage"));

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("dueSearchEdit"));
    searchEdit->setAccessibleName(QStringLiteral("Поиск"));
    searchEdit->setPlaceholderText(QStringLiteral("Госномер, VIN или владелец"));
    searchEdit->setClearButtonEnabled(true);
    auto* searchLabel = new QLabel(QStringLiteral("Поиск:"), this);
    searchLabel->setBuddy(searchEdit);

    withinSpin = new QSpinBox(this);
    withinSpin->setObjectName(QStringLiteral("withinSpin"));
    withinSpin->setRange(0, 3650);
    withinSpin->setValue(operations::kDefaultDueWithin);
    withinSpin->setAccessibleName(QStringLiteral("Срок в пределах, дней"));
    auto* withinLabel = new QLabel(QStringLiteral("Срок в пределах, дней:"), this);
    withinLabel->setBuddy(withinSpin);

    vehiclesView = new QTableView(this);
    vehiclesView->setObjectName(QStringLiteral("vehiclesView"));
    vehiclesView->setAccessibleName(QStringLiteral("Автомобили со сроком калибровки"));
    vehiclesView->setModel(model_);
    vehiclesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    vehiclesView->setSelectionMode(QAbstractItemView::SingleSelection);
    vehiclesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vehiclesView->verticalHeader()->hide();
    vehiclesView->setWordWrap(false);
    vehiclesView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    vehiclesView->horizontalHeader()->setStretchLastSection(true);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("dueStatusLabel"));
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("lettersProgress"));
    progressBar->setAccessibleName(QStringLiteral("Письма владельцам"));
    // The bar is shown only while letters are being made.
    progressBar->hide();

    openJobButton = new QPushButton(QStringLiteral("Открыть задание"), actions_);
    openJobButton->setObjectName(QStringLiteral("dueOpenJobButton"));
    openJobButton->setAccessibleName(QStringLiteral("Открыть задание"));
    letterButton = new QPushButton(QStringLiteral("Письмо владельцу"), actions_);
    letterButton->setObjectName(QStringLiteral("letterButton"));
    letterButton->setAccessibleName(QStringLiteral("Письмо владельцу"));

    openJobButton->setAutoDefault(false);
    letterButton->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(searchLabel);
    top->addWidget(searchEdit, 1);
    top->addWidget(withinLabel);
    top->addWidget(withinSpin);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(statusLabel, 1);
    bottom->addWidget(progressBar);
    auto* buttons = new QHBoxLayout(actions_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(openJobButton);
    buttons->addWidget(letterButton);
    actions_->hide(); // shown by the window, in its bottom row
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(vehiclesView, 1);
    layout->addLayout(bottom);

    // Typing goes through setSearchText, the same path a caller takes to set the search directly.
    connect(searchEdit, &QLineEdit::textChanged, this, [this](const QString& text) { setSearchText(text); });
    // Every change of the number of days reads the list again.
    connect(withinSpin, &QSpinBox::valueChanged, this, [this] { reload(); });
    // Read when the view is first shown (showEvent), and again whenever asked.
    connect(openJobButton, &QPushButton::clicked, this, [this] { openSelectedJob(); });
    connect(letterButton, &QPushButton::clicked, this, [this] { makeLetters(); });
    // Activating a row opens its job, as the button does, under the same checks.
    connect(vehiclesView, &QTableView::activated, this, [this] { openSelectedJob(); });
    connect(vehiclesView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });
    // Both buttons start disabled: nothing is listed or selected yet.
    updateButtons();
}

DueView::~DueView() = default;

void DueView::showEvent(QShowEvent* event) {
    HistoryView::showEvent(event);
    // Only the first show reads the list; later shows keep what is listed until a reload is asked
    // for.
    if (!readOnce_) {
        readOnce_ = true;
        reload();
    }
}

const std::vector<operations::DueVehicle>& DueView::shown() const {
    return model_->vehicles();
}

void DueView::reload() {
    // Set here too, so a reload asked before the view is first shown keeps showEvent from reading
    // a second time.
    readOnce_ = true;
    // Each read takes the next generation, and its result is shown only if no later read began
    // meanwhile: after two quick changes of the days giving generations 4 and 5, the list of 4 is
    // dropped even when it arrives last.
    const int generation = ++generation_;
    // pending_ counts the reads, fetches and letters still out; while it is above zero no letters
    // can be started.
    ++pending_;
    statusLabel->setText(QStringLiteral("Чтение записей…"));
    updateButtons();
    operations::DueRequest request;
    request.withinDays = withinSpin->value();
    // Every station's when the shared database is named, else this one's (and nothing said of it).
    const auto setting = records::databaseSetting();
    request.allStations = setting && !setting->isEmpty();
    background_.run<operations::DueList>(
        [request](const operations::StopToken&) { return operations::dueList(request); },
        [this, generation](operations::DueList list) {
            // pending_ drops for every result, shown or not, so the buttons recover even when a
            // newer read overtook this one.
            --pending_;
            if (generation == generation_)
                showList(std::move(list));
            updateButtons();
        });
}

void DueView::showList(operations::DueList list) {
    // The whole list is kept and only the matches go to the model, so a new search needs no new
    // read.
    list_ = std::move(list);
    applySearch();
    emit listed();
}

void DueView::setSearchText(const QString& text) {
    if (searchEdit->text() != text)
        searchEdit->setText(text); // comes back here through its signal
    // An unchanged text stops here, which also ends the round trip through the edit's own signal.
    if (search_ == text)
        return;
    search_ = text;
    applySearch();
}

// Rebuilds the model from every vehicle of the kept list that dueVehicleMatches accepts for the
// current search.
void DueView::applySearch() {
    std::vector<operations::DueVehicle> found;
    for (const operations::DueVehicle& v : list_.vehicles)
        if (operations::dueVehicleMatches(v, search_))
            found.push_back(v);
    const std::size_t count = found.size();
    model_->reset(std::move(found));
    QString status;
    // A failure of the read replaces the count; the read's messages follow whichever of the two is
    // shown, joined by spaces.
    if (!list_.failure.isEmpty())
        status = list_.failure;
    else
        status = QStringLiteral("Автомобилей: %1").arg(count);
    if (!list_.messages.isEmpty())
        status += u' ' + list_.messages.join(u' ');
    statusLabel->setText(status);
    // The model's reset has cleared the selection, so the buttons are brought up to date.
    updateButtons();
}

void DueView::updateButtons() {
    const QModelIndexList selected = vehiclesView->selectionModel()->selectedRows();
    // The job button needs a selected row whose job was kept and opening allowed by the window;
    // the letters button needs no letters under way, no read or fetch still out and at least one
    // vehicle listed.
    const bool jobAtHand =
        !selected.isEmpty() && model_->vehicles()[std::size_t(selected.first().row())].jobKept;
    openJobButton->setEnabled(openingAllowed_ && jobAtHand);
    letterButton->setEnabled(!makingLetters_ && pending_ == 0 && !model_->vehicles().empty());
}

void DueView::setOpeningAllowed(bool allowed) {
    openingAllowed_ = allowed;
    updateButtons();
}

void DueView::openSelectedJob() {
    const QModelIndexList selected = vehiclesView->selectionModel()->selectedRows();
    // Nothing happens without a selected row or while the window does not allow opening a job.
    if (selected.isEmpty() || !openingAllowed_)
        return;
    const operations::DueVehicle& v = model_->vehicles()[std::size_t(selected.first().row())];
    if (!v.jobKept) {
        platform::showMessage(this, QStringLiteral("Задание этой записи не сохранено."), {});
        return;
    }
    // A job not held in the database is opened at once from the lines the list already carries.
    if (!v.jobInDatabase) {
        openJob_(v.jobLines);
        emit jobOpened();
        return;
    }
    // Another station's job, fetched from the database off the window's thread.
    const auto setting = records::databaseSetting();
    records::HistoryEntry entry;
    // The entry carries only the record's id; its other columns are left empty.
    entry.values = QStringList(journal::ColumnCount);
    entry.values[journal::RecordIdColumn] = v.recordId;
    const QString folder = platform::programFolder();
    const QString shared = setting ? *setting : QString();
    // The fetch counts as pending until its first handler lowers the count, so letters cannot
    // start meanwhile.
    ++pending_;
    updateButtons();
    // The time given is the connection's and the statement's limits added together.
    openKeptJob(background_, this, folder, shared, entry, records::kConnectLimit + records::kStatementLimit,
                {[this] {
                     --pending_;
                     updateButtons();
                 },
                 [this] { return openingAllowed_; }, [this](const QStringList& lines) { openJob_(lines); },
                 [this] { emit jobOpened(); }});
}

void DueView::makeLetters() {
    if (makingLetters_ || model_->vehicles().empty())
        return;
    platform::FileDialogRequest request;
    request.mode = platform::FileDialogRequest::Mode::Folder;
    const std::optional<QString> folder = platform::runFileDialog(this, request);
    // A closed folder dialog leaves the view as it was.
    if (!folder)
        return;
    makingLetters_ = true;
    ++pending_;
    // A copy of the list keeps its failure and messages, but its vehicles are replaced by the
    // model's, the ones the search kept.
    operations::DueList shownList = list_;
    shownList.vehicles = model_->vehicles();
    // One step per owner, and at least one so the bar is not the busy indicator: five vehicles of
    // three owners give three steps.
    progressBar->setRange(0, std::max(1, ownerCount(shownList)));
    progressBar->setValue(0);
    progressBar->show();
    statusLabel->setText(QStringLiteral("Письма владельцам…"));
    updateButtons();
    // The vehicles listed now: the search narrows the letters too.
    const operations::DueList list = std::move(shownList);
    DueView* const view = this; // carried across only: used by the calls posted to the window's thread
    background_.run<operations::LettersOutcome>(
        [list, folder = *folder, view](const operations::StopToken& stop) {
            // Letters begun are made and recorded even when the window goes meanwhile; the program's
            // end stops them as it stops the certificates. The program's own office makes them, as the
            // certificate's, with no document shown.
            const auto made = operations::makeLetters(
                list, folder, certificate::kFormatPdf, platform::programStopToken(),
                [&stop, view](const QString& owner) {
                    // Each owner begun is posted to the window's thread, where letterBegun moves
                    // the bar by one.
                    stop.post([view, owner] { view->letterBegun(owner); });
                },
                operations::LetterOffice::Program);
            return made;
        },
        [this](operations::LettersOutcome made) {
            // The letter state is cleared before the outcome is shown: first each file made, then
            // each message.
            --pending_;
            makingLetters_ = false;
            progressBar->hide();
            progressBar->setValue(0);
            QStringList said;
            for (const operations::MadeLetter& letter : made.letters)
                if (!letter.file.isEmpty())
                    said << letter.file;
            for (const operations::Message& message : made.outcome.messages)
                said << message.text;
            // With no file and no message the box says there are no letters.
            platform::showMessage(this,
                                  said.isEmpty() ? QStringLiteral("Писем нет.")
                                                 : QStringLiteral("Письма владельцам:\n") + said.join(u'\n'),
                                  {});
            emit lettersMade();
            // The list is read again after the letters, so what they recorded can show in it.
            reload();
        });
}

void DueView::letterBegun(const QString& owner) {
    // The bar is capped at its maximum, so more owners begun than counted leave it full.
    progressBar->setValue(std::min(progressBar->maximum(), progressBar->value() + 1));
    statusLabel->setText(QStringLiteral("Письмо: %1…").arg(owner));
}

} // namespace kalibr::app
