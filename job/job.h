#pragma once
// The job: every value the technician gives one calibration job, as the window's controls hold them,
// and what each operation takes from them. The window writes its controls into a Job and reads them
// back; the command line opens a settings file into one. Both faces then derive an operation's inputs
// here, so that the same file on the same day gives the same calibration block, GSM block, sticker
// and certificate whichever face sends or makes it. No widgets.

#include "certificate/certificate.h"
#include "core/inputmask.h"
#include "device/calibration_block.h"
#include "device/gsm_block.h"
#include "settings/settings_file.h"
#include "sticker/stickerlayout.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace kalibr::job {

// The settings file's lines by what they hold, in the file's order. The enumeration belongs to the file's
// format (settings/settings_file.h), below this model; here it is the job's own names: job::Vin,
// job::WorkshopNumber and so on.
using Line = settings::Line;
using enum settings::Line;

// The items of the window's drop-down lists, in their order.
const QStringList& countryItems();  // sComboBox_country
const QStringList& hourItems();     // sComboBox1: "-23" .. "+23"
const QStringList& minuteItems();   // sComboBox2: "00", "1" .. "59"
const QStringList& operatorItems(); // sComboBox3
inline constexpr int kDefaultCountryIndex = 43;
inline constexpr int kDefaultHourIndex = 23;
inline constexpr int kDefaultMinuteIndex = 0;

// The masks of the two masked edits (MaskEdit_odometer and sDateEdit2).
const core::InputMask& odometerMask();
const core::InputMask& dateMask();

struct Job {
    // The 51 values as the settings file holds them, in its order.
    std::array<QString, settings::kLineCount> lines;
    // The values of the window that no line of the file holds.
    QString stamp;          // sEdit1: the sticker's stamp; opening a file sets it to the workshop number
    QString skziListNumber; // sEdit_skzi_fbu_num: filled in by the identity read
    QString sealsTotal;     // Edit_plomba_vsego: follows each change of a seal count that is a number

    const QString& operator[](Line line) const { return lines[static_cast<std::size_t>(line)]; }
    QString& operator[](Line line) { return lines[static_cast<std::size_t>(line)]; }

    QStringList values() const; // the 51 lines as the save writes them
    friend bool operator==(const Job&, const Job&) = default;
};

// A job as the window starts: the lists at their first selection, the next calibration on `today`
// plus 1096 days, every text empty.
Job startingJob(const QDate& today);

// Opening a settings file's 51 checked values (settings::parse) over a job: every line replaces its
// value as the window's controls take it (an index outside its list selects none, an item text no
// item equals selects none, a masked text fitted to its mask), and the stamp gets the workshop
// number. The seal total follows each seal count that changes, as the window's change events have it
// (a count that is no number leaves it as it was). What no line holds (the SKZI list number) stays.
void openValues(Job& job, const QStringList& values);
Job openedJob(const QStringList& values);

// The seal total the certificate tab shows: the two counts added, an empty count being 0. Throws
// ConversionError naming the first count that is not a whole number.
QString sealTotal(const QString& sensorSeals, const QString& tachographSeals);

// Showing the sticker tab: today's date, and VIN, VRN, W (also as K) and L of the settings tab.
void fillStickerTab(Job& job, const QDate& today);
// Showing the certificate tab: VIN, VRN, W (also as K), L, tyre size and odometer of the settings
// tab, the tachograph and SKZI numbers of the sticker tab.
void fillCertificateTab(Job& job);

// What each operation takes from the job as it stands.
device::CalibrationInputs calibrationInputs(const Job& job);
device::GsmFields gsmFields(const Job& job);
sticker::TStickerFields stickerFields(const Job& job);
certificate::CertificateInputs certificateInputs(const Job& job);

// How a message names the field of a line: the window by its label, the command line by its line number.
using FieldName = std::function<QString(int line)>;

// A control character in any of the job's 51 lines, whatever filled it (typing, a settings file, the
// workshop's kept details, the program), is refused naming the field: every line goes into the kept job
// after an accepted write, the tachograph's and the journal's texts among them. One failure, the first
// in line order; none when no line holds one.
device::CheckFailures controlCharacterChecks(const Job& job, const FieldName& fieldName);

// Every check a write passes before any port is opened, in order: the tab's own checks
// (device::ValidateCalibrationInputs or device::ValidateGsmIntervals) and, when they pass,
// controlCharacterChecks. Both faces call these.
device::CheckFailures calibrationWriteChecks(const Job& job, const FieldName& fieldName);
device::CheckFailures gsmWriteChecks(const Job& job, const FieldName& fieldName);

// Reading the GSM settings puts them into these lines.
void setGsmFields(Job& job, const device::GsmFields& fields);

} // namespace kalibr::job
