#pragma once
// TEMPORARY ADAPTER, private to the command line: the inputs of each command derived from the 51 values
// of a settings file, as the window holds them after "Открыть" and showing the command's tab. It stands
// in for the job model until that lands below the two faces; then these functions go and the commands
// call the job model's instead.

#include "certificate/certificate.h"
#include "device/calibration_block.h"
#include "device/gsm_block.h"
#include "sticker/stickerlayout.h"

#include <QDate>
#include <QStringList>

namespace kalibr::cli::adapter {

// The lines of the GSM settings, in the order of GsmFields.
inline constexpr int kGsmLines[] = {13, 14, 12, 15, 16};

device::CalibrationInputs calibrationInputs(const QStringList& values);
device::GsmFields gsmFields(const QStringList& values);
sticker::TStickerFields stickerFields(const QStringList& values, const QDate& today);
certificate::CertificateInputs certificateInputs(const QStringList& values);

} // namespace kalibr::cli::adapter
