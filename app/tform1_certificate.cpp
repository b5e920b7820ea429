// The calibration certificate button: the window hands the job as it stands to the certificate's
// operation, which fills a new document from the template in the office and leaves it open there. An
// office started in the background when the tab was shown is used here; a press during its start
// waits for it. A failed call is shown in the error box.
#include "tform1.h"

#include "operations/paperwork.h"

namespace kalibr::app {

void TForm1::akt_ButtonClick() {
    showMessages(operations::showCertificate(currentJob()));
}

} // namespace kalibr::app
