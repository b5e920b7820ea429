/*
 * Lists the workshop journal's records in a table: either this station's records, read file by
 * file on a background thread, or, while a shared database is named and has not failed in this
 * window, the answer to a filtered query on that database. HistoryModel holds the rows shown;
 * local_ keeps every local record read so far, and applyFilter either picks from local_ or queries
 * the database again. Two generation counters discard batches and answers that a newer reload or
 * search has overtaken, and pending_ counts background work under way, keeping "Открыть задание"
 * disabled meanwhile. Once the database fails, the view lists local records until the shared
 * journal's settings change.
 */
#include "recordsview.h"

#include "core/captions.h"
#include "journal/record.h"
#include "journal/station.h"
#include "keptjob.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "records/setting.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kalibr::app {

namespace {

// How long one look at the database may take before the window lists this station's records.
constexpr auto kDatabaseLimit = records::kConnectLimit + records::kStatementLimit;

// The list's columns: the journal's column each shows and its caption.
struct ListColumn {
    int journalColumn;
    const char* caption;
};
// This order is the table's column order, and readColumns reads these journal columns (plus those
// a kept job needs), so a column added to the list must be added here to be read at all.
constexpr ListColumn kListColumns[] = {
    {journal::TimeColumn, "Дата и время"},
    {journal::OperationColumn, "Операция"},
    {journal::VrnColumn, "Госномер"},
    {journal::VinColumn, "VIN"},
    {journal::TachographNumberColumn, "Номер тахографа"},
    {journal::ResultColumn, "Результат"},
    {journal::StationColumn, "Станция"},
};

// The journal's time stamp as the workshop reads a date: "15.03.2026 10:42:07".
QString shownTime(const QString& stamp) {
    // "2026-03-15T10:42:07" becomes "15.03.2026 10:42:07"; a stamp that does not parse as ISO is
    // shown as it stands.
    const QDateTime time = QDateTime::fromString(stamp, Qt::ISODate);
    return time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : stamp;
}

// The values follow the order of periodList's items, since filter() compares the list's current
// index with them directly.
enum Period { AllTime, Today, Week, Month, Year, Dates };

// A long list's millions of texts are freed off the window's thread, so that closing the window or
// reading it again does not hold it.
void release(std::vector<records::HistoryEntry> entries) {
    // Fewer than 1000 entries are simply destroyed here on return, on the calling thread.
    if (entries.size() >= 1000)
        operations::releaseInBackground(std::move(entries));
}

} // namespace

class HistoryModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void reset(std::vector<records::HistoryEntry> entries) {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
    }
    const std::vector<records::HistoryEntry>& entries() const { return entries_; }
    void append(std::vector<records::HistoryEntry> more) {
        if (more.empty())
            return;
        // The new rows run from the old size to the old size plus the batch minus one: 10 rows and
        // a batch of 3 make rows 10 to 12. The empty check above keeps last from falling below
        // first.
        beginInsertRows({}, int(entries_.size()), int(entries_.size() + more.size()) - 1);
        entries_.insert(entries_.end(), std::make_move_iterator(more.begin()),
                        std::make_move_iterator(more.end()));
        endInsertRows();
    }
    // The entries leave under a reset, so the table never shows rows the model no longer has.
    std::vector<records::HistoryEntry> take() {
        beginResetModel();
        std::vector<records::HistoryEntry> entries = std::move(entries_);
        // A moved-from vector is valid but not guaranteed empty; clearing it matches the zero rows
        // the reset reports.
        entries_.clear();
        endResetModel();
        return entries;
    }

    // A flat table: only the root has rows and columns.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(entries_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(std::size(kListColumns));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Only display and tooltip ask for text; any other role gets an empty value.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        const records::HistoryEntry& entry = entries_[std::size_t(index.row())];
        const int column = kListColumns[index.column()].journalColumn;
        const QString value =
            column == journal::StationColumn ? records::shownStation(entry) : entry.values.value(column);
        // The time column is reformatted for both roles, so its tip shows the same date as the
        // cell.
        if (kListColumns[index.column()].journalColumn == journal::TimeColumn)
            return shownTime(value);
        // A result of several lines shows its first in the list and all of them in its tip.
        return role == Qt::DisplayRole ? value.section(u'\n', 0, 0) : value;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Only the top header takes its captions from kListColumns; row numbers and other roles
        // are left to the base class.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < int(std::size(kListColumns)))
            return QString::fromUtf8(kListColumns[section].caption);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<records::HistoryEntry> entries_;
};

