// TEMPORARY ADAPTER: see jobadapter.h.
#include "jobadapter.h"

#include "core/strtoint.h"

namespace kalibr::cli::adapter {

namespace {

// QStringList::value returns an empty string for an index past the end, so a short settings file
// gives empty fields instead of a failure.
QString at(const QStringList& values, int line) {
    return values.value(line);
}

} // namespace

device::CalibrationInputs calibrationInputs(const QStringList& v) {
    device::CalibrationInputs in;
    in.vin = at(v, 0);
    in.vrn = at(v, 1);
    // A value that does not parse, or falls outside 0 to 55, is stored as -1.
    const int country = core::tryStrToInt(at(v, 2)).value_or(-1);
    in.countryIndex = country >= 0 && country < 56 ? country : -1;
    in.w = at(v, 3);
    in.l = at(v, 4);
    in.typeSize = at(v, 5);
    in.speed = at(v, 6);
    in.odometer = at(v, 7);
    in.nextCalibration = at(v, 8);
    in.timeShiftHours = at(v, 9);
    in.timeShiftMinutes = at(v, 10);
    in.workshopNumber = at(v, 17);
    return in;
}

device::GsmFields gsmFields(const QStringList& v) {
    // The braces fill GsmFields in the order of its members, so the lines are taken in the order
    // 13, 14, 12, 15, 16.
    return {at(v, 13), at(v, 14), at(v, 12), at(v, 15), at(v, 16)};
}

sticker::TStickerFields stickerFields(const QStringList& v, const QDate& today) {
    auto u = [&](int line) { return at(v, line).toStdU16String(); };
    sticker::TStickerFields f;
    f.Stamp = u(17);
    // The sticker's date is the given day in dd.MM.yyyy form, not a line of the file; the other
    // fields are turned into UTF-16 strings by u.
    f.Date = today.toString(QStringLiteral("dd.MM.yyyy")).toStdU16String();
    f.Tach = u(26);
    f.Skzi = u(27);
    f.VIN = u(0);
    f.VRN = u(1);
    f.W = u(3);
    f.K = u(3);
    f.L = u(4);
    f.Tyresize = u(31);
    f.Company = u(18);
    f.Adress1 = u(19);
    f.Adress2 = u(20);
    f.Adress3 = u(21);
    f.Phone = u(22);
    return f;
}

certificate::CertificateInputs certificateInputs(const QStringList& v) {
    certificate::CertificateInputs in;
    in.company = at(v, 18);
    in.owner = at(v, 34);
    in.ownerAddress = at(v, 35);
    in.vrn = at(v, 1);
    in.vin = at(v, 0);
    in.vehicleYear = at(v, 33);
    in.odometer = at(v, 7);
    in.vehicleModel = at(v, 32);
    in.tachographNumber = at(v, 26);
    in.skziNumber = at(v, 27);
    in.temperature = at(v, 41);
    in.pressure = at(v, 43);
    in.tread = at(v, 44);
    in.tyreSize = at(v, 5);
    in.tyreCircumference = at(v, 4);
    in.w = at(v, 3);
    in.k = at(v, 3);
    const QString sensor = at(v, 49), tachograph = at(v, 50);
    // An empty or unparsable count adds 0: lines "3" and "2" give a total of "5", while "x" and
    // "2" give "2". The separate counts are kept as written.
    const long long total = (sensor.isEmpty() ? 0 : core::tryStrToInt(sensor).value_or(0)) +
                            (tachograph.isEmpty() ? 0 : core::tryStrToInt(tachograph).value_or(0));
    in.sealsTotal = QString::number(total);
    in.sealsSensor = sensor;
    in.sealsTachograph = tachograph;
    in.sealsCode = at(v, 48);
    return in;
}

} // namespace kalibr::cli::adapter
