// The journal reader on arbitrary file bytes: it never reads past them, and reading only some columns
// (as the history does over a long journal) gives the same records, torn rows and failures as reading
// all of them, the kept columns' values equal and the others empty.

#include "fuzz_check.h"

#include "journal/journalreader.h"

#include <cstddef>
#include <cstdint>

using namespace kalibr::journal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = QStringLiteral("journal.csv");
    const auto all = parseJournal(name, bytes);
    // The columns the history lists, and the first and last, where a row starts and ends.
    const ColumnSet kept = ColumnSet()
                               .set(TimeColumn)
                               .set(VrnColumn)
                               .set(ResultColumn)
                               .set(StationColumn)
                               .set(ColumnCount - 1);
    const auto some = parseJournal(name, bytes, kept);
    KALIBR_FUZZ_CHECK(bool(all) == bool(some));
    if (!all) {
        KALIBR_FUZZ_CHECK(all.error() == some.error());
        return 0;
    }
    KALIBR_FUZZ_CHECK(all->records.size() == some->records.size());
    KALIBR_FUZZ_CHECK(all->torn.size() == some->torn.size());
    for (std::size_t i = 0; i < all->torn.size(); ++i)
        KALIBR_FUZZ_CHECK(all->torn[i].line == some->torn[i].line);
    for (std::size_t i = 0; i < all->records.size(); ++i) {
        const QStringList& a = all->records[i].values;
        const QStringList& s = some->records[i].values;
        KALIBR_FUZZ_CHECK(a.size() == ColumnCount && s.size() == ColumnCount);
        for (int c = 0; c < ColumnCount; ++c)
            KALIBR_FUZZ_CHECK(kept.test(std::size_t(c)) ? s[c] == a[c] : s[c].isEmpty());
    }
    return 0;
}
