/*
 * Turns what the device layer packed, sent and got back into journal records. The numeric columns
 * are read back from the calibration and GSM block bytes, so they show what was sent. The VIN,
 * VRN, tyre size, workshop number and date come from the inputs, cut to their field widths.
 * deviceContext joins the port's list entry, its device path and the last identity read. The three
 * record builders hand these values, with the texts the technician saw, to record.cpp's builders
 * of the same names, which stamp the time, id, station and user.
 */
#include "operations.h"

#include "core/textcodec.h"
#include "device/countries.h"

#include <cstddef>
#include <cstdint>

namespace kalibr::journal {

namespace {

// Little-endian, low byte first: bytes 0x34, 0x12 read as 0x1234.
std::uint32_t u16At(const std::uint8_t* bytes, std::size_t offset) {
    return bytes[offset] | (std::uint32_t{bytes[offset + 1]} << 8);
}

std::uint32_t u32At(const std::uint8_t* bytes, std::size_t offset) {
    // Two 16-bit halves, the low half first.
    return u16At(bytes, offset) | (u16At(bytes, offset + 2) << 16);
}

// A text field of the GSM block: its bytes up to the first 0x00 padding.
QString gsmText(const device::TGsmBlock& block, std::size_t offset, std::size_t width) {
    // Stops at the field's width when no 0x00 comes, so a field filled to its width has no
    // terminator and is read whole; the bytes are taken as CP1251.
    std::size_t length = 0;
    while (length < width && block[offset + length] != 0)
        ++length;
    return core::fromCp1251(block.data() + offset, length);
}

// The list's entry of a country code, its padding collapsed: "RUS Росс.федерац.".
QString countryOfCode(std::uint8_t code) {
    for (const device::Country& country : device::kCountries) {
        if (country.code == code)
            return QString::fromUtf16(country.item.data(), static_cast<qsizetype>(country.item.size()))
                .simplified();
    }
    // A code the list lacks shows as two upper-case hex digits: 10 gives "0x0A".
    return QStringLiteral("0x%1").arg(QString::number(code, 16).toUpper().rightJustified(2, u'0'));
}

QString twoDigits(int value) {
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

IdentitySeen identitySeen(const device::TDeviceIdentity& identity) {
    return {identity.tachographNumber, device::skziNumberText(identity)};
}

QStringList identityReportTexts(const device::IdentityResult& identityRead) {
    if (identityRead.stopped)
        return {}; // never asked: a stop came first
    // Checked before the identity, because a port that did not open never read one and shows its
    // own open error instead.
    if (!identityRead.port.opened())
        return {device::portOpenErrorMessage(identityRead.port)};
    if (!identityRead.identity)
        return {device::identityUnreadText()};
    return {};
}

CalibrationValues calibrationValues(const device::CalibrationInputs& in,
                                    const device::TCalibrationBlock& block) {
    namespace o = device::calibration_offset;
    const std::uint8_t* b = block.data();
    CalibrationValues v;
    v.vin = in.vin.left(o::VinSize);
    v.vrn = in.vrn.left(o::VrnSize);
    v.country = countryOfCode(b[o::RegistrationNation]);
    v.w = QString::number(u16At(b, o::WConstant));
    v.k = QString::number(u16At(b, o::KConstant));
    v.l = QString::number(u16At(b, o::LCircumference));
    v.tyreSize = in.typeSize.left(o::TyreSizeSize);
    v.speed = QString::number(b[o::AuthorisedSpeed]);
    // Tenths of a kilometre, written as the odometer's edit shows them: "0012345,6".
    const std::uint32_t tenths = u32At(b, o::OdometerTenths);
    // The whole kilometres are padded to seven digits and the tenth follows a comma: 123456 tenths
    // give "0012345,6".
    v.odometer = QString::number(tenths / 10).rightJustified(7, u'0') + u',' + QString::number(tenths % 10);
    // The block's time is the first second after the date, local time; the day, month and year it was
    // made from name the date without a round trip through the time zone.
    v.nextCalibration = twoDigits(device::DatePart(in.nextCalibration, device::DatePartKind::Day)) + u'.' +
                        twoDigits(device::DatePart(in.nextCalibration, device::DatePartKind::Month)) + u'.' +
                        QString::number(device::DatePart(in.nextCalibration, device::DatePartKind::Year))
                            .rightJustified(4, u'0');
    const std::uint8_t hours = b[o::TimeShiftHours];
    // The hours byte's top bit is the sign and its low seven bits the hours: 0x83 with 30 minutes
    // gives "-03:30".
    v.timeShift = QString((hours & 0x80) ? u'-' : u'+') + twoDigits(hours & 0x7F) + u':' +
                  twoDigits(b[o::TimeShiftMinutes]);
    v.workshopNumber = in.workshopNumber.left(o::WorkshopNumberSize);
    v.skziListNumber = QString::number(b[o::SkziListNumber]);
    return v;
}

GsmValues gsmValues(const device::TGsmBlock& block) {
    namespace o = device::gsm_offset;
    GsmValues v;
    v.ip = gsmText(block, o::ServerAddress, o::ServerAddressSize);
    v.port = gsmText(block, o::ServerPort, o::ServerPortSize);
    v.connectionString = gsmText(block, o::ConnectionString, o::ConnectionStringSize);
    // The block holds the transfer interval in units of 10 s and the storage interval in units of
    // 5 s; multiplying restores seconds, so 4 units give "40".
    v.transferInterval = QString::number(block[o::TransferInterval] * 10);
    v.storageInterval = QString::number(block[o::StorageInterval] * 5);
    return v;
}

DeviceContext deviceContext(const device::PortStatus& port, const IdentitySeen& identity) {
    return {device::portListEntry(port.portIndex), port.devicePath, identity.tachographNumber,
            identity.skziBlockNumber};
}

Record calibrationWriteRecord(const device::TCalibrationBlock& block, const device::CalibrationInputs& inputs,
                              const device::ExchangeResult& result, const IdentitySeen& identity) {
    return calibrationWriteRecord(deviceContext(result.port, identity), calibrationValues(inputs, block),
                                  device::writeReportTexts(result).join(u'\n'));
}

Record gsmWriteRecord(const device::TGsmBlock& block, const device::ExchangeResult& result,
                      const IdentitySeen& identity) {
    return gsmWriteRecord(deviceContext(result.port, identity), gsmValues(block),
                          device::writeReportTexts(result).join(u'\n'));
}

Record searchRecord(const device::SearchResult& search, const device::IdentityResult& identityRead,
                    const IdentitySeen& identity) {
    device::PortStatus found;
    // A search without a found index falls back to port 0. When several probes used the found
    // port, the last one's device path is kept.
    found.portIndex = search.foundIndex.value_or(0);
    for (const device::ExchangeResult& probe : search.probes)
        if (probe.port.portIndex == found.portIndex)
            found.devicePath = probe.port.devicePath;
    const DeviceContext where = deviceContext(found, identity);
    QStringList shown{device::deviceFoundText()};
    shown << identityReportTexts(identityRead);
    // The found port's list entry fills both the port column and the found-port column.
    return searchRecord(where, where.port, shown.join(u'\n'));
}

} // namespace kalibr::journal
