// The checks of the "Настройка" tab and the 217-byte calibration block, byte by byte.
#include "core/errors.h"
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "device/calibration_block.h"
#include "support/localzone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kalibr;
using namespace kalibr::test;
using namespace kalibr::device;

namespace {

// UTC+3 without daylight saving, as on a Moscow PC.
constexpr const char* kUtcPlus3 = "<+03>-3";

// A job that passes every check in ValidateCalibrationInputs. Each test copies it and changes only
// what it is about, so any failure or byte difference comes from that change alone. Numbers arrive
// as text, as typed into the window: the odometer with a comma before its tenths, the shift hours
// with an explicit sign.
CalibrationInputs validInputs() {
    CalibrationInputs in;
    in.vin = QStringLiteral("XTA210990Y1234567");
    in.vrn = QStringLiteral("A123BC77");
    in.countryIndex = 43;
    in.w = QStringLiteral("8000");
    in.l = QStringLiteral("3250");
    in.typeSize = QStringLiteral("315/80R22.5");
    in.speed = QStringLiteral("90");
    in.odometer = QStringLiteral("0012345,6");
    in.nextCalibration = QStringLiteral("15.03.2025");
    in.timeShiftHours = QStringLiteral("+3");
    in.timeShiftMinutes = QStringLiteral("00");
    in.workshopNumber = QStringLiteral("RU0001");
    in.skziListNumber = QStringLiteral("3");
    return in;
}

// Copies count bytes starting at offset, so one field can be compared as a vector. The caller must
// keep offset + count within the 217-byte block, because the iterators are not checked.
std::vector<std::uint8_t> bytesOf(const TCalibrationBlock& block, std::size_t offset, std::size_t count) {
    return {block.begin() + static_cast<std::ptrdiff_t>(offset),
            block.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

// Builds the expected bytes of a text field: the characters of text, then 0x20 padding up to
// width. A longer text is cut at width, which matches how the block stores VIN, VRN, tyre size and
// workshop number.
std::vector<std::uint8_t> ascii(const char* text, std::size_t width) {
    std::vector<std::uint8_t> out(width, 0x20);
    for (std::size_t i = 0; i < width && text[i]; ++i)
        out[i] = static_cast<std::uint8_t>(text[i]);
    return out;
}

// One worked vector: change edits a valid job, and expected must appear starting at byte offset of
// the packed block.
struct BlockCase {
    const char* name;
    std::function<void(CalibrationInputs&)> change;
    std::size_t offset;
    std::vector<std::uint8_t> expected;
};

} // namespace

// The worked vectors, each applied to an otherwise valid job.
TEST(CalibrationBlock, WorkedVectorsLandInTheirFieldsAndTheBlockSumFollows) {
    // The zone is held for the whole test, so the next-calibration date is converted at UTC+3 and
    // 15.03.2025 gives the expected seconds.
    LocalZone zone(kUtcPlus3);
    // Worked numbers, little-endian. W 8000 is 0x1F40, written at 127 as W and at 129 as K. L 3250
    // is 0x0CB2. The odometer drops its comma and counts tenths: 12345,6 becomes 123456 =
    // 0x0001E240, and 9999999,9 becomes 99999999 = 0x05F5E0FF. Country indexes 0 to 52 go as
    // themselves, 53 to 55 map to 0xFD to 0xFF, and -1 also gives 0xFF. The date 1742072401 is
    // 0x67D5EA51.
    const std::vector<BlockCase> cases = {
        {"W 8000 is sent as W and again as K",
         [](auto& in) { in.w = "8000"; },
         127,
         {0x40, 0x1F, 0x40, 0x1F}},
        {"L 3250", [](auto& in) { in.l = "3250"; }, 131, {0xB2, 0x0C}},
        {"W 60000 fills 16 bits", [](auto& in) { in.w = "60000"; }, 127, {0x60, 0xEA, 0x60, 0xEA}},
        {"country 43 (RUS)", [](auto& in) { in.countryIndex = 43; }, 112, {0x2B}},
        {"country 0", [](auto& in) { in.countryIndex = 0; }, 112, {0x00}},
        {"country 52", [](auto& in) { in.countryIndex = 52; }, 112, {0x34}},
        {"country 53 (EC)", [](auto& in) { in.countryIndex = 53; }, 112, {0xFD}},
        {"country 54 (EUR)", [](auto& in) { in.countryIndex = 54; }, 112, {0xFE}},
        {"country 55 (WLD)", [](auto& in) { in.countryIndex = 55; }, 112, {0xFF}},
        {"no country", [](auto& in) { in.countryIndex = -1; }, 112, {0xFF}},
        {"odometer 0012345,6 in tenths",
         [](auto& in) { in.odometer = "0012345,6"; },
         153,
         {0x40, 0xE2, 0x01, 0x00}},
        {"odometer 9999999,9", [](auto& in) { in.odometer = "9999999,9"; }, 153, {0xFF, 0xE0, 0xF5, 0x05}},
        {"15.03.2025 at UTC+3 is 1742072401",
         [](auto& in) { in.nextCalibration = "15.03.2025"; },
         165,
         {0x51, 0xEA, 0xD5, 0x67}},
        {"shift -0 and 00",
         [](auto& in) {
             // A minus sign sets the top bit of the hours byte even for zero hours, so "-0" is
             // sent as 0x80, not 0x00.
             in.timeShiftHours = "-0";
             in.timeShiftMinutes = "00";
         },
         169,
         {0x80, 0x00}},
        {"shift +5 and 30",
         [](auto& in) {
             // A plus sign leaves the top bit clear: +5 hours is 0x05 and 30 minutes is 0x1E.
             in.timeShiftHours = "+5";
             in.timeShiftMinutes = "30";
         },
         169,
         {0x05, 0x1E}},
        {"shift -23 and 59",
         [](auto& in) {
             // The sign bit combines with the hours: 0x80 | 23 = 0x97, and 59 minutes is 0x3B.
             in.timeShiftHours = "-23";
             in.timeShiftMinutes = "59";
         },
         169,
         {0x97, 0x3B}},
        {"shift -3", [](auto& in) { in.timeShiftHours = "-3"; }, 169, {0x83}},
        {"no shift selected", [](auto& in) { in.timeShiftHours = ""; }, 169, {0x00}},
        {"speed 90", [](auto& in) { in.speed = "90"; }, 148, {0x5A}},
        {"speed 200", [](auto& in) { in.speed = "200"; }, 148, {0xC8}},
        {"VIN of 10 characters is followed by 7 spaces", [](auto& in) { in.vin = "ABCDEFGHIJ"; }, 95,
         ascii("ABCDEFGHIJ", 17)},
        {"VIN of 17 characters fills the field", [](auto& in) { in.vin = "XTA210990Y1234567"; }, 95,
         ascii("XTA210990Y1234567", 17)},
        {"VRN of 16 characters is cut to 13", [](auto& in) { in.vrn = "ABCDEFGHIJKLMNOP"; }, 114,
         ascii("ABCDEFGHIJKLM", 13)},
        {"Cyrillic VRN in Windows-1251 padded with spaces",
         [](auto& in) { in.vrn = QStringLiteral("А123ВС77"); },
         114,
         {0xC0, '1', '2', '3', 0xC2, 0xD1, '7', '7', 0x20, 0x20, 0x20, 0x20, 0x20}},
        {"tyre size padded to 15", [](auto& in) { in.typeSize = "315/80R22.5"; }, 133,
         ascii("315/80R22.5", 15)},
        {"workshop number of 17 characters sends its first 15, bytes 200 and 201 stay 0xFF",
         [](auto& in) { in.workshopNumber = QStringLiteral("РФ012345678901234"); },
         185,
         {0xD0, 0xD4, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', 0xFF, 0xFF}},
        {"SKZI list number 3", [](auto& in) { in.skziListNumber = "3"; }, 215, {0x03}},
        {"SKZI list number keeps its low byte", [](auto& in) { in.skziListNumber = "259"; }, 215, {0x03}},
    };
    // Every case packs its own fresh job, and the checksum is re-verified each time, so a field
    // that changes must carry the last byte with it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationInputs in = validInputs();
        c.change(in);
        const TCalibrationBlock block = PackCalibrationBlock(in);
        EXPECT_EQ(bytesOf(block, c.offset, c.expected.size()), c.expected);
        // Byte 216 holds the low 8 bits of the sum of bytes 0 to 215. The sum is kept in an
        // unsigned int so it can pass 255 before masking. For example, a sum of 0x1234 stores
        // 0x34.
        unsigned sum = 0;
        for (std::size_t i = 0; i < 216; ++i)
            sum += block[i];
        EXPECT_EQ(block[216], sum & 0xFF);
    }
}

// Every byte outside the known fields must be 0xFF. These are 0–94 before the VIN, 113 after the
// country, 149–152 after the speed, 157–164 after the odometer, 171–184 after the time shift, and
// 200–214 after the workshop number.
TEST(CalibrationBlock, BytesNoFieldCoversAreFillIncludingTheSpareTime) {
    LocalZone zone(kUtcPlus3);
    const TCalibrationBlock block = PackCalibrationBlock(validInputs());
    // Each pair is {first byte, count}. Together with the field widths in the vector test, they
    // cover all 217 bytes except the checksum.
    const std::pair<std::size_t, std::size_t> fills[] = {{0, 95},  {113, 1},  {149, 4}, {157, 4},
                                                         {161, 4}, {171, 14}, {200, 15}};
    for (const auto& [offset, count] : fills) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(bytesOf(block, offset, count), std::vector<std::uint8_t>(count, 0xFF));
    }
    // The same inputs give the same block: nothing undefined travels.
    EXPECT_EQ(PackCalibrationBlock(validInputs()), block);
}

// DatePart must find day, month and year whether the year comes first or last, with '.', ',', '_'
// or '-' as the separator.
TEST(CalibrationBlock, DatePartReadsBothLayoutsAndEverySeparator) {
    struct Row {
        const char* text;
        int day, month, year;
    };
    const Row rows[] = {
        {"15.03.2025", 15, 3, 2025}, {"15,03,2025", 15, 3, 2025}, {"15_03_2025", 15, 3, 2025},
        {"15-03-2025", 15, 3, 2025}, {"2025.03.15", 15, 3, 2025}, {"2025-03-15", 15, 3, 2025},
        {"2025_03_15", 15, 3, 2025}, {"2025,03,15", 15, 3, 2025}, {"01.12.1999", 1, 12, 1999},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const QString text = QString::fromLatin1(r.text);
        EXPECT_EQ(DatePart(text, DatePartKind::Day), r.day);
        EXPECT_EQ(DatePart(text, DatePartKind::Month), r.month);
        EXPECT_EQ(DatePart(text, DatePartKind::Year), r.year);
    }
}

// With '/' as separator, neither layout is recognised, so each part is read from the start of the
// text. Day and month both read "15", and the year reads "15/0", which is not a number and throws
// ConversionError.
TEST(CalibrationBlock, DateWithOtherSeparatorsTakesEveryPartFromTheStartAndFails) {
    const QString text = QStringLiteral("15/03/2025");
    EXPECT_EQ(DatePart(text, DatePartKind::Day), 15);
    EXPECT_EQ(DatePart(text, DatePartKind::Month), 15);
    EXPECT_THROW(DatePart(text, DatePartKind::Year), core::ConversionError);
}

// The device time is the first second of the day after the entered date, in the PC's zone. For
// 15.03.2025 at UTC+3, that is 16.03.2025 00:00:01 local time, which is 15.03.2025 21:00:01 UTC,
// or 1742072401.
TEST(CalibrationBlock, DeviceTimeIsTheFirstSecondOfTheNextLocalDay) {
    LocalZone zone(kUtcPlus3);
    EXPECT_EQ(DateToDeviceTime(QStringLiteral("15.03.2025")), 1742072401);
    EXPECT_EQ(DateToDeviceTime(QStringLiteral("2025-03-15")), 1742072401);
    // A day past the month's end rolls over into the next year.
    EXPECT_EQ(DateToDeviceTime(QStringLiteral("31.12.2024")), 1735678801);
    // Consecutive dates at a month end differ by exactly one day of seconds, so 28.02.2025 rolls
    // over to 1 March and not to a non-existent 29 February.
    EXPECT_EQ(DateToDeviceTime(QStringLiteral("28.02.2025")),
              DateToDeviceTime(QStringLiteral("01.03.2025")) - 86400);
}

// The same date gives different device times in different zones: UTC0 is 10800 seconds later than
// UTC+3. Under the CET rule, a July date uses the summer offset of two hours.
TEST(CalibrationBlock, DeviceTimeFollowsThePcsZoneAndItsDaylightSaving) {
    {
        LocalZone zone("UTC0");
        EXPECT_EQ(DateToDeviceTime(QStringLiteral("15.03.2025")), 1742083201);
    }
    {
        // Central Europe, summer time from 30 March 2025: 15.07.2025 is UTC+2.
        LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(DateToDeviceTime(QStringLiteral("15.07.2025")), 1752624001 - 2 * 3600);
    }
}

// PackCalibrationBlock throws ConversionError on the first number it cannot read, and the message
// names the exact text it tried. For the odometer, that is the text with its comma removed.
TEST(CalibrationBlock, ANumberThatIsNotOneStopsPackingAndNamesTheText) {
    LocalZone zone(kUtcPlus3);
    struct Row {
        const char* name;
        std::function<void(CalibrationInputs&)> change;
        QString offending;
    };
    // The offending texts show what the conversion sees. "       , " loses its comma and leaves
    // eight spaces. "  .  .    " fails on its two-space day part. An unselected SKZI number or
    // minutes gives an empty QString.
    const std::vector<Row> rows = {
        {"blank odometer", [](auto& in) { in.odometer = "       , "; }, QStringLiteral("        ")},
        {"odometer with a letter", [](auto& in) { in.odometer = "00123a5,6"; }, QStringLiteral("00123a56")},
        {"empty date", [](auto& in) { in.nextCalibration = "  .  .    "; }, QStringLiteral("  ")},
        {"empty SKZI list number", [](auto& in) { in.skziListNumber = ""; }, QString()},
        {"minutes not selected", [](auto& in) { in.timeShiftMinutes = ""; }, QString()},
        {"W with a letter", [](auto& in) { in.w = "80O0"; }, QStringLiteral("80O0")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CalibrationInputs in = validInputs();
        r.change(in);
        // Reaching ADD_FAILURE means the pack returned normally, which counts as a failure here.
        // Any exception other than ConversionError escapes and fails the test.
        try {
            PackCalibrationBlock(in);
            ADD_FAILURE() << "no conversion error";
        } catch (const core::ConversionError& error) {
            EXPECT_EQ(error.message(), core::conversionErrorMessage(r.offending));
        }
    }
}

namespace {

// Each CheckFailure is built as {message, title} here; an empty title means the failure box has no
// heading. Some of these are plain "enter the field" prompts.
const CheckFailure kVin{QStringLiteral("Введите VIN!"), {}};
const CheckFailure kVrn{QStringLiteral("Введите VRN!"), {}};
const CheckFailure kWEmpty{QStringLiteral("Введите W!"), {}};
// The range messages keep their literal spacing and line break, because equality with the
// checker's text is exact.
const CheckFailure kWRange{QStringLiteral("Некоректно введён характеристический коэффициент! \n"
                                          "                                 500 < W < 60000"),
                           QStringLiteral("Внимание!")};
const CheckFailure kLEmpty{QStringLiteral("Введите L!"), {}};
const CheckFailure kLRange{QStringLiteral("Некоректно введена окружность шин колёс! \n"
                                          "                         10 < L < 65000"),
                           QStringLiteral("Внимание!")};
const CheckFailure kTyre{QStringLiteral("Введите обозначение размера шин!"), {}};
const CheckFailure kSpeedEmpty{QStringLiteral("Введите разрешённую скорость!"), {}};
const CheckFailure kSpeedRange{QStringLiteral("Некоректно введена максимальная скорость!  \n"
                                              "                            10 < V < 200"),
                               QStringLiteral("Внимание!")};
const CheckFailure kOdometer{QStringLiteral("Введите показания счётчика пробега!"), {}};

// expected lists every failure in the order ValidateCalibrationInputs reports it. An empty list
// means the job passes.
struct CheckCase {
    const char* name;
    std::function<void(CalibrationInputs&)> change;
    std::vector<CheckFailure> expected;
};

} // namespace

// The limits 500 and 60000 for W, 10 and 65000 for L, and 10 and 200 for speed are accepted. One
// past either limit is refused. The row checks do not stop at the first failure, so three bad
// values give three failures.
TEST(CalibrationChecks, BoundsAreInclusiveAndEveryCheckRunsInOrder) {
    const std::vector<CheckCase> cases = {
        {"valid job", [](auto&) {}, {}},
        {"W 500", [](auto& in) { in.w = "500"; }, {}},
        {"W 60000", [](auto& in) { in.w = "60000"; }, {}},
        {"W 499", [](auto& in) { in.w = "499"; }, {kWRange}},
        {"W 60001", [](auto& in) { in.w = "60001"; }, {kWRange}},
        {"L 10", [](auto& in) { in.l = "10"; }, {}},
        {"L 65000", [](auto& in) { in.l = "65000"; }, {}},
        {"L 9", [](auto& in) { in.l = "9"; }, {kLRange}},
        {"L 65001", [](auto& in) { in.l = "65001"; }, {kLRange}},
        {"speed 10", [](auto& in) { in.speed = "10"; }, {}},
        {"speed 200", [](auto& in) { in.speed = "200"; }, {}},
        {"speed 9", [](auto& in) { in.speed = "9"; }, {kSpeedRange}},
        {"speed 201", [](auto& in) { in.speed = "201"; }, {kSpeedRange}},
        {"all out of range",
         [](auto& in) {
             in.w = "1";
             in.l = "1";
             in.speed = "1";
         },
         {kWRange, kLRange, kSpeedRange}},
        {"all inputs as an untouched window leaves them",
         [](auto& in) {
             in = CalibrationInputs{};
             // A default CalibrationInputs leaves every text empty, so the masked values an
             // untouched window holds are restored here. The empty-field prompts then come out in
             // field order, ending with the odometer. The date prompt is absent because the later
             // checks wait until the rows pass.
             in.odometer = "       , ";
             in.nextCalibration = "  .  .    ";
             in.timeShiftHours = "+0";
             in.timeShiftMinutes = "00";
         },
         {kVin, kVrn, kWEmpty, kLEmpty, kTyre, kSpeedEmpty, kOdometer}},
        {"odometer text empty", [](auto& in) { in.odometer = ""; }, {kOdometer}},
        {"odometer blank, its comma alone", [](auto& in) { in.odometer = "       , "; }, {kOdometer}},
        {"odometer blank after other failures",
         [](auto& in) {
             // Empty VIN, speed out of range and blank odometer are each reported, in that order.
             in.vin = "";
             in.speed = "201";
             in.odometer = "       , ";
         },
         {kVin, kSpeedRange, kOdometer}},
        {"odometer partly typed is left to its conversion",
         [](auto& in) { in.odometer = "0012 45,6"; },
         {{core::conversionErrorMessage(QStringLiteral("0012 456")), {}, true}}},
        {"the other inputs wait for the rows to pass",
         [](auto& in) {
             // After a failure in the earlier rows, the impossible date, the SKZI number 300 and
             // the character outside the code page are not reported.
             in.vin = "";
             in.nextCalibration = "31.02.2029";
             in.skziListNumber = "300";
             in.workshopNumber = "Ә";
         },
         {kVin}},
        {"country and workshop number may be empty",
         [](auto& in) {
             // Neither the country (-1 means none) nor the workshop number is required. Neither
             // produces a failure when absent.
             in.countryIndex = -1;
             in.workshopNumber = "";
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationInputs in = validInputs();
        c.change(in);
        EXPECT_EQ(ValidateCalibrationInputs(in), c.expected);
    }
}

// A failed number conversion is reported with the fatal flag set, and nothing after it is checked.
// In the first row, L = 1 would be out of range but is never reached after W "8k" fails.
TEST(CalibrationChecks, ANumberThatIsNoneEndsTheChecksAsTheirLastFatalFailure) {
    LocalZone zone(kUtcPlus3);
    // The third member marks the failure as fatal. Fatal entries have no title.
    const auto fatal = [](const QString& text) {
        return CheckFailure{core::conversionErrorMessage(text), {}, true};
    };
    // The fatal texts match those PackCalibrationBlock would throw for the same inputs. For
    // example, "15/0" is the year part read from the start of "15/03/2025".
    const std::vector<CheckCase> cases = {
        {"W after an earlier message, L never reached",
         [](auto& in) {
             in.vin = "";
             in.w = "8k";
             in.l = "1";
         },
         {kVin, fatal(QStringLiteral("8k"))}},
        {"empty date", [](auto& in) { in.nextCalibration = "  .  .    "; }, {fatal(QStringLiteral("  "))}},
        {"date with other separators",
         [](auto& in) { in.nextCalibration = "15/03/2025"; },
         {fatal(QStringLiteral("15/0"))}},
        {"minutes not selected", [](auto& in) { in.timeShiftMinutes = ""; }, {fatal(QString())}},
        {"hours not selected", [](auto& in) { in.timeShiftHours = ""; }, {fatal(QString())}},
        {"empty SKZI list number", [](auto& in) { in.skziListNumber = ""; }, {fatal(QString())}},
        {"odometer with a letter",
         [](auto& in) { in.odometer = "00123a5,6"; },
         {fatal(QStringLiteral("00123a56"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationInputs in = validInputs();
        c.change(in);
        EXPECT_EQ(ValidateCalibrationInputs(in), c.expected);
    }
}

namespace {

// Two refusals for the next-calibration date: a day, month or year that is not on the calendar, or
// a real date whose device time does not fit 1970 to 2106.
CheckFailure dateFailure(const char* text, bool unreal) {
    return {unreal ? QStringLiteral(
                         "Некорректно введена дата следующей настройки «%1»: такой даты нет в календаре!")
                         .arg(QString::fromLatin1(text))
                   : QStringLiteral("Некорректно введена дата следующей настройки «%1»: тахограф хранит даты "
                                    "только с 1970 по 2106 год!")
                         .arg(QString::fromLatin1(text)),
            QStringLiteral("Внимание!")};
}

} // namespace

TEST(CalibrationChecks, NextCalibrationDateMustBeACalendarDateTheDeviceCanHold) {
    LocalZone zone(kUtcPlus3);
    struct Row {
        const char* text;
        enum { Sent, Unreal, OutOfRange } verdict;
        // Zero means the packed bytes are not compared. This is used for 29.02.2028, which only
        // has to pass the check.
        std::uint32_t deviceTime = 0; // for a date that is sent
    };
    // The range is judged on the next day's first second at UTC+3. 01.01.1970 gives 86400 − 10800
    // + 1 = 75601. 06.02.2106 still fits 32 bits, but 07.02.2106 does not. 31.12.1969 rolls to 1
    // January 1970 00:00:01 local time, which is still 1969 in UTC. Leap years are honoured:
    // 29.02.2028 passes, while 29.02.2027 does not exist.
    const Row rows[] = {
        {"15.03.2025", Row::Sent, 1742072401},
        {"2025.03.15", Row::Sent, 1742072401},
        {"15-03-2025", Row::Sent, 1742072401},
        {"2025_03_15", Row::Sent, 1742072401},
        {"31.12.2024", Row::Sent, 1735678801}, // rolls over into 1 January 2025, 00:00:01
        {"2024,12,31", Row::Sent, 1735678801},
        {"29.02.2028", Row::Sent},
        {"01.01.1970", Row::Sent, 75601},
        {"06.02.2106", Row::Sent, 4294933201u}, // past 2038: the unsigned field holds it
        {"31.02.2029", Row::Unreal},
        {"29.02.2027", Row::Unreal},
        {"00.00.0000", Row::Unreal},
        {"15.13.2030", Row::Unreal},
        {"2029-02-31", Row::Unreal},
        {"2030.13.15", Row::Unreal},
        {"99.99.9999", Row::Unreal},
        {"31.12.1969", Row::OutOfRange}, // its next day starts before 1970 in UTC
        {"07.02.2106", Row::OutOfRange},
        {"15.03.2150", Row::OutOfRange},
        {"2150-03-15", Row::OutOfRange},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        CalibrationInputs in = validInputs();
        in.nextCalibration = QString::fromLatin1(r.text);
        const auto failures = ValidateCalibrationInputs(in);
        if (r.verdict == Row::Sent) {
            EXPECT_TRUE(failures.empty());
            // The expected seconds are split into four bytes, lowest first, and compared with
            // bytes 165 to 168 of the block.
            if (r.deviceTime != 0) {
                EXPECT_EQ(bytesOf(PackCalibrationBlock(in), 165, 4),
                          (std::vector<std::uint8_t>{static_cast<std::uint8_t>(r.deviceTime),
                                                     static_cast<std::uint8_t>(r.deviceTime >> 8),
                                                     static_cast<std::uint8_t>(r.deviceTime >> 16),
                                                     static_cast<std::uint8_t>(r.deviceTime >> 24)}));
            }
        } else {
            EXPECT_EQ(failures, std::vector<CheckFailure>{dateFailure(r.text, r.verdict == Row::Unreal)});
        }
    }
}

// The check only accepts 0 to 255, so the value always fits byte 215. The pack itself keeps only
// the low byte, as 259 giving 3 shows in the vector test.
TEST(CalibrationChecks, SkziListNumberMustFitItsByte) {
    const auto refused = [](const char* text) {
        return std::vector<CheckFailure>{{QStringLiteral("Некорректно введён номер СКЗИ в перечне: «%1»!\n"
                                                         " Значение должно быть в пределах от 0 до 255.")
                                              .arg(QString::fromLatin1(text)),
                                          QStringLiteral("Внимание!")}};
    };
    struct Row {
        const char* text;
        std::optional<std::uint8_t> sent;
    };
    const Row rows[] = {{"0", 0}, {"3", 3}, {"255", 255}, {"256", {}}, {"300", {}}, {"-1", {}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        CalibrationInputs in = validInputs();
        in.skziListNumber = QString::fromLatin1(r.text);
        if (r.sent) {
            EXPECT_TRUE(ValidateCalibrationInputs(in).empty());
            // A value that passes the check lands unchanged in byte 215.
            EXPECT_EQ(PackCalibrationBlock(in)[215], *r.sent);
        } else {
            EXPECT_EQ(ValidateCalibrationInputs(in), refused(r.text));
        }
    }
}

TEST(CalibrationChecks, ATextWithACharacterOutsideTheCodePageIsNamedAndRefused) {
    struct Row {
        const char* field;
        // A pointer to the QString member under test, so each row can edit its own field of a
        // fresh job.
        QString CalibrationInputs::*text;
        QString value;
        QString character;
    };
    const Row rows[] = {
        {"Идентификационный номер (VIN)", &CalibrationInputs::vin, QStringLiteral("XTAӘ10990"),
         QStringLiteral("Ә")},
        {"Регистрационный номер (VRN)", &CalibrationInputs::vrn, QStringLiteral("AŞ123"),
         QStringLiteral("Ş")},
        {"Обозначение размера шин", &CalibrationInputs::typeSize, QStringLiteral("315ß80"),
         QStringLiteral("ß")},
        {"Номер мастерской", &CalibrationInputs::workshopNumber, QStringLiteral("РФ🚚1ß"),
         QStringLiteral("🚚")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        CalibrationInputs in = validInputs();
        // The message names the field by its window label and quotes the first character that has
        // no Windows-1251 byte. A surrogate pair such as the lorry emoji is quoted whole.
        in.*r.text = r.value;
        EXPECT_EQ(
            ValidateCalibrationInputs(in),
            (std::vector<CheckFailure>{{core::outsideCp1251Message(QString::fromUtf8(r.field), r.character),
                                        QStringLiteral("Внимание!")}}));
    }
    // Cyrillic, the question mark itself and "№" are the code page's own.
    CalibrationInputs in = validInputs();
    // These pass because every character, including '?' and '№', has its own Windows-1251 byte. So
    // a '?' in the text does not look like a lost character.
    in.vrn = QStringLiteral("А123ВС?");
    in.workshopNumber = QStringLiteral("РФ№0001");
    EXPECT_TRUE(ValidateCalibrationInputs(in).empty());
}

TEST(CalibrationChecks, ATextLongerThanItsFieldIsRefusedNamingItsLengthAndTheWidth) {
    struct Row {
        const char* field;
        QString CalibrationInputs::*text;
        int width;
    };
    const Row rows[] = {
        {"Идентификационный номер (VIN)", &CalibrationInputs::vin, 17},
        {"Регистрационный номер (VRN)", &CalibrationInputs::vrn, 13},
        {"Обозначение размера шин", &CalibrationInputs::typeSize, 15},
        {"Номер мастерской", &CalibrationInputs::workshopNumber, 15},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        // Cyrillic: one byte a character in the block, whatever UTF-8 or UTF-16 make of it.
        CalibrationInputs in = validInputs();
        // Cyrillic takes two bytes in UTF-8 but one in Windows-1251, so exactly width letters 'Ж'
        // still fit the field.
        in.*r.text = QString(r.width, u'Ж');
        EXPECT_EQ(ValidateCalibrationInputs(in), std::vector<CheckFailure>{});
        const TCalibrationBlock atWidth = PackCalibrationBlock(in);

        // One extra letter is refused. The message quotes the actual length and the width twice,
        // once as the limit and once as what the device would receive.
        in.*r.text = QString(r.width + 1, u'Ж');
        const QString message =
            QStringLiteral(
                "Слишком длинный текст в поле «%1»: длина %2, а тахограф хранит в этом поле не "
                "больше %3 символов!\n Сократите его: тахограф получил бы только первые %3 символов.")
                .arg(QString::fromUtf8(r.field))
                .arg(r.width + 1)
                .arg(r.width);
        // The overlong text gives only the length failure, no character failure. Packing it anyway
        // yields the same block as the width-long text, because the field is cut and not shifted.
        EXPECT_EQ(ValidateCalibrationInputs(in),
                  (std::vector<CheckFailure>{{message, QStringLiteral("Внимание!")}}));
        // What the block would have carried: the longer text, cut to the one that passed.
        EXPECT_EQ(PackCalibrationBlock(in), atWidth);
    }
    // Every overlong text has its box, in the block's order, after the character check's one.
    CalibrationInputs in = validInputs();
    // This VIN has a character outside the code page and is 19 characters long, so it produces two
    // failures. The character failure comes first.
    in.vin = QStringLiteral("ӘXTA210990Y12345678");
    // A length far beyond the width is still reported with its true length, 100000.
    in.workshopNumber = QString(100000, u'7');
    const auto failures = ValidateCalibrationInputs(in);
    // Exactly three failures are expected: VIN character, VIN length, then workshop number length,
    // in block order.
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_TRUE(failures[0].message.contains(QStringLiteral("символ «Ә»")));
    EXPECT_TRUE(failures[1].message.startsWith(
        QStringLiteral("Слишком длинный текст в поле «Идентификационный номер (VIN)»: длина 19,")));
    EXPECT_TRUE(failures[2].message.startsWith(
        QStringLiteral("Слишком длинный текст в поле «Номер мастерской»: длина 100000,")));
}
