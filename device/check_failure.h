#pragma once
// A failed input check: the message box the window shows for it. An empty caption means the
// platform's default title.

#include <QString>

#include <functional>

namespace kalibr::device {

struct CheckFailure {
    QString message;
    QString caption;

    friend bool operator==(const CheckFailure&, const CheckFailure&) = default;
};

// Called for each failed check at the moment it fails, before the next check runs, so that the
// boxes appear in order even when a later check ends the operation with a conversion error.
using CheckFailureSink = std::function<void(const CheckFailure&)>;

} // namespace kalibr::device
