#pragma once
// Appending to the workshop journal, journal.csv in the program's folder.
//
// Several copies of the program may append at once (two technicians on one PC, one account), and the
// journal must never lose or break what is already in it: each record is one write() to a file opened
// for appending, flushed to disk before the call returns, under an exclusive lock that also covers the
// header of a new file and the move of a full one.

#include "journal/record.h"

#include <QByteArray>
#include <QString>

namespace kalibr::journal {

inline constexpr char kFileName[] = "journal.csv";

// A journal that a record would take past this size moves to journal-YYYYMMDD.csv (the day of the move)
// and a new one is started.
inline constexpr qint64 kRotateAbove = 10 * 1024 * 1024;

// Whether a record was kept, and if not, why, in words for the technician.
class AppendResult {
public:
    static AppendResult kept() { return AppendResult(); }
    static AppendResult notKept(const QString& path, const QString& reason) {
        return AppendResult(path, reason);
    }

    bool ok() const { return reason_.isEmpty(); }
    explicit operator bool() const { return ok(); }

    const QString& path() const { return path_; }
    const QString& reason() const { return reason_; } // e.g. "на диске нет места"

    // The whole sentence for the warning box.
    QString warningText() const;

private:
    AppendResult() = default;
    AppendResult(const QString& path, const QString& reason) : path_(path), reason_(reason) {}
    QString path_;
    QString reason_;
};

// Appends the record to journal.csv in folder, starting the file with the byte-order mark and the header
// when it is new, and moving it aside first when the record would take it past rotateAbove bytes.
AppendResult appendRecord(const QString& folder, const Record& record, qint64 rotateAbove = kRotateAbove);

// The same for a line already in its CSV form.
AppendResult appendLine(const QString& folder, const QByteArray& line, qint64 rotateAbove = kRotateAbove);

// Why a file operation failed, in Russian, from its errno.
QString reasonFromErrno(int error);

} // namespace kalibr::journal
