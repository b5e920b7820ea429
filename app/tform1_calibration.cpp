// The calibration write.
#include "tform1.h"

#include "operations/deviceoperations.h"

namespace kalibr::app {

void TForm1::Write_Kalibr_ButtonClick() {
    operations::WriteOptions options;
    options.target = deviceTarget();
    options.fieldName = lineFieldNames();
    // The job as the controls hold it now: the block, its record and the kept job are made from it.
    runOperation(
        [job = currentJob(), options](const platform::StopToken& stop) {
            return operations::writeCalibration(job, options, stop);
        },
        [this](const operations::Outcome& outcome) {
            if (outcome.status != operations::Status::Refused)
                keepWorkshopDetails();
        });
}

} // namespace kalibr::app
