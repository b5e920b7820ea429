/*
 * Turns the device layer's inputs and exchange results into journal records and appends one record
 * for each operation. Each keep function builds a DeviceContext from the exchange's port index and
 * device path and the identity last read. It builds the operation's record from that context and
 * its values, then returns appendRecord's result unchanged.
 */
#include "devicerecords.h"

#include "device/countries.h"

#include <QRegularExpression>

namespace kalibr::journal {

// A signed hour of one or two digits and minutes of one or two digits are padded to two: "-10" and
// "5" give "-10:05". An unsigned "3" does not match and gives "3:30".
QString timeShiftText(const QString& hours, const QString& minutes) {
    static const QRegularExpression hoursForm(QStringLiteral("^([+-])(\\d{1,2})$"));
    static const QRegularExpression minutesForm(QStringLiteral("^\\d{1,2}$"));
    const QRegularExpressionMatch h = hoursForm.match(hours);
    if (!h.hasMatch() || !minutesForm.match(minutes).hasMatch())
        return hours + u':' + minutes;
    return h.captured(1) + h.captured(2).rightJustified(2, u'0') + u':' + minutes.rightJustified(2, u'0');
}

CalibrationValues calibrationValues(const device::CalibrationInputs& in) {
    CalibrationValues v;
    v.vin = in.vin;
    v.vrn = in.vrn;
    // The list entry names the country; its padding only lines the entries up in the list.
    if (in.countryIndex >= 0 && static_cast<std::size_t>(in.countryIndex) < device::kCountries.size()) {
        const auto& item = device::kCountries[static_cast<std::size_t>(in.countryIndex)].item;
        // simplified() trims the padding at both ends and folds inner runs of spaces into one.
        v.country = QString::fromUtf16(item.data(), static_cast<qsizetype>(item.size())).simplified();
    }
    v.w = in.w;
    v.k = in.w; // the constant K is sent as W
    v.l = in.l;
    v.tyreSize = in.typeSize;
    v.speed = in.speed;
    v.odometer = in.odometer;
    v.nextCalibration = in.nextCalibration;
    v.timeShift = timeShiftText(in.timeShiftHours, in.timeShiftMinutes);
    v.workshopNumber = in.workshopNumber;
    v.skziListNumber = in.skziListNumber;
    return v;
}

GsmValues gsmValues(const device::GsmFields& fields) {
    return {fields.serverAddress, fields.serverPort, fields.connectionString, fields.transferInterval,
            fields.storageInterval};
}

DeviceContext deviceContext(int portIndex, const QString& devicePath, const KnownIdentity& identity) {
    return {device::portListEntry(portIndex), devicePath, identity.tachographNumber,
            identity.skziBlockNumber};
}

AppendResult keepCalibrationWrite(const QString& folder, const device::CalibrationInputs& inputs,
                                  const device::ExchangeResult& result, const KnownIdentity& identity) {
    const auto where = deviceContext(result.port.portIndex, result.port.devicePath, identity);
    return appendRecord(folder, calibrationWriteRecord(where, calibrationValues(inputs),
                                                       device::writeReportTexts(result).join(u'\n')));
}

AppendResult keepGsmWrite(const QString& folder, const device::GsmFields& fields,
                          const device::ExchangeResult& result, const KnownIdentity& identity) {
    const auto where = deviceContext(result.port.portIndex, result.port.devicePath, identity);
    return appendRecord(
        folder, gsmWriteRecord(where, gsmValues(fields), device::writeReportTexts(result).join(u'\n')));
}

AppendResult keepSearch(const QString& folder, const device::SearchResult& result,
                        const KnownIdentity& identity) {
    // With no found index, the search is recorded against port index 0.
    const int found = result.foundIndex.value_or(0);
    QString devicePath;
    // When several probes used the found port, the last one's path is kept; when none did, the
    // path stays empty.
    for (const device::ExchangeResult& probe : result.probes)
        if (probe.port.portIndex == found)
            devicePath = probe.port.devicePath;
    const auto where = deviceContext(found, devicePath, identity);
    // The port name goes in twice: inside the context and as the record's own field.
    return appendRecord(folder, searchRecord(where, where.port, device::deviceFoundText()));
}

} // namespace kalibr::journal
