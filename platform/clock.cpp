/*
 * now returns the installed function's time when one is set, else the system time. today derives
 * from now, so replacing the clock moves both.
 */
#include "clock.h"

namespace kalibr::platform {
namespace {
std::function<QDateTime()>& nowFunction() {
    static std::function<QDateTime()> function;
    return function;
}
} // namespace

QDateTime now() {
    return nowFunction() ? nowFunction()() : QDateTime::currentDateTime();
}

QDate today() {
    return now().date();
}

void setNowFunction(std::function<QDateTime()> function) {
    nowFunction() = std::move(function);
}

} // namespace kalibr::platform
