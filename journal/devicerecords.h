#pragma once
// The journal's records of the device operations, built from what the operation sent and what came
// of it, and appended to journal.csv in the program's folder. Both faces of the program, the window
// and the command line, keep their records through these, so a record means the same from either.

#include "device/calibration_block.h"
#include "device/gsm_block.h"
#include "device/search.h"
#include "device/session.h"
#include "journal/journalfile.h"

namespace kalibr::journal {

// The identity last read from the tachograph, as its labels show it; empty before any read.
struct KnownIdentity {
    QString tachographNumber; // device::tachographNumberText
    QString skziBlockNumber;  // device::skziNumberText
};

// The time shift as the two lists show it, in the form of a UTC offset: "+3" and "30" give "+03:30".
// Anything the lists would not hold is written as it is.
QString timeShiftText(const QString& hours, const QString& minutes);

// The calibration presets and GSM settings as a record holds them.
CalibrationValues calibrationValues(const device::CalibrationInputs& inputs);
GsmValues gsmValues(const device::GsmFields& fields);

// Where the operation went: its port as the port list names it and the device behind it, with the
// identity last read.
DeviceContext deviceContext(int portIndex, const QString& devicePath, const KnownIdentity& identity);

// One record of the operation, appended to journal.csv in folder. The result is the text of the
// reports the technician is shown for it (device::writeReportTexts, one a line).
AppendResult keepCalibrationWrite(const QString& folder, const device::CalibrationInputs& inputs,
                                  const device::ExchangeResult& result, const KnownIdentity& identity);
AppendResult keepGsmWrite(const QString& folder, const device::GsmFields& fields,
                          const device::ExchangeResult& result, const KnownIdentity& identity);
// A search that found the tachograph, with the identity read right after it.
AppendResult keepSearch(const QString& folder, const device::SearchResult& result,
                        const KnownIdentity& identity);

} // namespace kalibr::journal
