#pragma once
// Reading the workshop journal back: journal.csv in the program's folder and the files it was moved to
// when full (journal-0001-YYYYMMDD.csv, journal-0002-YYYYMMDD.csv...; before the numbers,
// journal-YYYYMMDD.csv, journal-YYYYMMDD-2.csv...), as records keyed by the column names.

#include "core/result.h"
#include "journal/record.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <bitset>
#include <vector>

namespace kalibr::journal {

// One row of the journal: the values in the order of columnNames(). A row written before the identity
// columns has only the first 26; the others read empty.
struct ReadRecord {
    QString file; // the file it was read from, without the folder
    QStringList values;
    QString digest{}; // the row's chain digest (journal/chain.h), empty for a row written before the chain
    int line = 0;     // the file's line the row starts on, counted as TornRow::line counts

    QString value(const QString& column) const; // empty for a column the row does not have
};

// A row that is no whole record: cut short by a crash or a power cut (fewer fields than the header, or
// a quote still open at the end of the file; the writer ends such a row before the next record), or run
// together with another (more fields).
struct TornRow {
    QString file; // without the folder
    int line = 0; // the file's line the row starts on, counted from 1 (the header is line 1)
};

// "Запись журнала «journal.csv», строка 5, оборвана сбоем или отключением питания и не показана."
QString tornRowWarning(const TornRow& row);

// Which records are wanted; an empty text or a null date asks nothing of that column. The numbers are
// compared by their search keys (journal/searchkey.h): "a123bc 77" is "А123ВС77".
struct RecordFilter {
    QString vin;
    QString vrn;
    QString tachographNumber; // matches the journal's tachograph number from its first character on
    QDate since;              // records of that day and after, by the day of their time stamp
    QDate until;              // records of that day and before
    QString anyNumber;        // held by the record's VRN, VIN or tachograph number

    bool matches(const ReadRecord& record) const;
};

// The journal files of the folder, oldest first: those moved before the moves were numbered by their day
// and number, then the numbered ones by their number whatever their day, journal.csv last. Whatever is
// found under those names is listed, a folder or a FIFO too, for the reader to refuse.
QStringList journalFiles(const QString& folder);

// The highest number a moved journal file takes; its name has the number with at least four digits.
inline constexpr int kLastMoveNumber = 9999999;

// journal-NNNN-YYYYMMDD.csv: the name of the journal moved aside with that number on that day.
QString movedFileName(int number, const QString& day);

// The number in a moved journal file's name of that form; 0 for any other name.
int movedFileNumber(const QString& name);

// The columns a reader keeps the text of; the others read empty. A reader that lists many records keeps
// only what it shows: each kept cell is a text of its own, and 100 000 records have three million.
using ColumnSet = std::bitset<ColumnCount>;
inline ColumnSet allColumns() {
    return ColumnSet().set();
}

// What one journal file holds: its whole records, and the rows that are not whole.
struct JournalFileRows {
    std::vector<ReadRecord> records;
    std::vector<TornRow> torn;
};

// Splits one journal file's bytes into rows (the byte-order mark and the header row left out), quoted
// fields with their separators, doubled quotes and line breaks, the apostrophe that guards a field
// against spreadsheets taken off again. A row that is not whole is set apart, and the rows after it
// still read. A file that is no journal (its first row no header) is a failure naming the file.
core::Result<JournalFileRows> parseJournal(const QString& fileName, const QByteArray& bytes,
                                           const ColumnSet& kept = allColumns());

// One journal file's whole rows as the chain's check reads them (journal/chain.h).
struct ChainLink {
    int line = 0;       // the file's line the row starts on, as TornRow counts it
    QByteArrayView row; // the row's bytes up to the ";" before its digest
    QByteArray digest;  // the digest as written
    QString recordedAt; // the row's "Дата и время"
};
struct ChainRows {
    bool chained = false; // the file's header has the chain's column
    std::vector<ChainLink> links;
    qint64 rowsWithoutDigest = 0; // whole rows of a file written before the chain
    std::vector<TornRow> torn;
};

// The rows of one journal file's bytes as parseJournal splits them, whole and torn alike; the links
// point into `bytes`, which must outlive them.
core::Result<ChainRows> chainRows(const QString& fileName, const QByteArray& bytes);

// The largest journal file read: ten times the size at which the journal is moved aside.
inline constexpr qint64 kReadLimit = 100 * 1024 * 1024;

// Every whole record of the folder's journal files that matches, oldest first; the rows that are not
// whole go into torn, when given. Only regular files are read: a folder, a FIFO or a device under a
// journal's name is refused with the reason the journal's writer gives, without waiting on it. The
// filter's columns are read whatever `kept` says.
core::Result<std::vector<ReadRecord>> readJournal(const QString& folder, const RecordFilter& filter = {},
                                                  std::vector<TornRow>* torn = nullptr,
                                                  const ColumnSet& kept = allColumns());

// One of the folder's journal files (a name journalFiles() gave), read as readJournal reads each.
core::Result<std::vector<ReadRecord>> readJournalFile(const QString& folder, const QString& name,
                                                      const RecordFilter& filter = {},
                                                      std::vector<TornRow>* torn = nullptr,
                                                      const ColumnSet& kept = allColumns());

} // namespace kalibr::journal
