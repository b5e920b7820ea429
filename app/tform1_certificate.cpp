// The calibration certificate button: the window collects the texts of its certificate tab and
// hands them to the certificate, which fills a new document from the template through the
// automation layer. The handler tests nothing and catches nothing: a failed call reaches the
// application's error box. An office started in the background when the tab was shown is used
// here; a press during its start waits for it.
#include "tform1.h"

#include "certificate/certificate.h"
#include "office/wordserverplugin.h"
#include "platform/programfolder.h"

namespace kalibr::app {

void TForm1::akt_ButtonClick() {
    const certificate::CertificateInputs inputs = job::certificateInputs(currentJob());
    // Where the tab's warm-up could not load it (or the handler runs without the tab shown).
    office::ensureWordServer();
    certificate::fillCertificate(inputs, platform::programFolder());
}

} // namespace kalibr::app
