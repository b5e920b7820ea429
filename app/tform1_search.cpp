// Device search and the tachograph's identity.
#include "tform1.h"

namespace kalibr {

void TForm1::Search_ButtonClick() {}
void TForm1::sComboBox_portChange() {}

} // namespace kalibr
