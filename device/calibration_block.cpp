#include "calibration_block.h"

#include "core/captions.h"
#include "core/fieldtext.h"
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "device/countries.h"
#include "device/field_writer.h"

#include <QDate>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace kalibr::device {

namespace {

// Checks in order; a text that is not a whole number ends them with the error box's failure.
class Checks {
public:
    void fail(const QString& message, const QString& caption = {}) {
        failures_.push_back({message, caption});
    }

    // The value of a text, or nothing after the fatal failure that names the text.
    std::optional<int> number(const QString& text) {
        if (const auto value = core::tryStrToInt(text))
            return value;
        failures_.push_back({core::conversionErrorMessage(text), {}, true});
        return std::nullopt;
    }

    // An empty text gives its "enter" message; any other text is converted and judged against the
    // inclusive bounds. False when the checks must end.
    bool numberInRange(const QString& text, const QString& emptyMessage, int low, int high,
                       const QString& rangeMessage) {
        if (text.isEmpty()) {
            fail(emptyMessage);
            return true;
        }
        const auto value = number(text);
        if (!value)
            return false;
        if (*value < low || *value > high)
            fail(rangeMessage, core::attentionCaption());
        return true;
    }

    // One failure for each text longer than its field.
    void textWidths(std::initializer_list<FieldText> fields) { checkTextWidths(failures_, fields); }

    bool empty() const { return failures_.empty(); }
    CheckFailures take() { return std::move(failures_); }

private:
    CheckFailures failures_;
};

// Characters 1 to 7 and 9 of "0012345,6": the reading in tenths of a kilometre.
QString odometerDigits(const QString& odometer) {
    return odometer.mid(0, 7) + odometer.mid(8, 1);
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

// The first second of the day after the date, local time, as mktime gives it (64-bit, unwrapped).
std::int64_t secondsOfDayAfter(int day, int month, int year) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day + 1; // the day after the date; mktime rolls a day past the month's end over
    t.tm_hour = 0;
    t.tm_min = 0;
    t.tm_sec = 1;
    t.tm_isdst = -1; // daylight saving as the library determines it
    return static_cast<std::int64_t>(std::mktime(&t));
}

} // namespace

CheckFailures ValidateCalibrationInputs(const CalibrationInputs& in) {
    Checks checks;
    if (in.vin.isEmpty())
        checks.fail(QStringLiteral("Введите VIN!"));
    if (in.vrn.isEmpty())
        checks.fail(QStringLiteral("Введите VRN!"));
    if (!checks.numberInRange(
            in.w, QStringLiteral("Введите W!"), 500, 60000,
            QStringLiteral("Некоректно введён характеристический коэффициент! \n                  "
                           "               500 < W < 60000")))
        return checks.take();
    if (!checks.numberInRange(
            in.l, QStringLiteral("Введите L!"), 10, 65000,
            QStringLiteral(
                "Некоректно введена окружность шин колёс! \n                         10 < L < 65000")))
        return checks.take();
    if (in.typeSize.isEmpty())
        checks.fail(QStringLiteral("Введите обозначение размера шин!"));
    if (!checks.numberInRange(
            in.speed, QStringLiteral("Введите разрешённую скорость!"), 10, 200,
            QStringLiteral(
                "Некоректно введена максимальная скорость!  \n                            10 < V < 200")))
        return checks.take();
    // The masked odometer keeps its comma when nothing is typed: blanks alone are no reading either.
    if (odometerDigits(in.odometer).trimmed().isEmpty())
        checks.fail(QStringLiteral("Введите показания счётчика пробега!"));
    if (!checks.empty())
        return checks.take();

    // The values the block takes from the remaining inputs, in the order it is packed, so that a
    // refused input never reaches the port.
    const auto day = checks.number(datePartText(in.nextCalibration, DatePartKind::Day));
    if (!day)
        return checks.take();
    const auto month = checks.number(datePartText(in.nextCalibration, DatePartKind::Month));
    if (!month)
        return checks.take();
    const auto year = checks.number(datePartText(in.nextCalibration, DatePartKind::Year));
    if (!year)
        return checks.take();
    if (const auto problem = nextCalibrationDateProblem(in.nextCalibration, *day, *month, *year))
        checks.fail(*problem, core::attentionCaption());
    // An hours list left without a selection (by a settings file whose line is no item) stops the
    // write as the minutes list does, instead of sending "no shift".
    if ((in.timeShiftHours.isEmpty() || in.timeShiftHours.startsWith(u'-') ||
         in.timeShiftHours.startsWith(u'+')) &&
        !checks.number(in.timeShiftHours.mid(1, 2)))
        return checks.take();
    if (!checks.number(in.timeShiftMinutes))
        return checks.take();
    const auto skzi = checks.number(in.skziListNumber);
    if (!skzi)
        return checks.take();
    if (*skzi < 0 || *skzi > 255)
        checks.fail(QStringLiteral("Некорректно введён номер СКЗИ в перечне: «%1»!\n"
                                   " Значение должно быть в пределах от 0 до 255.")
                        .arg(core::quotedInMessage(in.skziListNumber)),
                    core::attentionCaption());
    if (!checks.number(odometerDigits(in.odometer)))
        return checks.take();

    // The texts go to the tachograph in Windows-1251: a character it cannot hold would arrive as "?".
    const QString vinName = QStringLiteral("Идентификационный номер (VIN)");
    const QString vrnName = QStringLiteral("Регистрационный номер (VRN)");
    const QString typeSizeName = QStringLiteral("Обозначение размера шин");
    const QString workshopName = QStringLiteral("Номер мастерской");
    // A control character (a TAB, an ESC, a line break, whatever filled the field) would go into the
    // block as its byte, and into the journal's row.
    const QString control = core::firstControlCharacterMessage({
        {vinName, &in.vin},
        {vrnName, &in.vrn},
        {typeSizeName, &in.typeSize},
        {workshopName, &in.workshopNumber},
    });
    if (!control.isEmpty())
        checks.fail(control, core::attentionCaption());
    const QString outside = core::firstOutsideCp1251Message({
        {vinName, &in.vin},
        {vrnName, &in.vrn},
        {typeSizeName, &in.typeSize},
        {workshopName, &in.workshopNumber},
    });
    if (!outside.isEmpty())
        checks.fail(outside, core::attentionCaption());
    // A text longer than its field would be cut at the field's width: the tachograph would hold a value
    // nobody typed. The edits hold up to 17 characters of the workshop number, a settings file any length.
    namespace o = calibration_offset;
    checks.textWidths({
        {vinName, &in.vin, o::VinSize},
        {vrnName, &in.vrn, o::VrnSize},
        {typeSizeName, &in.typeSize, o::TyreSizeSize},
        {workshopName, &in.workshopNumber, o::WorkshopNumberSize},
    });
    return checks.take();
}

