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

namespace kalibr::job {

// The settings file's lines by what they hold, in the file's order.
enum Line : int {
    Vin,                   // sEdit_VIN
    Vrn,                   // sEdit_VRN
    CountryIndex,          // sComboBox_country, selected index, -1 for none
    W,                     // sEdit_W
    L,                     // sEdit_L
    TyreSize,              // sEdit_typeSize
    Speed,                 // sEdit_speed
    Odometer,              // MaskEdit_odometer, masked text
    NextCalibration,       // sDateEdit2, masked text
    TimeShiftHours,        // sComboBox1, selected item
    TimeShiftMinutes,      // sComboBox2, selected item
    OperatorIndex,         // sComboBox3, selected index, -1 for none
    ConnectionString,      // Edit_operator
    ServerAddress,         // Edit_IP
    ServerPort,            // Edit_port
    TransferInterval,      // Edit_int_send
    StorageInterval,       // Edit_int_save
    WorkshopNumber,        // sEdit_master_N (and the sticker's stamp when a file is opened)
    Company,               // Edit_company
    Address1,              // Edit_adress1
    Address2,              // Edit_adress2
    Address3,              // Edit_adress3
    Phone,                 // Edit_phone
    StickerDate,           // Date_Edit2
    StickerVin,            // Edit_VIN2
    StickerVrn,            // Edit_VRN2
    StickerTachograph,     // Edit_Tach2
    StickerSkzi,           // Edit_skzi2
    StickerW,              // Edit_w2
    StickerK,              // Edit_k2
    StickerL,              // Edit_l2
    StickerTyreSize,       // Edit_tyresize2
    VehicleModel,          // Edit_model
    VehicleYear,           // Edit_year
    Owner,                 // Edit_vlad
    OwnerAddress,          // Edit_vlad_adress
    CertificateVin,        // Edit_VIN3
    CertificateVrn,        // Edit_VRN3
    CertificateOdometer,   // Edit_odometer3
    CertificateTachograph, // Edit_Tach3
    CertificateSkzi,       // Edit_skzi3
    Temperature,           // Edit_temp
    CertificateTyreSize,   // Edit_tyresize3
    Pressure,              // Edit_davlenie
    Tread,                 // Edit_h
    CertificateW,          // Edit_W3
    CertificateK,          // Edit_K3
    CertificateL,          // Edit_L3
    SealCode,              // Edit_plomba_kod
    SealsSensor,           // Edit_plomba_datchik
    SealsTachograph,       // Edit_plomba_tach
};
static_assert(SealsTachograph + 1 == settings::kLineCount, "one name for each line of the file");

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

// Reading the GSM settings puts them into these lines.
void setGsmFields(Job& job, const device::GsmFields& fields);

} // namespace kalibr::job
