#include "application.h"

#include "errorbox.h"
#include "office/wordserverplugin.h"
#include "platform/fonts.h"
#include "platform/logfile.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "skin.h"
#include "tform1.h"

#include <QApplication>
#include <QDebug>

namespace kalibr::app {

void setUpApplication(QApplication& app) {
    // The title is the caption of the plain message boxes and of the error box. It is kept as the
    // application name only: a display name would be appended to the window's caption.
    QApplication::setApplicationName(platform::applicationTitle());
    platform::installFonts();
    // The window's default font, Tahoma of 11 pixels. It is the application's font because a style
    // sheet stops a parent's font from reaching its children.
    QFont font(platform::uiFontFamily());
    font.setPixelSize(11);
    QApplication::setFont(font);
    app.setStyleSheet(skinStyleSheet());
}

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    // --log FILE: the serial port's and the device exchanges' diagnostics, for a workshop to send in.
    if (const auto logFile = platform::logFileArgument(QApplication::arguments())) {
        QString error;
        if (!platform::startLogFile(*logFile, &error))
            qWarning().noquote() << "--log" << *logFile << ":" << error;
    }
    runShowingErrors(nullptr, [&app] {
        setUpApplication(app);
        platform::prepareProgramFolder();
        TForm1 form;
        form.show();
        form.restoreWorkshopDetails();
        app.exec();
        form.keepWorkshopDetails(false);
        // The word processor of the certificate is loaded when its tab is shown; its office ends
        // here unless it shows the technician's documents.
        office::releaseWordServerPlugin();
    });
    return 0;
}

} // namespace kalibr::app
