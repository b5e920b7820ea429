// The program as app/main.cpp starts it, with the "Акт калибровки" tab shown as soon as the window
// is: the office starts ahead then, as when a technician opens the tab. The program's end tests
// send it signals.
#include "app/application.h"
#include "app/tform1.h"
#include "platform/brokenpipe.h"

#include <QTabWidget>

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    return kalibr::app::runApplication(
        argc, argv, [](kalibr::app::TForm1& form) { form.sPageControl1->setCurrentIndex(3); });
}
