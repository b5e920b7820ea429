// The calibration certificate.
#include "tform1.h"

namespace kalibr {

void TForm1::akt_ButtonClick() {}

} // namespace kalibr
