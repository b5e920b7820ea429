#pragma once
// The program's clock fixed for the life of the object; header-only, so that the plain unit tests of the
// pure libraries can use it without the window's test support.

#include "platform/clock.h"

#include <QDateTime>

namespace kalibr::test {

class FixedClock {
public:
    explicit FixedClock(const QDateTime& now) {
        platform::setNowFunction([now] { return now; });
    }
    ~FixedClock() { platform::setNowFunction({}); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

} // namespace kalibr::test