journal::ColumnSet RecordsView::readColumns() {
    journal::ColumnSet columns;
    for (const ListColumn& column : kListColumns)
        columns.set(std::size_t(column.journalColumn));
    // The list's seven columns, plus the columns needed to find and open a record's kept job.
    return columns | records::keptJobColumns();
}

QString RecordsView::title() const {
    return QStringLiteral("Записи");
}

RecordsView::RecordsView(QWidget* parent, std::function<void(const QStringList&)> openJob)
    : HistoryView(parent), openJob_(std::move(openJob)), actions_(new QWidget(this)),
      model_(new HistoryModel(this)), connection_(std::make_shared<records::HistoryConnection>()) {
    setObjectName(QStringLiteral("recordsPage"));

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setAccessibleName(QStringLiteral("Поиск"));
    searchEdit->setPlaceholderText(QStringLiteral("Госномер, VIN или номер тахографа"));
    searchEdit->setClearButtonEnabled(true);
    auto* searchLabel = new QLabel(QStringLiteral("Поиск:"), this);
    searchLabel->setBuddy(searchEdit);

    periodList = new QComboBox(this);
    periodList->setObjectName(QStringLiteral("periodList"));
    periodList->setAccessibleName(QStringLiteral("Период"));
    periodList->addItems({QStringLiteral("За всё время"), QStringLiteral("Сегодня"),
                          QStringLiteral("За 7 дней"), QStringLiteral("За 30 дней"), QStringLiteral("За год"),
                          QStringLiteral("Даты…")});
    auto* periodLabel = new QLabel(QStringLiteral("Период:"), this);
    periodLabel->setBuddy(periodList);
    const auto dateEdit = [this](const char* name, const QString& accessible) {
        auto* edit = new QDateEdit(QDate::currentDate(), this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(accessible);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setEnabled(false);
        return edit;
    };
    fromDate = dateEdit("fromDate", QStringLiteral("Период с"));
    toDate = dateEdit("toDate", QStringLiteral("Период по"));

    recordsView = new QTableView(this);
    recordsView->setObjectName(QStringLiteral("recordsView"));
    recordsView->setAccessibleName(QStringLiteral("Записи журнала"));
    recordsView->setModel(model_);
    recordsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    recordsView->setSelectionMode(QAbstractItemView::SingleSelection);
    recordsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recordsView->setWordWrap(false);
    recordsView->verticalHeader()->setVisible(false);
    recordsView->verticalHeader()->setDefaultSectionSize(recordsView->fontMetrics().height() + 6);
    recordsView->horizontalHeader()->setStretchLastSection(true);
    // Six widths for seven columns: the last, the station, stretches to fill the rest (see above).
    const int widths[] = {130, 150, 90, 140, 110, 200};
    for (int c = 0; c < int(std::size(widths)); ++c)
        recordsView->setColumnWidth(c, widths[c]);

    sourceLabel = new QLabel(this);
    sourceLabel->setObjectName(QStringLiteral("sourceLabel"));
    sourceLabel->setWordWrap(true);
    sourceLabel->setTextFormat(Qt::PlainText);

    // Made with actions_ as its parent, not the view, so the window can show it in its bottom row.
    openJobButton = new QPushButton(QStringLiteral("Открыть задание"), actions_);
    openJobButton->setObjectName(QStringLiteral("openJobButton"));
    openJobButton->setAccessibleName(QStringLiteral("Открыть задание"));
    // Enter anywhere in the window presses this button, since the window's own buttons are not
    // auto-default.
    openJobButton->setDefault(true);
    auto* filters = new QHBoxLayout;
    filters->addWidget(searchLabel);
    filters->addWidget(searchEdit, 1);
    filters->addSpacing(12);
    filters->addWidget(periodLabel);
    filters->addWidget(periodList);
    filters->addWidget(fromDate);
    filters->addWidget(new QLabel(QStringLiteral("—"), this));
    filters->addWidget(toDate);
    auto* buttons = new QHBoxLayout(actions_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(openJobButton);
    actions_->hide(); // shown by the window, in its bottom row
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(filters);
    layout->addWidget(recordsView, 1);
    layout->addWidget(sourceLabel);
    setTabOrder(searchEdit, periodList);
    setTabOrder(periodList, fromDate);
    setTabOrder(fromDate, toDate);
    setTabOrder(toDate, recordsView);
    setTabOrder(recordsView, openJobButton);

    // A search is run a moment after the typing stops, not at every key.
    auto* typing = new QTimer(this);
    // start() restarts a running timer, so applyFilter runs once, 250 ms after the last key; a
    // search on every key would rescan local_ or query the database each time.
    typing->setSingleShot(true);
    typing->setInterval(250);
    connect(typing, &QTimer::timeout, this, &RecordsView::applyFilter);
    connect(searchEdit, &QLineEdit::textChanged, typing, qOverload<>(&QTimer::start));
    // A new period filters at once; the date fields can be edited only while "Даты…" is chosen.
    connect(periodList, &QComboBox::currentIndexChanged, this, [this](int index) {
        fromDate->setEnabled(index == Dates);
        toDate->setEnabled(index == Dates);
        applyFilter();
    });
    connect(fromDate, &QDateEdit::dateChanged, this, &RecordsView::applyFilter);
    connect(toDate, &QDateEdit::dateChanged, this, &RecordsView::applyFilter);
    // Moving the current row rechecks whether the job of the newly selected record can be opened.
    connect(recordsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &RecordsView::updateButtons);
    // A double click passes through the same test of the button's state, so it opens nothing the
    // button would not.
    connect(recordsView, &QTableView::doubleClicked, this, &RecordsView::openSelectedJob);
    connect(openJobButton, &QPushButton::clicked, this, &RecordsView::openSelectedJob);

    // The reading starts as soon as the view is made, before the window is shown.
    reload();
}

RecordsView::~RecordsView() {
    // Both the records read and the rows shown are handed to release, so a large list is freed off
    // the window's thread.
    release(std::move(local_));
    release(model_->take());
}

const std::vector<records::HistoryEntry>& RecordsView::entries() const {
    return model_->entries();
}

journal::RecordFilter RecordsView::filter() const {
    journal::RecordFilter f;
    // One text is searched in any of the numbers, as the field's placeholder says.
    f.anyNumber = searchEdit->text();
    const QDate today = QDate::currentDate();
    switch (periodList->currentIndex()) {
    case Today:
        f.since = today;
        break;
    case Week:
        // Each period counts today in: on 15.03.2026, Week gives 09.03.2026 (seven days), Month
        // 14.02.2026 (30 days) and Year 16.03.2025.
        f.since = today.addDays(-6);
        break;
    case Month:
        f.since = today.addDays(-29);
        break;
    case Year:
        f.since = today.addYears(-1).addDays(1);
        break;
    case Dates:
        // min and max make dates typed the wrong way round still form a range; "За всё время"
        // leaves both ends open.
        f.since = std::min(fromDate->date(), toDate->date());
        f.until = std::max(fromDate->date(), toDate->date());
        break;
    default:
        break;
    }
    return f;
}

void RecordsView::reload() {
    const auto setting = records::databaseSetting();
    // No setting becomes an empty string, which below means this station's records are listed.
    setting_ = setting ? *setting : QString();
    // Once the database has failed in this window, the list stays local until sharedJournalChanged
    // clears the flag.
    fromDatabase_ = !setting_.isEmpty() && !databaseFailedOnce_;
    // This station's records are read on a thread of their own, the newest journal file first, and
    // listed as each file comes: the newest records are there at once however long the journal has
    // grown (100 000 records are some 40 MB), and the window answers meanwhile.
    const int generation = ++localGeneration_;
    // Each background run adds one to pending_ and its hand-back takes it off, even when the read
    // has been overtaken.
    ++pending_;
    localRead_ = false;
    localError_.clear();
    if (!fromDatabase_)
        sourceLabel->setText(QStringLiteral("Записи этой станции: чтение…"));
    const QString folder = platform::programFolder();
    RecordsView* const view = this; // carried to the hand-backs only, which run on the window's thread
    background_.run<std::optional<QString>>(
        [folder, generation, view](const operations::StopToken& stop) {
            return records::localHistoryByFile(
                folder, {}, readColumns(), [&](std::vector<records::HistoryEntry> entries) {
                    // Returning false ends the file-by-file read once a stop is asked for, so
                    // files still unread are not parsed.
                    if (stop.stopRequested())
                        return false;
                    // The batch is moved into a shared pointer, so the posted call carries the
                    // records without copying them.
                    auto batch = std::make_shared<std::vector<records::HistoryEntry>>(std::move(entries));
                    stop.post([view, generation, batch] { view->addLocal(generation, std::move(*batch)); });
                    return true;
                });
        },
        [this, generation](std::optional<QString> failure) { localReadEnded(generation, failure); });
    // With a database the local records are still read, ready should the database fail, but the
    // list comes from the query.
    if (fromDatabase_)
        applyFilter();
}

void RecordsView::addLocal(int generation, std::vector<records::HistoryEntry> entries) {
    if (generation != localGeneration_)
        return; // read again meanwhile
    // localFiles_ holds the generation whose first batch has arrived: the first batch of a new
    // read throws the previous read's records away, and it empties the table only when the table
    // lists local records.
    if (localFiles_ != generation) {
        // The first file of a new read: what was read before goes.
        localFiles_ = generation;
        release(std::move(local_));
        local_.clear();
        if (!fromDatabase_)
            model_->reset({});
    }
    // Each batch is filtered with the controls as they are now and added at the end, so the list
    // grows as files arrive.
    const journal::RecordFilter f = filter();
    std::vector<records::HistoryEntry> shown;
    if (!fromDatabase_)
        for (const records::HistoryEntry& entry : entries)
            if (f.matches({QString(), entry.values}))
                shown.push_back(entry);
    // Every record is kept, whatever the filter, so a later search can pick again from all of
    // them.
    local_.insert(local_.end(), std::make_move_iterator(entries.begin()),
                  std::make_move_iterator(entries.end()));
    if (shown.empty())
        return;
    // Only the first rows of an empty table select row 0, so later batches leave the technician's
    // selection where it is.
    const bool first = model_->rowCount({}) == 0;
    model_->append(std::move(shown));
    if (first)
        recordsView->selectRow(0);
    updateButtons();
}

void RecordsView::localReadEnded(int generation, const std::optional<QString>& failure) {
    // Taken off before the generation test, so an overtaken read still leaves the counter
    // balanced.
    --pending_;
    if (generation != localGeneration_)
        return; // read again meanwhile
    localRead_ = true;
    // A read that sent no batch at all still clears the records of the read before it.
    if (localFiles_ != generation) { // not one record: nothing listed yet
        localFiles_ = generation;
        release(std::move(local_));
        local_.clear();
    }
    if (failure) {
        // As before the list came file by file: a journal that cannot be read whole lists nothing.
        localError_ = *failure;
        release(std::move(local_));
        local_.clear();
    }
    // Filtering again updates the label from "чтение…" to the count; in database mode only the
    // button depends on pending_.
    if (!fromDatabase_)
        applyFilter();
    else
        updateButtons();
}

void RecordsView::applyFilter() {
    if (fromDatabase_) {
        // In database mode every change of search or period is a new query.
        queryDatabase();
        return;
    }
    const journal::RecordFilter f = filter();
    std::vector<records::HistoryEntry> shown;
    for (const records::HistoryEntry& entry : local_)
        if (f.matches({QString(), entry.values}))
            shown.push_back(entry);
    // The label says why the records cannot be read, else that they are being read, else how many are
    // listed; once the database has failed, its problem stays said above this station's records.
    if (!localError_.isEmpty())
        sourceLabel->setText(localError_);
    else if (!databaseFailedOnce_)
        sourceLabel->setText(
            localRead_
                ? QStringLiteral("Записи этой станции (%1): %2").arg(journal::stationName()).arg(shown.size())
                : QStringLiteral("Записи этой станции: чтение…"));
    showEntries(std::move(shown));
}

void RecordsView::queryDatabase() {
    // A counter of its own, apart from localGeneration_, so a new search does not discard the
    // local read's batches.
    const int generation = ++generation_;
    ++pending_;
    sourceLabel->setText(QStringLiteral("Общий журнал (%1): чтение…").arg(records::shownSetting(setting_)));
    const QString setting = setting_;
    const journal::RecordFilter f = filter();
    const auto connection = connection_;
    background_.run<records::DatabaseHistory>(
        [setting, f, connection](const operations::StopToken& stop) {
            // The query must end by now plus kDatabaseLimit, stops when the view asks it to, and
            // returns at most kHistoryLimit records.
            return records::databaseHistory(setting, f, records::Clock::now() + kDatabaseLimit, stop.flag(),
                                            records::kHistoryLimit, readColumns(), connection.get());
        },
        [this, generation](records::DatabaseHistory history) {
            --pending_;
            // The answer is dropped when a newer search followed or when the view has since gone
            // over to local records.
            if (generation != generation_ || !fromDatabase_)
                return; // a newer search has been asked for meanwhile
            if (history.problem) {
                databaseFailed(*history.problem);
                return;
            }
            sourceLabel->setText(QStringLiteral("Общий журнал, все станции (%1): %2%3")
                                     .arg(records::shownSetting(setting_))
                                     .arg(history.entries.size())
                                     .arg(int(history.entries.size()) >= records::kHistoryLimit
                                              ? QStringLiteral(" (последние; уточните поиск)")
                                              : QString()));
            showEntries(std::move(history.entries));
        });
}

void RecordsView::databaseFailed(const records::Problem& problem) {
    // Said once; from now on this window lists this station's records without asking again.
    databaseFailedOnce_ = true;
    // applyFilter now filters local_, and since databaseFailedOnce_ is set, it leaves this label's
    // problem text in place unless the local read has failed too.
    fromDatabase_ = false;
    sourceLabel->setText(QStringLiteral("%1 Показаны записи этой станции.").arg(problem.text()));
    applyFilter();
}

void RecordsView::showEntries(std::vector<records::HistoryEntry> entries) {
    // Every new list selects its first row, if any, and then tells listeners through listed.
    model_->reset(std::move(entries));
    if (model_->rowCount({}) > 0)
        recordsView->selectRow(0);
    updateButtons();
    emit listed();
}

void RecordsView::updateButtons() {
    const QModelIndex current = recordsView->currentIndex();
    // The job can be opened only from a selected row whose job was kept, while nothing runs in the
    // background and the main window allows opening.
    openJobButton->setEnabled(current.isValid() && pending_ == 0 && openingAllowed_ &&
                              model_->entries()[std::size_t(current.row())].jobKept);
}

void RecordsView::sharedJournalChanged() {
    // Clearing the failure lets the reload try the newly named database again.
    databaseFailedOnce_ = false;
    reload();
}

void RecordsView::setOpeningAllowed(bool allowed) {
    openingAllowed_ = allowed;
    updateButtons();
}

void RecordsView::openSelectedJob() {
    const QModelIndex current = recordsView->currentIndex();
    // The same conditions as the button's, so double-click and Enter cannot open a job the button
    // would not.
    if (!current.isValid() || !openJobButton->isEnabled())
        return;
    // The entry is copied, since the rows may be replaced while the job is fetched.
    const records::HistoryEntry entry = model_->entries()[std::size_t(current.row())];
    // Counted as work under way, which disables the button until the fetch's first hand-back takes
    // it off.
    ++pending_;
    updateButtons();
    const QString setting = setting_;
    const QString folder = platform::programFolder();
    openKeptJob(background_, this, folder, setting, entry, kDatabaseLimit,
                {[this] {
                     // Runs first, whatever the fetch's result, so the button comes back even
                     // after a failure.
                     --pending_;
                     updateButtons();
                 },
                 [this] { return openingAllowed_; }, [this](const QStringList& lines) { openJob_(lines); },
                 [this] { emit jobOpened(); }});
}

} // namespace kalibr::app
