#pragma once
// The records as the history shows them: this station's from its journal files, or every station's
// from the shared database, newest first, picked by the same rules (journal/searchkey.h).

#include "journal/journalreader.h"
#include "platform/programfolder.h"
#include "records/database.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kalibr::records {

// One record of the history: the values in the journal's column order (journal::Column), whether its
// kept job can be opened, and for a record from the database the login role the server saw add it
// (empty for this station's journal, and for rows the database received before it recorded roles).
struct HistoryEntry {
    QStringList values;
    bool jobKept = false;
    bool local = false; // read from this station's own journal, not from the shared database
    QString insertedBy;
};

// The station as the history lists it: its name, and the role that added the record when the
// database says so ("Пост 1 (station_1)"): a name any station can write, the role only the server.
QString shownStation(const HistoryEntry& entry);

// The most records one look at the database gives; the search narrows them.
inline constexpr int kHistoryLimit = 10000;

// This station's records that pass the filter, newest first; a record whose job file is in jobs/ has
// jobKept. Only the columns asked for are read (journal::ColumnSet); the others are empty.
core::Result<std::vector<HistoryEntry>>
localHistory(const QString& programFolder, const journal::RecordFilter& filter,
             const journal::ColumnSet& columns = journal::allColumns());

// The same records a journal file at a time, newest file first: `batch` is given each file's records,
// newest first, as soon as that file is read, and returns false to stop the read. The first batch is
// the newest file's, at most what the journal holds before it is moved aside, so the newest records
// come as soon however long the journal has grown. A failure (a file that is no journal, or no regular
// file) ends the read and is returned.
std::optional<QString> localHistoryByFile(const QString& programFolder, const journal::RecordFilter& filter,
                                          const journal::ColumnSet& columns,
                                          const std::function<bool(std::vector<HistoryEntry>)>& batch);

struct DatabaseHistory {
    std::vector<HistoryEntry> entries;
    std::optional<Problem> problem; // the database could not be read: entries is empty
};

// A connection kept between one reader's looks at the database: a search as the technician types pays
// no new connection and login, a good part of its time. One look uses it at a time; a look that finds
// it in use connects on its own.
class HistoryConnection {
public:
    HistoryConnection() = default;
    HistoryConnection(const HistoryConnection&) = delete;
    HistoryConnection& operator=(const HistoryConnection&) = delete;

private:
    friend DatabaseHistory databaseHistory(const QString&, const journal::RecordFilter&, Clock::time_point,
                                           const std::atomic<bool>*, int, const journal::ColumnSet&,
                                           HistoryConnection*);
    std::mutex mutex_;
    QString setting_; // what connection_ was opened with
    Connection connection_;
};

// Every station's records in the database that pass the filter, newest first, at most `limit`. Only
// the columns asked for are fetched; the others are empty. With `kept`, its connection is used (and
// opened anew when it was dropped meanwhile, or is for another setting).
DatabaseHistory databaseHistory(const QString& setting, const journal::RecordFilter& filter,
                                Clock::time_point deadline, const std::atomic<bool>* stop = nullptr,
                                int limit = kHistoryLimit,
                                const journal::ColumnSet& columns = journal::allColumns(),
                                HistoryConnection* kept = nullptr);

// A record's kept job as "Открыть задание" opens it: its 51 lines, and what the technician is told of
// them once, when they are open (empty: nothing).
struct OpenedJob {
    QStringList lines;
    QString notice;
};

// A record's kept job. The file of its name in jobs/ is read only for this station's own record (one
// of its journal, or one the database has from this station's id) and only when the file is that
// record's: the same VIN and VRN, or for a GSM write the same server and masked connection string,
// since another station's or another vehicle's job may carry the same name. Otherwise the job is the
// one the database keeps, whose GSM login and password were masked when it was sent: they open empty
// and the notice says so. A failure says why, in Russian.
// The columns keptJobLines needs of an entry: a reader that keeps only some columns keeps these too.
journal::ColumnSet keptJobColumns();

core::Result<OpenedJob> keptJobLines(const QString& programFolder, const QString& setting,
                                     const HistoryEntry& entry, Clock::time_point deadline,
                                     const QString& configFolder = platform::configFolder());

} // namespace kalibr::records
