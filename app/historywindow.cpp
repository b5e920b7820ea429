/*
 * Lists the workshop's journal records in a dialog, newest first, narrowed by a typed number and a
 * period. The records come from this station's journal files, or from the shared database when one
 * is set and has not failed in this window. Local files are read on a detached thread, and each
 * batch is posted back to the window's thread through postUnlessGone, tagged with a generation so
 * that a newer reload drops older batches. Database queries and kept-job loads go through
 * inBackground the same way, and pending_ counts all such work so that the open button stays off
 * meanwhile. A stop flag shared with every thread tells them, through the destructor, that the
 * window is going. HistoryModel holds what is listed and maps its seven columns onto the
 * journal's.
 */
#include "historywindow.h"

#include "core/captions.h"
#include "journal/record.h"
#include "journal/station.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "records/setting.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

namespace kalibr::app {

namespace {

// How long one look at the database may take before the window lists this station's records.
constexpr auto kDatabaseLimit = records::kConnectLimit + records::kStatementLimit;

// The list's columns: the journal's column each shows and its caption.
struct ListColumn {
    int journalColumn;
    const char* caption;
};
// This order is the list's column order: data() and headerData() index this array by column. The
// constructor's six widths follow it, and the seventh column stretches.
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
    const QDateTime time = QDateTime::fromString(stamp, Qt::ISODate);
    // A stamp that does not parse as ISO is shown as it is, not as an empty cell.
    return time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : stamp;
}

// The values follow periodList's items in order, so filter() and the period handler compare
// currentIndex() with them directly.
enum Period { AllTime, Today, Week, Month, Year, Dates };

// Hands a call to the window's thread, where it runs unless the window has gone by then. The window is
// looked at on its own thread only: it may be going while work runs elsewhere, and a pointer to it
// taken there could be left dangling before the call reached it.
template <class Window>
void postUnlessGone(const QPointer<Window>& guard, std::function<void(Window&)> call) {
    QCoreApplication* application = QCoreApplication::instance();
    // With no application object there is no event loop to queue on, and the call is dropped.
    if (!application)
        return;
    // The call is queued on the application object, which lives on the main thread, so it runs
    // there. The guard is tested when the call runs, not when it is posted.
    QMetaObject::invokeMethod(
        application,
        [guard, call = std::move(call)] {
            if (guard)
                call(*guard);
        },
        Qt::QueuedConnection);
}

// Runs work on a thread of its own and hands its result to done on the window's thread, unless the
// window has gone by then.
template <class Result>
void inBackground(QObject* owner, std::function<Result()> work, std::function<void(Result)> done) {
    QPointer<QObject> guard(owner);
    std::thread([guard, work = std::move(work), done = std::move(done)] {
        // The shared pointer keeps the queued callable copyable, as std::function requires, while
        // the result itself is moved into done.
        auto result = std::make_shared<Result>(work());
        // If owner is gone, done never runs, and the result is freed with the last copy of the
        // lambda.
        postUnlessGone<QObject>(guard, [result, done](QObject&) { done(std::move(*result)); });
    }).detach();
}

// A long list's millions of texts are freed on a thread of their own, so that closing the window or
// reading it again does not hold the window's thread.
void releaseInBackground(std::vector<records::HistoryEntry> entries) {
    // Freeing fewer than 1000 entries is cheap, so they are freed here on return.
    if (entries.size() < 1000)
        return;
    try {
        // The thread's lambda owns the entries and does nothing else, so they are destroyed on
        // that thread when it ends.
        std::thread([doomed = std::move(entries)] {}).detach();
    } catch (const std::system_error&) {
        // No thread: they are freed here.
    }
}

} // namespace

