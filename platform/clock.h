#pragma once
// The system clock, behind a seam so that tests can say what "today" is.

#include <QDateTime>
#include <functional>

namespace kalibr::platform {

QDateTime now();
QDate today();

// Replaces the clock; an empty function brings the system clock back.
void setNowFunction(std::function<QDateTime()> function);

} // namespace kalibr::platform
