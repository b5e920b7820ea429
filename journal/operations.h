#pragma once
// The journal's records of the device operations, built from what the device layer packed, sent and got
// back: which value goes into which column, the masked connection string, the result text. The window
// and a command line build the same row for the same operation; they only append it and show boxes.

#include "device/calibration_block.h"
#include "device/frames.h"
#include "device/gsm_block.h"
#include "device/search.h"
#include "device/session.h"
#include "journal/record.h"

#include <QString>
#include <QStringList>

namespace kalibr::journal {

// The identity every record carries: the one last read whole from a tachograph in this run of the
// program, empty before the first.
struct IdentitySeen {
    QString tachographNumber; // the number itself, as the tachograph reports it
    QString skziBlockNumber;  // "<head>-<tail>", as its label shows it
};

IdentitySeen identitySeen(const device::TDeviceIdentity& identity);

// The texts shown after the identity read of a search that found the tachograph: nothing when it came
// whole or was never asked for (a stop came first); otherwise the "Ошибка открытия порта" text of a port
// that did not open, or "Тахограф найден, но прочитать его данные не удалось. Повторите поиск."
QStringList identityReportTexts(const device::IdentityResult& identityRead);

// The values of the calibration columns as they were sent: the texts as far as their fields hold them;
// the country as the list names the code sent (an unselected list sends 0xFF, "WLD"); W, K, L, speed,
// odometer and SKZI list number as the numbers the block carries; the date as the day, month and year
// the block's time was made from; the time shift from its two bytes ("+03:30").
CalibrationValues calibrationValues(const device::CalibrationInputs& inputs,
                                    const device::TCalibrationBlock& block);

// The values of the GSM columns as they were sent: the texts as the block carries them, the intervals
// in seconds as the block carries them (a typed "45" goes as 4 units of 10 s: "40"). The connection
// string is not masked here; gsmWriteRecord masks it.
GsmValues gsmValues(const device::TGsmBlock& block);

// The port of the operation as the list names it, the device behind it and the identity last read.
DeviceContext deviceContext(const device::PortStatus& port, const IdentitySeen& identity);

// The whole records, stamped with the program's clock. The result cell holds the texts the technician
// was shown for the operation, one line each.
Record calibrationWriteRecord(const device::TCalibrationBlock& block, const device::CalibrationInputs& inputs,
                              const device::ExchangeResult& result, const IdentitySeen& identity);
Record gsmWriteRecord(const device::TGsmBlock& block, const device::ExchangeResult& result,
                      const IdentitySeen& identity);
// A search that found the tachograph, with its identity read after it: "Устройство обнаружено", then
// the identity read's own texts when it failed. `identity` is the one last read whole, this read's when
// it came whole.
Record searchRecord(const device::SearchResult& search, const device::IdentityResult& identityRead,
                    const IdentitySeen& identity);

} // namespace kalibr::journal
