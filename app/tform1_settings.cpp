// The settings file: a whole job in 51 lines.
#include "tform1.h"

namespace kalibr {

void TForm1::Open_File_ButtonClick() {}
void TForm1::Save_File_ButtonClick() {}

} // namespace kalibr
