/*
 * Derived views of an Outcome: whether everything was kept, the message texts, and the request
 * masked for showing.
 */
#include "outcome.h"

#include "device/session.h"

#include <algorithm>

namespace kalibr::operations {

bool Outcome::everythingKept() const {
    const bool recordsKept =
        std::all_of(records.begin(), records.end(), [](const KeptRecord& r) { return r.appended.ok(); });
    // No kept job and no records count as all kept.
    return recordsKept && (!keptJob || keptJob->kept());
}

QStringList Outcome::texts() const {
    QStringList list;
    for (const Message& message : messages)
        list << message.text;
    return list;
}

QByteArray Outcome::sentForShowing() const {
    return device::bytesForShowing(exchangeKind, false, sent);
}

} // namespace kalibr::operations
