// The calibration write.
#include "tform1.h"

namespace kalibr {

void TForm1::Write_Kalibr_ButtonClick() {}

} // namespace kalibr