// Table over a vector of entries. reset() replaces the whole list, and append() adds a batch after
// the rows already shown, signalling only the inserted rows. take() empties the model and hands
// its entries out.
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
        // Inserted rows run from the old size to the new size less one: with 10 listed and 5 more,
        // rows 10 to 14.
        beginInsertRows({}, int(entries_.size()), int(entries_.size() + more.size()) - 1);
        entries_.insert(entries_.end(), std::make_move_iterator(more.begin()),
                        std::make_move_iterator(more.end()));
        endInsertRows();
    }
    std::vector<records::HistoryEntry> take() {
        beginResetModel();
        // The entries are moved out between the begin and end of the reset, so the view never sees
        // rows whose entries are gone. clear() puts the moved-from vector back in a known empty
        // state.
        std::vector<records::HistoryEntry> entries = std::move(entries_);
        entries_.clear();
        endResetModel();
        return entries;
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(entries_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(std::size(kListColumns));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        const records::HistoryEntry& entry = entries_[std::size_t(index.row())];
        const int column = kListColumns[index.column()].journalColumn;
        // The station column goes through records::shownStation. Every other column is read from
        // the entry's values by its journal index, and an absent value gives an empty string.
        const QString value =
            column == journal::StationColumn ? records::shownStation(entry) : entry.values.value(column);
        // Times are converted for both the cell and its tip.
        if (kListColumns[index.column()].journalColumn == journal::TimeColumn)
            return shownTime(value);
        // A result of several lines shows its first in the list and all of them in its tip.
        return role == Qt::DisplayRole ? value.section(u'\n', 0, 0) : value;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < int(std::size(kListColumns)))
            return QString::fromUtf8(kListColumns[section].caption);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<records::HistoryEntry> entries_;
};

// The list's seven columns, plus the two columns that find a record's kept job, which the list
// does not show.
journal::ColumnSet HistoryWindow::readColumns() {
    journal::ColumnSet columns;
    for (const ListColumn& column : kListColumns)
        columns.set(std::size_t(column.journalColumn));
    return columns.set(journal::KeptJobColumn).set(journal::RecordIdColumn);
}

QString HistoryWindow::caption() {
    return QStringLiteral("Журнал работ");
}

