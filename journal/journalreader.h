#pragma once
// Reading the workshop journal back: journal.csv in the program's folder and the files it was moved to
// when full (journal-YYYYMMDD.csv, journal-YYYYMMDD-2.csv...), as records keyed by the column names.

#include "core/result.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

namespace kalibr::journal {

// One row of the journal: the values in the order of columnNames(). A row written before the identity
// columns has only the first 26; the others read empty.
struct ReadRecord {
    QString file; // the file it was read from, without the folder
    QStringList values;

    QString value(const QString& column) const; // empty for a column the row does not have
};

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

// The journal files of the folder, oldest first: the moved ones by their day and number, journal.csv last.
QStringList journalFiles(const QString& folder);

// Splits one journal file's bytes into rows (the byte-order mark and the header row left out), quoted
// fields with their separators, doubled quotes and line breaks, the apostrophe that guards a field
// against spreadsheets taken off again. A file that is no journal is a failure naming the file.
core::Result<std::vector<ReadRecord>> parseJournal(const QString& fileName, const QByteArray& bytes);

// Every record of the folder's journal files that matches, oldest first.
core::Result<std::vector<ReadRecord>> readJournal(const QString& folder, const RecordFilter& filter = {});

} // namespace kalibr::journal
