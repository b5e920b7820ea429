#pragma once
// The calibration write: the checks of the "Настройка" tab and the 217-byte calibration block they are packed
// into. No widgets: the window reads its controls into CalibrationInputs and shows the failures.
//
// The checks read every number the block needs, so that inputs that pass them pack without a fault;
// the window runs them before it opens a port, so a refused input sends nothing.

#include "device/check_failure.h"
#include "device/protocol.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <vector>

namespace kalibr::device {

// The inputs as the controls hold them at the moment of the click.
struct CalibrationInputs {
    QString vin;              // sEdit_VIN
    QString vrn;              // sEdit_VRN
    int countryIndex = -1;    // sComboBox_country, selected index (-1: none)
    QString w;                // sEdit_W
    QString l;                // sEdit_L
    QString typeSize;         // sEdit_typeSize
    QString speed;            // sEdit_speed
    QString odometer;         // MaskEdit_odometer, masked text "0012345,6" (blanks as spaces)
    QString nextCalibration;  // sDateEdit2, masked text "15.03.2025" (blanks as spaces)
    QString timeShiftHours;   // sComboBox1, selected text ("-23" .. "+23")
    QString timeShiftMinutes; // sComboBox2, selected text ("00", "1" .. "59")
    QString workshopNumber;   // sEdit_master_N
    QString skziListNumber;   // sEdit_skzi_fbu_num
};

// Field offsets of TCalibrationBlock.
namespace calibration_offset {
constexpr std::size_t Vin = 95, VinSize = 17;
constexpr std::size_t RegistrationNation = 112;
constexpr std::size_t Vrn = 114, VrnSize = 13;
constexpr std::size_t WConstant = 127;
constexpr std::size_t KConstant = 129;
constexpr std::size_t LCircumference = 131;
constexpr std::size_t TyreSize = 133, TyreSizeSize = 15;
constexpr std::size_t AuthorisedSpeed = 148;
constexpr std::size_t OdometerTenths = 153;
constexpr std::size_t SpareTimeValue = 161;
constexpr std::size_t NextCalibrationTime = 165;
constexpr std::size_t TimeShiftHours = 169;
constexpr std::size_t TimeShiftMinutes = 170;
constexpr std::size_t WorkshopNumber = 185, WorkshopNumberSize = 15;
constexpr std::size_t SkziListNumber = 215;
constexpr std::size_t BlockSum = 216;
} // namespace calibration_offset

// Every check of the "Настройка" tab in its order, the failures returned in that order. Empty result:
// the inputs may be written. First the presence and range checks of the tab's rows; when they all
// pass, the values the block takes from the other inputs: the next-calibration date (a calendar date
// whose device time fits the unsigned 32-bit field), the time shift (a selected hour and minute), the SKZI
// list number (0 to 255), the odometer's digits, the texts' characters (no control character; Windows-1251
// only), and the texts' lengths (each within its field: VIN 17, VRN 13, tyre size 15, workshop number 15).
// A text that is not a whole number ends the checks with a fatal failure naming it.
CheckFailures ValidateCalibrationInputs(const CalibrationInputs& inputs);

// Fills the block field by field in the tachograph's order. Throws ConversionError at the first
// number that is not one (inputs that passed the checks have none); the bytes written before it stay.
// A text longer than its field is cut at the width (inputs that passed the checks have none).
void PackCalibrationBlock(const CalibrationInputs& inputs, TCalibrationBlock& block);
TCalibrationBlock PackCalibrationBlock(const CalibrationInputs& inputs);

// The country code byte of the selected index of sComboBox_country.
std::uint8_t CountryCodeByte(int selectedIndex);

enum class DatePartKind { Day, Month, Year };

// The characters of one part of a date text (day first "15.03.2025" or year first "2025.03.15";
// separators . , _ -), and their value.
QString datePartText(const QString& text, DatePartKind part);
int DatePart(const QString& text, DatePartKind part);

// Why a next-calibration date cannot be sent, from its text and its parts: not a calendar date, or
// a device time outside the unsigned 32-bit field (before 1970, after early February 2106). Nothing
// for a date that can.
std::optional<QString> nextCalibrationDateProblem(const QString& text, int day, int month, int year);

// The first second of the day after the date, local time, as the C library's mktime converts it;
// the block holds its low 32 bits.
std::int32_t DateToDeviceTime(const QString& text);

// The hours of the local time shift with its sign: "-3" gives 0x83, "+3" 0x03, anything else 0x00.
std::uint8_t TimeShiftByte(const QString& text);

// The plain 8-bit sum of bytes 0 to 215.
std::uint8_t calibrationBlockSum(std::span<const std::uint8_t, kCalibrationBlockSize> block);

} // namespace kalibr::device