// stop_ is shared with every background task, so the one store in the destructor reaches them all.
// connection_ is shared the same way, so a query still running keeps it alive.
HistoryWindow::HistoryWindow(QWidget* parent, std::function<void(const QStringList&)> openJob,
                             std::function<void()> settingsChanged)
    : QDialog(parent), openJob_(std::move(openJob)), settingsChanged_(std::move(settingsChanged)),
      model_(new HistoryModel(this)), stop_(std::make_shared<std::atomic<bool>>(false)),
      connection_(std::make_shared<records::HistoryConnection>()) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(caption());
    resize(980, 440); // the seven columns side by side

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
    // Only the first six columns get a width: the seventh, the station, takes what is left by
    // stretching.
    const int widths[] = {130, 150, 90, 140, 110, 200};
    for (int c = 0; c < int(std::size(widths)); ++c)
        recordsView->setColumnWidth(c, widths[c]);

    sourceLabel = new QLabel(this);
    sourceLabel->setObjectName(QStringLiteral("sourceLabel"));
    sourceLabel->setWordWrap(true);
    sourceLabel->setTextFormat(Qt::PlainText);

    openJobButton = new QPushButton(QStringLiteral("Открыть задание"), this);
    openJobButton->setObjectName(QStringLiteral("openJobButton"));
    openJobButton->setAccessibleName(QStringLiteral("Открыть задание"));
    // As the default button, it is pressed by Enter in the dialog. The other two buttons are kept
    // from becoming default.
    openJobButton->setDefault(true);
    sharedJournalButton = new QPushButton(QStringLiteral("Общий журнал…"), this);
    sharedJournalButton->setObjectName(QStringLiteral("sharedJournalButton"));
    sharedJournalButton->setAccessibleName(QStringLiteral("Общий журнал…"));
    sharedJournalButton->setAutoDefault(false);
    closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAccessibleName(QStringLiteral("Закрыть"));
    closeButton->setAutoDefault(false);

    auto* filters = new QHBoxLayout;
    filters->addWidget(searchLabel);
    filters->addWidget(searchEdit, 1);
    filters->addSpacing(12);
    filters->addWidget(periodLabel);
    filters->addWidget(periodList);
    filters->addWidget(fromDate);
    filters->addWidget(new QLabel(QStringLiteral("—"), this));
    filters->addWidget(toDate);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sharedJournalButton);
    buttons->addStretch(1);
    buttons->addWidget(openJobButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(recordsView, 1);
    layout->addWidget(sourceLabel);
    layout->addLayout(buttons);
    // Focus runs from the filters through the list to the open and close buttons, and the
    // shared-journal button comes last although it is laid out first.
    setTabOrder(searchEdit, periodList);
    setTabOrder(periodList, fromDate);
    setTabOrder(fromDate, toDate);
    setTabOrder(toDate, recordsView);
    setTabOrder(recordsView, openJobButton);
    setTabOrder(openJobButton, closeButton);
    setTabOrder(closeButton, sharedJournalButton);

    // A search is run a moment after the typing stops, not at every key.
    auto* typing = new QTimer(this);
    typing->setSingleShot(true);
    // Each textChanged restarts the single-shot timer, so the search runs 250 ms after the last
    // key.
    typing->setInterval(250);
    connect(typing, &QTimer::timeout, this, &HistoryWindow::applyFilter);
    connect(searchEdit, &QLineEdit::textChanged, typing, qOverload<>(&QTimer::start));
    // Only Dates enables the two date edits. For any other period, filter() does not read them.
    connect(periodList, &QComboBox::currentIndexChanged, this, [this](int index) {
        fromDate->setEnabled(index == Dates);
        toDate->setEnabled(index == Dates);
        applyFilter();
    });
    connect(fromDate, &QDateEdit::dateChanged, this, &HistoryWindow::applyFilter);
    connect(toDate, &QDateEdit::dateChanged, this, &HistoryWindow::applyFilter);
    // updateButtons takes no arguments, so the row indices this signal carries are dropped.
    connect(recordsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &HistoryWindow::updateButtons);
    connect(recordsView, &QTableView::doubleClicked, this, &HistoryWindow::openSelectedJob);
    connect(openJobButton, &QPushButton::clicked, this, &HistoryWindow::openSelectedJob);
    connect(sharedJournalButton, &QPushButton::clicked, this, &HistoryWindow::editSharedJournal);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // The first read starts as the window is built, and the list fills while it is shown.
    reload();
    searchEdit->setFocus();
}

HistoryWindow::~HistoryWindow() {
    // Threads still working read this flag from the shared pointer they hold. Anything they post
    // afterwards is dropped by the guards once the window is gone.
    stop_->store(true);
    releaseInBackground(std::move(local_));
    releaseInBackground(model_->take());
}

const std::vector<records::HistoryEntry>& HistoryWindow::entries() const {
    return model_->entries();
}

// Both ends of a period count as whole days: Week starts six days back, so with today it spans
// seven days; Month spans 30 days, and Year runs from a year back plus one day. Dates orders the
// two edits, so picking a "from" later than the "to" still gives the range between them.
journal::RecordFilter HistoryWindow::filter() const {
    journal::RecordFilter f;
    f.anyNumber = searchEdit->text();
    const QDate today = QDate::currentDate();
    switch (periodList->currentIndex()) {
    case Today:
        f.since = today;
        break;
    case Week:
        f.since = today.addDays(-6);
        break;
    case Month:
        f.since = today.addDays(-29);
        break;
    case Year:
        f.since = today.addYears(-1).addDays(1);
        break;
    case Dates:
        f.since = std::min(fromDate->date(), toDate->date());
        f.until = std::max(fromDate->date(), toDate->date());
        break;
    default:
        break;
    }
    return f;
}

