/*
 * Holds the window's drop-down item lists and edit masks, each built once on first use as a
 * function-local static, and uses them to start a job, to open a checked file's 51 values over
 * one, and to fit those values to the lists and masks. It also copies values between the settings,
 * sticker and certificate tabs and assembles each operation's inputs from the job's lines. The
 * write checks run a tab's own checks first and check for control characters only when those pass.
 */
#include "job.h"

#include "core/captions.h"
#include "core/errors.h"
#include "core/fieldtext.h"
#include "core/strtoint.h"
#include "device/countries.h"

#include <stdexcept>

namespace kalibr::job {

namespace {

// Index lines select an item only when the number names one.
QString fittedIndex(const QString& value, qsizetype itemCount) {
    // The text must convert whole and fall inside the list: with itemCount 5, "3" stays "3", while
    // "7", "-2" and "x" all become "-1", the no-selection index.
    const std::optional<int> index = core::tryStrToInt(value);
    return QString::number(index && *index >= 0 && *index < itemCount ? *index : -1);
}

// Item lines select the first item equal to the text, with case; no such item selects none.
QString fittedItem(const QString& value, const QStringList& items) {
    // QStringList::contains compares with case by default, so "+3" is kept but "+03" or " +3"
    // opens as no selection.
    return items.contains(value) ? value : QString();
}

} // namespace

const QStringList& countryItems() {
    static const QStringList items = [] {
        QStringList list;
        for (const device::Country& country : device::kCountries)
            list << QString::fromUtf16(country.item.data(), static_cast<qsizetype>(country.item.size()));
        return list;
    }();
    return items;
}

const QStringList& hourItems() {
    static const QStringList items = [] {
        QStringList list;
        // The negative hours run from "-23" down to "-0" and skip "-11", giving 23 items; the 24
        // positives "+0".."+23" follow, so index 23 (kDefaultHourIndex) is "+0" and a file holding
        // "-11" opens with no hour selected.
        for (int h = 23; h >= 0; --h) {
            if (h != 11)
                list << QStringLiteral("-%1").arg(h);
        }
        for (int h = 0; h <= 23; ++h)
            list << QStringLiteral("+%1").arg(h);
        return list;
    }();
    return items;
}

const QStringList& minuteItems() {
    static const QStringList items = [] {
        // Only the first item is padded: "00", then "1".."59", 60 items in all, so a saved "01"
        // matches none and opens empty.
        QStringList list{QStringLiteral("00")};
        for (int m = 1; m <= 59; ++m)
            list << QString::number(m);
        return list;
    }();
    return items;
}

const QStringList& operatorItems() {
    static const QStringList items = {QStringLiteral("МТС"), QStringLiteral("МЕГАФОН"),
                                      QStringLiteral("БИЛАЙН"), QStringLiteral("ТЕЛЕ2"),
                                      QStringLiteral("Другой...")};
    return items;
}

const core::InputMask& odometerMask() {
    // Seven digits, a literal comma, one digit; an empty position shows '_'.
    static const core::InputMask mask{QStringLiteral("9999999,9"), u'_'};
    return mask;
}

const core::InputMask& dateMask() {
    static const core::InputMask mask{QStringLiteral("00.00.0000"), u' '};
    return mask;
}

QStringList Job::values() const {
    return QStringList(lines.begin(), lines.end());
}

Job startingJob(const QDate& today) {
    Job job;
    // The country line holds an index, but the hour and minute lines hold the item texts
    // themselves, so the defaults are looked up here rather than stored as numbers.
    job[CountryIndex] = QString::number(kDefaultCountryIndex);
    job[TimeShiftHours] = hourItems().at(kDefaultHourIndex);
    job[TimeShiftMinutes] = minuteItems().at(kDefaultMinuteIndex);
    job[OperatorIndex] = QStringLiteral("-1");
    job[Odometer] = core::maskedValueAfterSet(odometerMask(), QString());
    job[NextCalibration] = core::maskedValueAfterSet(
        dateMask(), today.addDays(365 + 365 + 366).toString(QStringLiteral("dd.MM.yyyy")));
    return job;
}

void openValues(Job& job, const QStringList& values) {
    // The check comes before any line is touched, so a wrong count throws and leaves the job
    // exactly as it was.
    if (values.size() != settings::kLineCount)
        throw std::invalid_argument("job::openValues needs the 51 values of a checked file");
    for (int line = 0; line < settings::kLineCount; ++line) {
        QString& held = job.lines[static_cast<std::size_t>(line)];
        // Comparing before assigning means reopening the same counts leaves a hand-edited total
        // alone. The total reads both counts as they stand at that moment, so one that is reached
        // later still holds its old value until its own line is copied.
        const bool changed = held != values[line];
        held = values[line];
        // Each seal count that changes recomputes the total; one that is no number leaves it.
        if (changed && (line == SealsSensor || line == SealsTachograph)) {
            try {
                job.sealsTotal = sealTotal(job[SealsSensor], job[SealsTachograph]);
            } catch (const core::ConversionError&) {
            }
        }
    }
    // Fitting runs only after all 51 lines are copied, so it replaces the raw texts; the seal
    // totals above were computed from the raw counts.
    job[CountryIndex] = fittedIndex(job[CountryIndex], countryItems().size());
    job[OperatorIndex] = fittedIndex(job[OperatorIndex], operatorItems().size());
    job[TimeShiftHours] = fittedItem(job[TimeShiftHours], hourItems());
    job[TimeShiftMinutes] = fittedItem(job[TimeShiftMinutes], minuteItems());
    job[Odometer] = core::maskedValueAfterSet(odometerMask(), job[Odometer]);
    job[NextCalibration] = core::maskedValueAfterSet(dateMask(), job[NextCalibration]);
    // The stamp takes the workshop number as the file gave it, which no fitting changes.
    job.stamp = job[WorkshopNumber];
}

Job openedJob(const QStringList& values) {
    Job job;
    openValues(job, values);
    return job;
}

QString sealTotal(const QString& sensorSeals, const QString& tachographSeals) {
    // An empty count is 0 and any other text goes through StrToInt, whose ConversionError escapes
    // to the caller; for example, "3" and "" give "3".
    const long long sensor = sensorSeals.isEmpty() ? 0 : core::StrToInt(sensorSeals);
    const long long tachograph = tachographSeals.isEmpty() ? 0 : core::StrToInt(tachographSeals);
    return QString::number(sensor + tachograph);
}

void fillStickerTab(Job& job, const QDate& today) {
    job[StickerDate] = today.toString(QStringLiteral("dd.MM.yyyy"));
    job[StickerVin] = job[Vin];
    job[StickerVrn] = job[Vrn];
    job[StickerW] = job[W];
    job[StickerK] = job[W]; // the constant K is W
    job[StickerL] = job[L];
}

void fillCertificateTab(Job& job) {
    job[CertificateVin] = job[Vin];
    job[CertificateVrn] = job[Vrn];
    job[CertificateW] = job[W];
    job[CertificateK] = job[W];
    job[CertificateL] = job[L];
    job[CertificateTyreSize] = job[TyreSize];
    job[CertificateOdometer] = job[Odometer];
    job[CertificateSkzi] = job[StickerSkzi];
    job[CertificateTachograph] = job[StickerTachograph];
}

device::CalibrationInputs calibrationInputs(const Job& job) {
    device::CalibrationInputs in;
    in.vin = job[Vin];
    in.vrn = job[Vrn];
    // A country index that is not a number is passed as -1, the same no-selection value that
    // fittedIndex produces.
    in.countryIndex = core::tryStrToInt(job[CountryIndex]).value_or(-1);
    in.w = job[W];
    in.l = job[L];
    in.typeSize = job[TyreSize];
    in.speed = job[Speed];
    in.odometer = job[Odometer];
    in.nextCalibration = job[NextCalibration];
    in.timeShiftHours = job[TimeShiftHours];
    in.timeShiftMinutes = job[TimeShiftMinutes];
    in.workshopNumber = job[WorkshopNumber];
    in.skziListNumber = job.skziListNumber;
    return in;
}

device::GsmFields gsmFields(const Job& job) {
    // The braces fill GsmFields in declaration order, the same order in which setGsmFields writes
    // the fields back.
    return {job[ServerAddress], job[ServerPort], job[ConnectionString], job[TransferInterval],
            job[StorageInterval]};
}

device::CheckFailures controlCharacterChecks(const Job& job, const FieldName& fieldName) {
    for (int line = 0; line < settings::kLineCount; ++line) {
        // The scan stops at the first line holding a control character and passes that line's
        // index to fieldName, so at most one failure is reported, in line order.
        if (const auto c = core::firstControlCharacter(job.lines[static_cast<std::size_t>(line)]))
            return {{core::controlCharacterMessage(fieldName(line), *c), core::attentionCaption()}};
    }
    return {};
}

device::CheckFailures calibrationWriteChecks(const Job& job, const FieldName& fieldName) {
    device::CheckFailures failures = device::ValidateCalibrationInputs(calibrationInputs(job));
    // A failure from the tab's own checks returns at once, so the two kinds of message never
    // appear together.
    return failures.empty() ? controlCharacterChecks(job, fieldName) : failures;
}

device::CheckFailures gsmWriteChecks(const Job& job, const FieldName& fieldName) {
    device::CheckFailures failures = device::ValidateGsmIntervals(gsmFields(job));
    return failures.empty() ? controlCharacterChecks(job, fieldName) : failures;
}

void setGsmFields(Job& job, const device::GsmFields& fields) {
    job[ServerAddress] = fields.serverAddress;
    job[ServerPort] = fields.serverPort;
    job[ConnectionString] = fields.connectionString;
    job[TransferInterval] = fields.transferInterval;
    job[StorageInterval] = fields.storageInterval;
}

sticker::TStickerFields stickerFields(const Job& job) {
    auto text = [&](Line line) { return job[line].toStdU16String(); };
    sticker::TStickerFields f;
    // The stamp comes from the job's own field and not from a line, so it shows whatever the
    // window or openValues last put there.
    f.Stamp = job.stamp.toStdU16String();
    f.Date = text(StickerDate);
    f.Tach = text(StickerTachograph);
    f.Skzi = text(StickerSkzi);
    f.VIN = text(StickerVin);
    f.VRN = text(StickerVrn);
    f.W = text(StickerW);
    f.K = text(StickerK);
    f.L = text(StickerL);
    f.Tyresize = text(StickerTyreSize);
    f.Company = text(Company);
    f.Adress1 = text(Address1);
    f.Adress2 = text(Address2);
    f.Adress3 = text(Address3);
    f.Phone = text(Phone);
    return f;
}

certificate::CertificateInputs certificateInputs(const Job& job) {
    certificate::CertificateInputs in;
    in.company = job[Company];
    in.owner = job[Owner];
    in.ownerAddress = job[OwnerAddress];
    in.vrn = job[CertificateVrn];
    in.vin = job[CertificateVin];
    in.vehicleYear = job[VehicleYear];
    in.odometer = job[CertificateOdometer];
    in.vehicleModel = job[VehicleModel];
    in.tachographNumber = job[CertificateTachograph];
    in.skziNumber = job[CertificateSkzi];
    in.temperature = job[Temperature];
    in.pressure = job[Pressure];
    in.tread = job[Tread];
    in.tyreSize = job[CertificateTyreSize];
    in.tyreCircumference = job[CertificateL];
    in.w = job[CertificateW];
    in.k = job[CertificateK];
    // The total is the field that follows the counts' changes, not a sum recomputed here, so it
    // can differ from the two counts placed beside it.
    in.sealsTotal = job.sealsTotal;
    in.sealsSensor = job[SealsSensor];
    in.sealsTachograph = job[SealsTachograph];
    in.sealsCode = job[SealCode];
    return in;
}

} // namespace kalibr::job
