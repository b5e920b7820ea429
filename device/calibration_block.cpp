#include "calibration_block.h"

#include "core/strtoint.h"
#include "core/textcodec.h"

#include <algorithm>

namespace kalibr::device {

namespace {

const QString kAttention = QStringLiteral("Внимание!");

void fail(std::vector<CheckFailure>& failures, const CheckFailureSink& onFailure, const QString& message,
          const QString& caption = {}) {
    failures.push_back({message, caption});
    if (onFailure)
        onFailure(failures.back());
}

// An empty text gives its "enter" message; any other text is converted (a text that is not a whole
// number throws) and judged against the inclusive bounds.
void checkNumber(std::vector<CheckFailure>& failures, const CheckFailureSink& onFailure, const QString& text,
                 const QString& emptyMessage, int low, int high, const QString& rangeMessage) {
    if (text.isEmpty()) {
        fail(failures, onFailure, emptyMessage);
        return;
    }
    const int value = core::StrToInt(text);
    if (value < low || value > high)
        fail(failures, onFailure, rangeMessage, kAttention);
}

// Spaces over the field's width, then the text in Windows-1251, cut at the width.
void putText(std::span<std::uint8_t, kCalibrationBlockSize> block, std::size_t offset, std::size_t width,
             const QString& text) {
    std::fill_n(block.begin() + offset, width, std::uint8_t{0x20});
    const QByteArray bytes = core::toCp1251(text);
    const std::size_t count = std::min(width, static_cast<std::size_t>(bytes.size()));
    for (std::size_t i = 0; i < count; ++i)
        block[offset + i] = static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(i)]);
}

