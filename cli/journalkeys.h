#pragma once
// The JSON keys of the journal's columns: stable ASCII names in the style of the other commands' keys,
// whatever the journal calls its columns in its own header.

#include <QString>

namespace kalibr::cli {

// The key of the journal column of that title; "column_N" (N from 1) for a column the table does not
// know yet, so that a key is always ASCII.
QString journalKey(const QString& columnTitle, qsizetype columnIndex);

} // namespace kalibr::cli
