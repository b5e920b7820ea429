#pragma once
// Stand-in for the journal's chain check until it is merged: the same declaration, which says that no
// check was made. Removed when the journal's own check arrives.

#include "platform/stop.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kalibr::journal {

struct ChainBreak {
    QString file;
    qint64 line = 0;
    QString reason;
};

struct ChainReport {
    bool whole = true;
    std::optional<ChainBreak> firstBreak;
    qint64 rowsChecked = 0;
    qint64 rowsWithoutDigest = 0;
    QStringList tornRows;
};

inline ChainReport verifyJournalChain(const QString&, const platform::StopToken& = {}) {
    ChainReport report;
    report.whole = false;
    report.firstBreak = ChainBreak{QString(), 0, QStringLiteral("проверка цепочки в этой сборке не сделана")};
    return report;
}

} // namespace kalibr::journal
