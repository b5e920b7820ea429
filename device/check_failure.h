#pragma once
// A failed input check: the message box the window shows for it. An empty caption means the
// platform's default title.

#include <QString>

#include <vector>

namespace kalibr::device {

struct CheckFailure {
    QString message;
    QString caption;
    // A text that should have been a whole number and is not: shown in the error box, and always
    // the last failure, since the checks after it cannot run.
    bool fatal = false;

    friend bool operator==(const CheckFailure&, const CheckFailure&) = default;
};

// The failures of a group of checks in the order they failed; empty when the inputs may be used.
using CheckFailures = std::vector<CheckFailure>;

} // namespace kalibr::device