void HistoryWindow::reload() {
    // The setting is read again on each reload, so a change made in the dialog takes effect.
    // databaseFailedOnce_ keeps the database off until the dialog is accepted again.
    const auto setting = records::databaseSetting();
    setting_ = setting ? *setting : QString();
    fromDatabase_ = !setting_.isEmpty() && !databaseFailedOnce_;
    // This station's records are read on a thread of their own, the newest journal file first, and
    // listed as each file comes: the newest records are there at once however long the journal has
    // grown (100 000 records are some 40 MB), and the window answers meanwhile.
    const int generation = ++localGeneration_;
    ++pending_;
    localRead_ = false;
    localError_.clear();
    // When the database is listed, the label belongs to queryDatabase, which applyFilter below
    // starts.
    if (!fromDatabase_)
        sourceLabel->setText(QStringLiteral("Записи этой станции: чтение…"));
    const QString folder = platform::programFolder();
    // Everything is captured by value, because the thread may outlive the window; it reaches the
    // window only through guard, on the window's thread.
    const auto stop = stop_;
    const QPointer<HistoryWindow> guard(this);
    const auto read = [folder, stop, generation, guard] {
        const std::optional<QString> failure = records::localHistoryByFile(
            folder, {}, readColumns(), [&](std::vector<records::HistoryEntry> entries) {
                // Once the window is going, the callback returns false instead of posting the
                // batch.
                if (stop->load())
                    return false;
                auto batch = std::make_shared<std::vector<records::HistoryEntry>>(std::move(entries));
                postUnlessGone<HistoryWindow>(guard, [generation, batch](HistoryWindow& window) {
                    window.addLocal(generation, std::move(*batch));
                });
                return true;
            });
        postUnlessGone<HistoryWindow>(guard, [generation, failure](HistoryWindow& window) {
            window.localReadEnded(generation, failure);
        });
    };
    try {
        // The thread is detached and never joined: only the stop flag and the guards tie it to the
        // window's life.
        std::thread(read).detach();
    } catch (const std::system_error&) {
        read(); // no thread to be had: read here, the window waits
    }
    // The database is asked while the local files are still being read, so local_ is filling
    // should the database fail.
    if (fromDatabase_)
        applyFilter();
}

// Each batch is stored whole in local_. Its records that match the current filter are appended to
// the list only when this station's records are listed. A batch from an older generation is
// dropped.
void HistoryWindow::addLocal(int generation, std::vector<records::HistoryEntry> entries) {
    if (generation != localGeneration_)
        return; // read again meanwhile
    // localFiles_ lags the generation until the first batch of a read arrives. Until then the
    // previous read's records stay listed, and they are replaced only when new ones come.
    if (localFiles_ != generation) {
        // The first file of a new read: what was read before goes.
        localFiles_ = generation;
        releaseInBackground(std::move(local_));
        local_.clear();
        if (!fromDatabase_)
            model_->reset({});
    }
    const journal::RecordFilter f = filter();
    std::vector<records::HistoryEntry> shown;
    if (!fromDatabase_)
        for (const records::HistoryEntry& entry : entries)
            if (f.matches({QString(), entry.values}))
                shown.push_back(entry);
    local_.insert(local_.end(), std::make_move_iterator(entries.begin()),
                  std::make_move_iterator(entries.end()));
    if (shown.empty())
        return;
    // The first row is selected only when the list was empty, so later batches do not move the
    // user's selection.
    const bool first = model_->rowCount({}) == 0;
    model_->append(std::move(shown));
    if (first)
        recordsView->selectRow(0);
    updateButtons();
}

void HistoryWindow::localReadEnded(int generation, const std::optional<QString>& failure) {
    // This is counted down before the generation check, because every read, current or not,
    // counted pending_ up once.
    --pending_;
    if (generation != localGeneration_)
        return; // read again meanwhile
    localRead_ = true;
    if (localFiles_ != generation) { // not one record: nothing listed yet
        localFiles_ = generation;
        releaseInBackground(std::move(local_));
        local_.clear();
    }
    if (failure) {
        // As before the list came file by file: a journal that cannot be read whole lists nothing.
        localError_ = *failure;
        releaseInBackground(std::move(local_));
        local_.clear();
    }
    // When the read ends, the whole of local_ is filtered again and the label shows the count.
    // With the database listed, only the buttons change, since they were off while pending_ was
    // above zero.
    if (!fromDatabase_)
        applyFilter();
    else
        updateButtons();
}

