// The workshop sticker: preview, save and print.
#include "tform1.h"

namespace kalibr {

void TForm1::Prosmotr_ButtonClick() {}
void TForm1::Print_ButtonClick() {}
void TForm1::Button1Click() {}

} // namespace kalibr
