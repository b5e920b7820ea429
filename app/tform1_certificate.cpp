// The calibration certificate button: the window collects the texts of its certificate tab and
// hands them to the certificate, which fills a new document from the template through the
// automation layer. The handler tests nothing and catches nothing: a failed call reaches the
// application's error box. An office started in the background when the tab was shown is used
// here; a press during its start waits for it.
#include "tform1.h"

#include "certificate/certificate.h"
#include "office/wordserverplugin.h"
#include "platform/programfolder.h"

#include <QLineEdit>

namespace kalibr::app {

void TForm1::akt_ButtonClick() {
    certificate::CertificateInputs inputs;
    inputs.company = Edit_company->text();
    inputs.owner = Edit_vlad->text();
    inputs.ownerAddress = Edit_vlad_adress->text();
    inputs.vrn = Edit_VRN3->text();
    inputs.vin = Edit_VIN3->text();
    inputs.vehicleYear = Edit_year->text();
    inputs.odometer = Edit_odometer3->text();
    inputs.vehicleModel = Edit_model->text();
    inputs.tachographNumber = Edit_Tach3->text();
    inputs.skziNumber = Edit_skzi3->text();
    inputs.temperature = Edit_temp->text();
    inputs.pressure = Edit_davlenie->text();
    inputs.tread = Edit_h->text();
    inputs.tyreSize = Edit_tyresize3->text();
    inputs.tyreCircumference = Edit_L3->text();
    inputs.w = Edit_W3->text();
    inputs.k = Edit_K3->text();
    inputs.sealsTotal = Edit_plomba_vsego->text();
    inputs.sealsSensor = Edit_plomba_datchik->text();
    inputs.sealsTachograph = Edit_plomba_tach->text();
    inputs.sealsCode = Edit_plomba_kod->text();
    // Where the tab's warm-up could not load it (or the handler runs without the tab shown).
    office::ensureWordServer();
    certificate::fillCertificate(inputs, platform::programFolder());
}

} // namespace kalibr::app