// With the database listed, this starts a new query; otherwise it filters local_ again on the
// window's thread.
void HistoryWindow::applyFilter() {
    if (fromDatabase_) {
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

void HistoryWindow::queryDatabase() {
    // Each query takes a new generation. An older query's answer is dropped when it arrives, so
    // quick typing shows only the last search's result.
    const int generation = ++generation_;
    ++pending_;
    sourceLabel->setText(QStringLiteral("Общий журнал (%1): чтение…").arg(records::shownSetting(setting_)));
    const QString setting = setting_;
    const journal::RecordFilter f = filter();
    const auto stop = stop_;
    // The task holds its own copy of the connection pointer, so the connection lives until the
    // query ends even if the window goes first.
    const auto connection = connection_;
    inBackground<records::DatabaseHistory>(
        this,
        [setting, f, stop, connection] {
            // One deadline covers connecting and the statement together, and at most kHistoryLimit
            // records are asked for.
            return records::databaseHistory(setting, f, records::Clock::now() + kDatabaseLimit, stop.get(),
                                            records::kHistoryLimit, readColumns(), connection.get());
        },
        [this, generation](records::DatabaseHistory history) {
            --pending_;
            // Answers that arrive after the database was given up are dropped as well.
            if (generation != generation_ || !fromDatabase_)
                return; // a newer search has been asked for meanwhile
            if (history.problem) {
                databaseFailed(*history.problem);
                return;
            }
            // A count at or over kHistoryLimit means the list may be cut short, so the label asks
            // for a narrower search.
            sourceLabel->setText(QStringLiteral("Общий журнал, все станции (%1): %2%3")
                                     .arg(records::shownSetting(setting_))
                                     .arg(history.entries.size())
                                     .arg(int(history.entries.size()) >= records::kHistoryLimit
                                              ? QStringLiteral(" (последние; уточните поиск)")
                                              : QString()));
            showEntries(std::move(history.entries));
        });
}

void HistoryWindow::databaseFailed(const records::Problem& problem) {
    // Said once; from now on this window lists this station's records without asking again.
    databaseFailedOnce_ = true;
    fromDatabase_ = false;
    sourceLabel->setText(QStringLiteral("%1 Показаны записи этой станции.").arg(problem.text()));
    // local_ is listed again; the local read has been filling it all along. The label set above
    // stays, because with databaseFailedOnce_ set applyFilter replaces it only with a local read
    // error.
    applyFilter();
}

void HistoryWindow::showEntries(std::vector<records::HistoryEntry> entries) {
    model_->reset(std::move(entries));
    if (model_->rowCount({}) > 0)
        recordsView->selectRow(0);
    updateButtons();
    // Emitted after each full relisting, not after the batches addLocal appends.
    emit listed();
}

void HistoryWindow::updateButtons() {
    const QModelIndex current = recordsView->currentIndex();
    // pending_ counts local reads too, so the button stays off until the journal has been read,
    // and while a database query or a job load is running.
    openJobButton->setEnabled(current.isValid() && pending_ == 0 && openingAllowed_ &&
                              model_->entries()[std::size_t(current.row())].jobKept);
}

void HistoryWindow::setOpeningAllowed(bool allowed) {
    openingAllowed_ = allowed;
    updateButtons();
}

void HistoryWindow::openSelectedJob() {
    const QModelIndex current = recordsView->currentIndex();
    if (!current.isValid() || !openJobButton->isEnabled())
        return;
    // The entry is copied, because the model may be reset while the job is read on another thread.
    const records::HistoryEntry entry = model_->entries()[std::size_t(current.row())];
    // Counting the load as pending turns the button off at once, and openSelectedJob returns early
    // while it is off, so a second click or double-click starts nothing.
    ++pending_;
    updateButtons();
    const QString setting = setting_;
    const QString folder = platform::programFolder();
    inBackground<core::Result<QStringList>>(
        this,
        [folder, setting, entry] {
            return records::keptJobLines(folder, setting, entry, records::Clock::now() + kDatabaseLimit);
        },
        [this](core::Result<QStringList> lines) {
            --pending_;
            updateButtons();
            if (!lines) {
                platform::showMessage(this, lines.error(), core::attentionCaption(),
                                      platform::MessageIcon::Warning);
                return;
            }
            if (!openingAllowed_)
                return; // an operation began meanwhile: the job stays as the operation took it
            openJob_(*lines);
            // The window closes as accepted once the job has been handed to the main window.
            accept();
        });
}

void HistoryWindow::editSharedJournal() {
    // The dialog frees itself when it closes. open() shows it window-modal without waiting here.
    auto* dialog = new SharedJournalDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        // An accepted dialog gives the database a fresh try, even after it failed in this window.
        databaseFailedOnce_ = false;
        if (settingsChanged_)
            settingsChanged_();
        reload();
    });
    dialog->open();
}

