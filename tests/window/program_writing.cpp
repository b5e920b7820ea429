// The program as app/main.cpp starts it, in the program folder its first argument names, with a sound
// job in the window and "Записать данные" pressed on COM<second argument> as soon as the window is
// shown. The program's end tests send it signals while the write runs.
#include "app/application.h"
#include "app/tform1.h"
#include "platform/brokenpipe.h"
#include "platform/programfolder.h"
#include "support/testsupport.h"

#include <QPushButton>

#include <cstdlib>

int main(int argc, char** argv) {
    using namespace kalibr;
    platform::ignoreBrokenPipe();
    if (argc < 3)
        return 2;
    platform::setProgramFolderOverride(QString::fromLocal8Bit(argv[1]));
    const int com = std::atoi(argv[2]);
    return app::runApplication(argc, argv, [com](app::TForm1& form) {
        test::fillCalibrationTab(form);
        form.SelectedPortIndex = com - 1;
        form.Write_Kalibr_Button->click();
    });
}
