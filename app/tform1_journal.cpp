// The workshop journal's side of the window: what a record of each device operation holds, and the
// warning when it could not be kept. The window's own boxes never wait on the journal: the record is
// appended once the exchange is over, its warning shown only after the operation's result.
#include "tform1.h"

#include "core/captions.h"
#include "platform/messages.h"
#include "platform/programfolder.h"

#include <QRegularExpression>

namespace kalibr::app {

namespace {

// The time shift as the two lists show it, in the form of a UTC offset: "+3" and "30" give "+03:30".
// Anything the lists would not hold is written as it is.
QString timeShiftText(const QString& hours, const QString& minutes) {
    static const QRegularExpression hoursForm(QStringLiteral("^([+-])(\\d{1,2})$"));
    static const QRegularExpression minutesForm(QStringLiteral("^\\d{1,2}$"));
    const QRegularExpressionMatch h = hoursForm.match(hours);
    if (!h.hasMatch() || !minutesForm.match(minutes).hasMatch())
        return hours + u':' + minutes;
    return h.captured(1) + h.captured(2).rightJustified(2, u'0') + u':' + minutes.rightJustified(2, u'0');
}

journal::CalibrationValues calibrationValues(const device::CalibrationInputs& in) {
    journal::CalibrationValues v;
    v.vin = in.vin;
    v.vrn = in.vrn;
    // The list entry names the country; its padding only lines the entries up in the list.
    v.country = TForm1::countryItems().value(in.countryIndex).simplified();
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

journal::GsmValues gsmValues(const device::GsmFields& fields) {
    return {fields.serverAddress, fields.serverPort, fields.connectionString, fields.transferInterval,
            fields.storageInterval};
}

// Where the operation went: its port as the list names it and the device behind it, with the identity the
// window last read.
journal::DeviceContext deviceContext(int portIndex, const QString& devicePath,
                                     const QString& tachographNumber, const QString& skziBlockNumber) {
    return {device::portListEntry(portIndex), devicePath, tachographNumber, skziBlockNumber};
}

} // namespace

journal::AppendResult TForm1::keepCalibrationRecord(const device::CalibrationInputs& inputs,
                                                    const device::ExchangeResult& result) {
    const auto where = deviceContext(result.port.portIndex, result.port.devicePath, lastTachographNumber,
                                     lastSkziBlockNumber);
    return journal::appendRecord(platform::programFolder(),
                                 journal::calibrationWriteRecord(where, calibrationValues(inputs),
                                                                 writeReportTexts(result).join(u'\n')));
}

journal::AppendResult TForm1::keepGsmRecord(const device::GsmFields& fields,
                                            const device::ExchangeResult& result) {
    const auto where = deviceContext(result.port.portIndex, result.port.devicePath, lastTachographNumber,
                                     lastSkziBlockNumber);
    return journal::appendRecord(
        platform::programFolder(),
        journal::gsmWriteRecord(where, gsmValues(fields), writeReportTexts(result).join(u'\n')));
}

journal::AppendResult TForm1::keepSearchRecord(const device::SearchResult& result) {
    const int found = result.foundIndex.value_or(0);
    QString devicePath;
    for (const device::ExchangeResult& probe : result.probes)
        if (probe.port.portIndex == found)
            devicePath = probe.port.devicePath;
    const auto where = deviceContext(found, devicePath, lastTachographNumber, lastSkziBlockNumber);
    return journal::appendRecord(platform::programFolder(),
                                 journal::searchRecord(where, where.port, device::deviceFoundText()));
}

void TForm1::reportJournalFailure(const journal::AppendResult& kept) {
    if (!kept)
        platform::showMessage(this, kept.warningText(), core::attentionCaption(),
                              platform::MessageIcon::Warning);
}

} // namespace kalibr::app
