// The journal reader on arbitrary file bytes: it never reads past them, and reading only some columns
// (as the history does over a long journal) gives the same records, torn rows and failures as reading
// all of them, the kept columns' values equal and the others empty. The chain's reading of the same
// bytes agrees with the reader on every row: the same failure, the same torn rows, one link with the
// record's digest for each record of a chained file and none for another's; each link's bytes lie within
// the file and end just before the ";" of its digest; and the writer's last digest is the last link's.

#include "fuzz_check.h"

#include "journal/chain.h"
#include "journal/journalreader.h"

#include <cstddef>
#include <cstdint>

using namespace kalibr::journal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = QStringLiteral("journal.csv");
    const auto all = parseJournal(name, bytes);
    // The columns the history lists, and the first and last, where a row starts and ends.
    const ColumnSet kept =
        ColumnSet().set(TimeColumn).set(VrnColumn).set(ResultColumn).set(StationColumn).set(ColumnCount - 1);
    const auto some = parseJournal(name, bytes, kept);
    const auto chain = chainRows(name, bytes);
    KALIBR_FUZZ_CHECK(bool(all) == bool(some) && bool(all) == bool(chain));
    if (!all) {
        KALIBR_FUZZ_CHECK(all.error() == some.error() && all.error() == chain.error());
        return 0;
    }
    KALIBR_FUZZ_CHECK(chain->torn.size() == all->torn.size());
    for (std::size_t i = 0; i < all->torn.size(); ++i)
        KALIBR_FUZZ_CHECK(chain->torn[i].line == all->torn[i].line);
    if (chain->chained) {
        KALIBR_FUZZ_CHECK(chain->links.size() == all->records.size() && chain->rowsWithoutDigest == 0);
        for (std::size_t i = 0; i < chain->links.size(); ++i) {
            const ChainLink& link = chain->links[i];
            KALIBR_FUZZ_CHECK(link.line == all->records[i].line);
            KALIBR_FUZZ_CHECK(isChainDigest(link.digest) && link.digest == all->records[i].digest.toLatin1());
            KALIBR_FUZZ_CHECK(link.row.data() >= bytes.constData() &&
                              link.row.data() + link.row.size() < bytes.constData() + bytes.size());
            KALIBR_FUZZ_CHECK(link.row.data()[link.row.size()] == ';');
        }
        const auto last = lastChainDigest(bytes);
        KALIBR_FUZZ_CHECK(chain->links.empty() ? !last : last && *last == chain->links.back().digest);
    } else {
        KALIBR_FUZZ_CHECK(chain->links.empty() && chain->rowsWithoutDigest == qint64(all->records.size()));
        for (const ReadRecord& record : all->records)
            KALIBR_FUZZ_CHECK(record.digest.isEmpty());
    }
    KALIBR_FUZZ_CHECK(all->records.size() == some->records.size());
    KALIBR_FUZZ_CHECK(all->torn.size() == some->torn.size());
    for (std::size_t i = 0; i < all->torn.size(); ++i)
        KALIBR_FUZZ_CHECK(all->torn[i].line == some->torn[i].line);
    for (std::size_t i = 0; i < all->records.size(); ++i) {
        const QStringList& a = all->records[i].values;
        const QStringList& s = some->records[i].values;
        KALIBR_FUZZ_CHECK(a.size() == ColumnCount && s.size() == ColumnCount);
        KALIBR_FUZZ_CHECK(all->records[i].digest == some->records[i].digest);
        for (int c = 0; c < ColumnCount; ++c)
            KALIBR_FUZZ_CHECK(kept.test(std::size_t(c)) ? s[c] == a[c] : s[c].isEmpty());
    }
    return 0;
}
