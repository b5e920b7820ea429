// GSM settings: read, write, defaults and operator presets.
#include "tform1.h"

namespace kalibr {

void TForm1::Read_GSM_ButtonClick() {}
void TForm1::Write_GSM_ButtonClick() {}
void TForm1::Default_ButtonClick() {}
void TForm1::sComboBox3Change() {}

} // namespace kalibr