void PackCalibrationBlock(const CalibrationInputs& in, TCalibrationBlock& block) {
    namespace o = calibration_offset;
    std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
    putText(block, o::Vin, o::VinSize, in.vin, 0x20);
    block[o::RegistrationNation] = CountryCodeByte(in.countryIndex);
    putText(block, o::Vrn, o::VrnSize, in.vrn, 0x20);
    const int w = core::StrToInt(in.w);
    putU16(block, o::WConstant, w);
    putU16(block, o::KConstant, w); // K is always sent equal to W
    putU16(block, o::LCircumference, core::StrToInt(in.l));
    putText(block, o::TyreSize, o::TyreSizeSize, in.typeSize, 0x20);
    block[o::AuthorisedSpeed] = lowByte(core::StrToInt(in.speed));
    // SpareTimeValue (161 to 164) keeps the fill 0xFF, so that the block is reproducible.
    putU32(block, o::NextCalibrationTime, static_cast<std::uint32_t>(DateToDeviceTime(in.nextCalibration)));
    block[o::TimeShiftHours] = TimeShiftByte(in.timeShiftHours);
    block[o::TimeShiftMinutes] = lowByte(core::StrToInt(in.timeShiftMinutes));
    putText(block, o::WorkshopNumber, o::WorkshopNumberSize, in.workshopNumber, 0x20);
    block[o::SkziListNumber] = lowByte(core::StrToInt(in.skziListNumber));
    putU32(block, o::OdometerTenths, static_cast<std::uint32_t>(core::StrToInt(odometerDigits(in.odometer))));
    block[o::BlockSum] = calibrationBlockSum(block);
}

TCalibrationBlock PackCalibrationBlock(const CalibrationInputs& inputs) {
    TCalibrationBlock block;
    PackCalibrationBlock(inputs, block);
    return block;
}

std::uint8_t CountryCodeByte(int selectedIndex) {
    if (selectedIndex < 0 || static_cast<std::size_t>(selectedIndex) >= kCountries.size())
        return kNoCountryCode;
    return kCountries[static_cast<std::size_t>(selectedIndex)].code;
}

QString datePartText(const QString& text, DatePartKind part) {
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
        return text.mid(dayStart - 1, 2);
    case DatePartKind::Month:
        return text.mid(monthStart - 1, 2);
    case DatePartKind::Year:
        break;
    }
    return text.mid(yearStart - 1, 4);
}

int DatePart(const QString& text, DatePartKind part) {
    return core::StrToInt(datePartText(text, part));
}

std::optional<QString> nextCalibrationDateProblem(const QString& text, int day, int month, int year) {
    if (!QDate(year, month, day).isValid())
        return QStringLiteral(
                   "Некорректно введена дата следующей настройки «%1»: такой даты нет в календаре!")
            .arg(core::quotedInMessage(text));
    const std::int64_t seconds = secondsOfDayAfter(day, month, year);
    if (seconds < 0 || seconds > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
        return QStringLiteral("Некорректно введена дата следующей настройки «%1»: тахограф хранит даты "
                              "только с 1970 по 2106 год!")
            .arg(core::quotedInMessage(text));
    return std::nullopt;
}

std::int32_t DateToDeviceTime(const QString& text) {
    const int day = DatePart(text, DatePartKind::Day);
    const int month = DatePart(text, DatePartKind::Month);
    const int year = DatePart(text, DatePartKind::Year);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(secondsOfDayAfter(day, month, year)));
}

std::uint8_t TimeShiftByte(const QString& text) {
    if (text.startsWith(u'-'))
        return static_cast<std::uint8_t>(lowByte(core::StrToInt(text.mid(1, 2))) | 0x80);
    if (text.startsWith(u'+'))
        return lowByte(core::StrToInt(text.mid(1, 2)));
    return 0x00;
}

std::uint8_t calibrationBlockSum(std::span<const std::uint8_t, kCalibrationBlockSize> block) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < calibration_offset::BlockSum; ++i)
        sum += block[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

} // namespace kalibr::device