SharedJournalDialog::SharedJournalDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SharedJournalDialog"));
    setWindowTitle(QStringLiteral("Общий журнал"));
    databaseEdit = new QLineEdit(this);
    databaseEdit->setObjectName(QStringLiteral("databaseEdit"));
    databaseEdit->setAccessibleName(QStringLiteral("База данных"));
    databaseEdit->setPlaceholderText(
        QStringLiteral("host=сервер dbname=kalibr user=станция, или имя службы"));
    databaseEdit->setMinimumWidth(360);
    const auto setting = records::databaseSetting();
    // When no setting is kept, the field starts empty, which the hint explains as this station's
    // journal only.
    databaseEdit->setText(setting ? *setting : QString());
    stationEdit = new QLineEdit(this);
    stationEdit->setObjectName(QStringLiteral("stationEdit"));
    stationEdit->setAccessibleName(QStringLiteral("Имя станции"));
    stationEdit->setPlaceholderText(journal::hostName());
    stationEdit->setMaxLength(100);
    stationEdit->setText(journal::namedStation());

    auto* hint = new QLabel(QStringLiteral("Пароль здесь не указывается: он берётся из файла ~/.pgpass.\n"
                                           "Пустая строка подключения — только журнал этой станции."),
                            this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("База данных:"), databaseEdit);
    form->addRow(QStringLiteral("Имя станции:"), stationEdit);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = box->button(QDialogButtonBox::Ok);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setAccessibleName(QStringLiteral("OK"));
    cancelButton = box->button(QDialogButtonBox::Cancel);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setText(QStringLiteral("Отмена"));
    cancelButton->setAccessibleName(QStringLiteral("Отмена"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(box);
    // The dialog is accepted only when keep() returns true; after a refusal it stays open.
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (keep())
            accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool SharedJournalDialog::keep() {
    if (auto kept = records::setDatabaseSetting(databaseEdit->text()); !kept) {
        platform::showMessage(this, kept.error(), core::attentionCaption(), platform::MessageIcon::Warning);
        return false;
    }
    // A refused name leaves the database setting, stored just above, in place.
    if (auto named = journal::nameStation(stationEdit->text()); !named) {
        platform::showMessage(this, named.error(), core::attentionCaption(), platform::MessageIcon::Warning);
        return false;
    }
    // The workshop's own sslmode is kept, and what it leaves unprotected said.
    if (const QString unprotected = records::unprotectedBySetting(databaseEdit->text());
        !unprotected.isEmpty())
        platform::showMessage(this, unprotected, core::attentionCaption(), platform::MessageIcon::Warning);
    // A warning about an unprotected connection has already been shown, and it does not stop
    // keeping.
    return true;
}

} // namespace kalibr::app
