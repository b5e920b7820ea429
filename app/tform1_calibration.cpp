// The calibration write.
#include "tform1.h"

#include "app/widgets.h"
#include "device/calibration_block.h"
#include "device/session.h"

namespace kalibr::app {

void TForm1::Write_Kalibr_ButtonClick() {
    const DeviceOperation operation(*this);
    if (!operation)
        return; // another exchange is under way
    const job::Job job = currentJob();
    const device::CalibrationInputs inputs = job::calibrationInputs(job);
    // One box per failed check, in order; nothing is packed or sent after any.
    if (showCheckFailures(job::calibrationWriteChecks(job, [this](int line) { return lineFieldName(line); })))
        return;
    const device::TCalibrationBlock block = device::PackCalibrationBlock(inputs);

    // The port is closed again before the result box waits for its OK. The attempt is journalled
    // whatever came of it; a journal that cannot be written only adds its warning after the result.
    const device::ExchangeResult result = device::writeCalibration(SelectedPortIndex, block);
    finishWrite(journal::calibrationWriteRecord(block, inputs, result, lastIdentity), result);
}

} // namespace kalibr::app
