#pragma once
// The records as the history shows them: this station's from its journal files, or every station's
// from the shared database, newest first, picked by the same rules (journal/searchkey.h).

#include "journal/journalreader.h"
#include "records/database.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

namespace kalibr::records {

// One record of the history: the values in the journal's column order (journal::Column), and whether
// its kept job can be opened.
struct HistoryEntry {
    QStringList values;
    bool jobKept = false;
};

// The most records one look at the database gives; the search narrows them.
inline constexpr int kHistoryLimit = 10000;

// This station's records that pass the filter, newest first; a record whose job file is in jobs/ has
// jobKept.
core::Result<std::vector<HistoryEntry>> localHistory(const QString& programFolder,
                                                     const journal::RecordFilter& filter);

struct DatabaseHistory {
    std::vector<HistoryEntry> entries;
    std::optional<Problem> problem; // the database could not be read: entries is empty
};

// Every station's records in the database that pass the filter, newest first, at most `limit`.
DatabaseHistory databaseHistory(const QString& setting, const journal::RecordFilter& filter,
                                Clock::time_point deadline, const std::atomic<bool>* stop = nullptr,
                                int limit = kHistoryLimit);

// The 51 lines of a record's kept job: from jobs/ for this station's record (by the file name it
// carries), else from the database. A failure says why, in Russian.
core::Result<QStringList> keptJobLines(const QString& programFolder, const QString& setting,
                                       const HistoryEntry& entry, Clock::time_point deadline);

} // namespace kalibr::records
