#pragma once
// How a VRN, a VIN or a tachograph number is looked for: as the technician types it, not as it was
// written. Spaces and case do not count, nor does the difference between the Cyrillic letters and the
// Latin ones that look the same on a number plate (А A, В B, Е E, К K, М M, Н H, О O, Р P, С C, Т T,
// У Y, Х X): "a123bc 77" finds "А123ВС77". The history window, `orlix-kalibr journal` and the shared
// database's search column all compare these keys.

#include <QString>
#include <QStringView>

namespace kalibr::journal {

// The text without its white space, in capitals, each Cyrillic look-alike as its Latin letter.
QString searchKey(QStringView text);

// Whether a value is the one asked for (its key equal to the query's), begins with it, or holds it.
// An empty query asks nothing and matches every value.
bool sameNumber(QStringView value, QStringView query);
bool numberStartsWith(QStringView value, QStringView query);
bool numberContains(QStringView value, QStringView query);

} // namespace kalibr::journal