void putU16(std::span<std::uint8_t, kCalibrationBlockSize> block, std::size_t offset, int value) {
    const auto v = static_cast<std::uint32_t>(value);
    block[offset] = static_cast<std::uint8_t>(v & 0xFF);
    block[offset + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void putU32(std::span<std::uint8_t, kCalibrationBlockSize> block, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
}

} // namespace

std::vector<CheckFailure> ValidateCalibrationInputs(const CalibrationInputs& in,
                                                    const CheckFailureSink& onFailure) {
    std::vector<CheckFailure> failures;
    if (in.vin.isEmpty())
        fail(failures, onFailure, QStringLiteral("Введите VIN!"));
    if (in.vrn.isEmpty())
        fail(failures, onFailure, QStringLiteral("Введите VRN!"));
    checkNumber(failures, onFailure, in.w, QStringLiteral("Введите W!"), 500, 60000,
                QStringLiteral("Некоректно введён характеристический коэффициент! \n                         "
                               "        500 < W < 60000"));
    checkNumber(
        failures, onFailure, in.l, QStringLiteral("Введите L!"), 10, 65000,
        QStringLiteral("Некоректно введена окружность шин колёс! \n                         10 < L < 65000"));
    if (in.typeSize.isEmpty())
        fail(failures, onFailure, QStringLiteral("Введите обозначение размера шин!"));
    checkNumber(failures, onFailure, in.speed, QStringLiteral("Введите разрешённую скорость!"), 10, 200,
                QStringLiteral(
                    "Некоректно введена максимальная скорость!  \n                            10 < V < 200"));
    if (in.odometer.isEmpty())
        fail(failures, onFailure, QStringLiteral("Введите показания счётчика пробега!"));
    return failures;
}

void PackCalibrationBlock(const CalibrationInputs& in, std::span<std::uint8_t, kCalibrationBlockSize> block) {
    namespace o = calibration_offset;
    std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
    putText(block, o::Vin, o::VinSize, in.vin);
    block[o::RegistrationNation] = CountryCodeByte(in.countryIndex);
    putText(block, o::Vrn, o::VrnSize, in.vrn);
    const int w = core::StrToInt(in.w);
    putU16(block, o::WConstant, w);
    putU16(block, o::KConstant, w); // K is always sent equal to W
    putU16(block, o::LCircumference, core::StrToInt(in.l));
    putText(block, o::TyreSize, o::TyreSizeSize, in.typeSize);
    block[o::AuthorisedSpeed] = lowByte(core::StrToInt(in.speed));
    // SpareTimeValue (161 to 164) keeps the fill 0xFF, so that the block is reproducible.
    putU32(block, o::NextCalibrationTime, static_cast<std::uint32_t>(DateToDeviceTime(in.nextCalibration)));
    block[o::TimeShiftHours] = TimeShiftByte(in.timeShiftHours);
    block[o::TimeShiftMinutes] = lowByte(core::StrToInt(in.timeShiftMinutes));
    putText(block, o::WorkshopNumber, o::WorkshopNumberSize, in.workshopNumber);
    block[o::SkziListNumber] = lowByte(core::StrToInt(in.skziListNumber));
    // Characters 1 to 7 and 9 of "0012345,6": the reading in tenths of a kilometre.
    const QString digits = in.odometer.mid(0, 7) + in.odometer.mid(8, 1);
    putU32(block, o::OdometerTenths, static_cast<std::uint32_t>(core::StrToInt(digits)));
    block[o::BlockSum] = CalibrationBlockSum(block);
}

CalibrationBlock PackCalibrationBlock(const CalibrationInputs& inputs) {
    CalibrationBlock block;
    PackCalibrationBlock(inputs, std::span<std::uint8_t, kCalibrationBlockSize>(block));
    return block;
}

std::uint8_t CountryCodeByte(int selectedIndex) {
    if (selectedIndex >= 0 && selectedIndex <= 52)
        return static_cast<std::uint8_t>(selectedIndex);
    switch (selectedIndex) {
    case 53:
        return 0xFD; // EC
    case 54:
        return 0xFE; // EUR
    default:
        return 0xFF; // WLD, or nothing selected
    }
}

int DatePart(const QString& text, DatePartKind part) {
    auto isSeparator = [](QChar c) { return c == u'.' || c == u',' || c == u'_' || c == u'-'; };
    int firstSeparator = 0; // 1-based position, 0: none among characters 1 to 9
    for (int pos = 1; pos <= 9 && pos <= text.size(); ++pos) {
        if (isSeparator(text[pos - 1])) {
            firstSeparator = pos;
            break;
        }
    }
    int dayStart = 1, monthStart = 1, yearStart = 1;
    if (firstSeparator == 3) {
        dayStart = 1;
        monthStart = 4;
        yearStart = 7;
    } else if (firstSeparator == 5) {
        yearStart = 1;
        monthStart = 6;
        dayStart = 9;
    }
    switch (part) {
    case DatePartKind::Day:
        return core::StrToInt(text.mid(dayStart - 1, 2));
    case DatePartKind::Month:
        return core::StrToInt(text.mid(monthStart - 1, 2));
    case DatePartKind::Year:
        break;
    }
    return core::StrToInt(text.mid(yearStart - 1, 4));
}

std::int32_t DateToDeviceTime(const QString& text) {
    const int day = DatePart(text, DatePartKind::Day);
    const int month = DatePart(text, DatePartKind::Month);
    const int year = DatePart(text, DatePartKind::Year);
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day + 1; // the day after the date; mktime rolls a day past the month's end over
    t.tm_hour = 0;
    t.tm_min = 0;
    t.tm_sec = 1;
    t.tm_isdst = -1; // daylight saving as the library determines it
    return static_cast<std::int32_t>(std::mktime(&t));
}

std::uint8_t TimeShiftByte(const QString& text) {
    if (text.startsWith(u'-'))
        return static_cast<std::uint8_t>(lowByte(core::StrToInt(text.mid(1, 2))) | 0x80);
    if (text.startsWith(u'+'))
        return lowByte(core::StrToInt(text.mid(1, 2)));
    return 0x00;
}

std::uint8_t CalibrationBlockSum(std::span<const std::uint8_t, kCalibrationBlockSize> block) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < calibration_offset::BlockSum; ++i)
        sum += block[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

} // namespace kalibr::device
