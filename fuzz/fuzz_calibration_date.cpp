// The texts the calibration write converts outside the bounded checks: the next-calibration date
// (DatePart, DateToDeviceTime) and the time shift (TimeShiftByte). Any text either converts or is
// refused with ConversionError, which the window shows before any port is opened; nothing else may
// escape. A date that is a real calendar date gives the first second of the next day, and the check
// lets through exactly the real dates whose device time fits the unsigned 32-bit field.

#include "fuzz_check.h"

#include "core/errors.h"
#include "device/calibration_block.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>

using namespace kalibr;
using namespace kalibr::device;

namespace {

// Days from 1970-01-01 to the date, proleptic Gregorian (H. Hinnant's days_from_civil).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool isRealDate(int day, int month, int year) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

template <class F> auto converted(F f) -> std::optional<decltype(f())> {
    try {
        return f();
    } catch (const core::ConversionError& e) {
        KALIBR_FUZZ_CHECK(!e.message().isEmpty());
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The device time is local time; UTC makes the expected value exact.
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The date edit and the lists hold texts; the bytes are taken as UTF-8, also when they are not.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const auto day = converted([&] { return DatePart(text, DatePartKind::Day); });
    const auto month = converted([&] { return DatePart(text, DatePartKind::Month); });
    const auto year = converted([&] { return DatePart(text, DatePartKind::Year); });
    // Two characters for the day and the month, four for the year.
    if (day)
        KALIBR_FUZZ_CHECK(*day >= -9 && *day <= 99);
    if (month)
        KALIBR_FUZZ_CHECK(*month >= -9 && *month <= 99);
    if (year)
        KALIBR_FUZZ_CHECK(*year >= -999 && *year <= 9999);

    const auto deviceTime = converted([&] { return DateToDeviceTime(text); });
    KALIBR_FUZZ_CHECK(deviceTime.has_value() == (day && month && year));
    if (deviceTime && isRealDate(*day, *month, *year) && *year >= 1970 && *year <= 2105) {
        const long long expected =
            (daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) + 1) * 86400 +
            1;
        // Sent as 4 bytes: the 32-bit value, read by the tachograph without sign.
        KALIBR_FUZZ_CHECK(static_cast<std::uint32_t>(*deviceTime) == static_cast<std::uint32_t>(expected));
    }
    if (day && month && year) {
        const bool real = isRealDate(*day, *month, *year);
        const long long seconds =
            real ? (daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) + 1) *
                           86400 +
                       1
                 : -1;
        const bool fits = real && seconds >= 0 && seconds <= 0xFFFFFFFFLL;
        KALIBR_FUZZ_CHECK(!nextCalibrationDateProblem(text, *day, *month, *year).has_value() == fits);
    }

    const auto shift = converted([&] { return TimeShiftByte(text); });
    if (!text.startsWith(u'-') && !text.startsWith(u'+'))
        KALIBR_FUZZ_CHECK(shift == std::uint8_t{0x00});
    // The hours list's items, "-23" to "+23", give the hours with the sign in the top bit.
    bool isNumber = false;
    const int hours = text.toInt(&isNumber);
    if (isNumber && text.size() >= 2 && text.size() <= 3 && (text[0] == u'-' || text[0] == u'+') &&
        text[1].isDigit() && (text.size() == 2 || text[2].isDigit()) && hours >= -23 && hours <= 23) {
        KALIBR_FUZZ_CHECK(shift.has_value());
        KALIBR_FUZZ_CHECK((*shift & 0x7F) == std::abs(hours));
        KALIBR_FUZZ_CHECK(((*shift & 0x80) != 0) == (text[0] == u'-'));
    }
    return 0;
}
