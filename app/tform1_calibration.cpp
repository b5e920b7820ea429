// The calibration write.
#include "tform1.h"

#include "app/widgets.h"
#include "device/calibration_block.h"
#include "device/session.h"

#include <QComboBox>
#include <QLineEdit>

namespace kalibr::app {

namespace {

// The "Настройка" tab as it stands at the moment of the click.
device::CalibrationInputs calibrationInputs(const TForm1& form) {
    device::CalibrationInputs in;
    in.vin = form.sEdit_VIN->text();
    in.vrn = form.sEdit_VRN->text();
    in.countryIndex = form.sComboBox_country->currentIndex();
    in.w = form.sEdit_W->text();
    in.l = form.sEdit_L->text();
    in.typeSize = form.sEdit_typeSize->text();
    in.speed = form.sEdit_speed->text();
    in.odometer = form.MaskEdit_odometer->maskedText();
    in.nextCalibration = form.sDateEdit2->maskedText();
    in.timeShiftHours = form.sComboBox1->currentText();
    in.timeShiftMinutes = form.sComboBox2->currentText();
    in.workshopNumber = form.sEdit_master_N->text();
    in.skziListNumber = form.sEdit_skzi_fbu_num->text();
    return in;
}

} // namespace

void TForm1::Write_Kalibr_ButtonClick() {
    const DeviceOperation operation(*this);
    if (!operation)
        return; // another exchange is under way
    const device::CalibrationInputs inputs = calibrationInputs(*this);
    // One box per failed check, in order; nothing is packed or sent after any.
    if (showCheckFailures(device::ValidateCalibrationInputs(inputs)))
        return;
    const device::TCalibrationBlock block = device::PackCalibrationBlock(inputs);

    // The port is closed again before the result box waits for its OK. The attempt is journalled
    // whatever came of it; a journal that cannot be written only adds its warning after the result.
    const device::ExchangeResult result = device::writeCalibration(SelectedPortIndex, block);
    const journal::AppendResult kept =
        keepRecord(journal::calibrationWriteRecord(block, inputs, result, lastIdentity));
    ReportWriteResult(result);
    reportJournalFailure(kept);
}

} // namespace kalibr::app
