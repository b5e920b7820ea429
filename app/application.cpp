#include "application.h"

#include "core/captions.h"
#include "errorbox.h"
#include "job/workshop.h"
#include "office/wordserverplugin.h"
#include "operations/background.h"
#include "platform/fonts.h"
#include "platform/logfile.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "platform/quitonsignals.h"
#include "platform/stop.h"
#include "skin.h"
#include "tform1.h"

#include <QApplication>
#include <QDebug>
#include <QLineEdit>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <thread>

namespace kalibr::app {

namespace {
// How long the program's end waits for the window's work off its thread to stop.
constexpr std::chrono::milliseconds kBackgroundEndLimit{1000};
} // namespace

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

QString startLogFromArguments(const QStringList& arguments) {
    // --log FILE: the serial port's and the device exchanges' diagnostics, for a workshop to send in.
    const auto logFile = platform::logFileArgument(arguments);
    QString reason;
    if (!logFile || platform::startLogFile(*logFile, &reason))
        return {};
    qWarning().noquote() << "--log" << *logFile << ":" << reason;
    return platform::logFileWarning(*logFile, reason);
}

void warnOnceShown(QWidget* window, const QString& text) {
    if (text.isEmpty())
        return;
    // Once the event loop runs: the window is drawn first, the box then stands over it.
    QTimer::singleShot(0, window, [window, text] {
        platform::showMessage(window, text, core::attentionCaption(), platform::MessageIcon::Warning);
    });
}

void showAtStart(TForm1& form, const std::function<void()>& whenWhole) {
    // Of the workshop's kept details, the number is on the first tab: it is there when the window is
    // first drawn. All of them are put in (and a fault of the file shown) once every tab is built,
    // before anything else can use the job.
    if (!form.allTabsBuilt()) {
        if (const auto kept = job::loadWorkshopDetails(platform::configFolder()); kept && *kept)
            form.sEdit_master_N->setText((*kept)->details.workshopNumber);
    }
    form.show();
    form.whenAllTabsBuilt([&form, whenWhole] {
        form.restoreWorkshopDetails();
        if (whenWhole)
            whenWhole();
    });
}

int runApplication(int argc, char** argv, const std::function<void(TForm1&)>& shown) {
    // Before the first font, fontconfig reads its configuration, some fifty XML files: a fifth of the
    // work before the window shows. It needs nothing of Qt, so it runs on a second core while the
    // application connects to the X server and loads its platform plugin, which use no font.
    std::thread fontconfig([] { FcInit(); });
    QApplication app(argc, argv);
    fontconfig.join();
    // SIGTERM, SIGINT and SIGHUP end the program as closing its window does: every window closes
    // (an open box or dialog first, as if answered), the message loop ends, and the end below runs.
    // The facility is the command line's too; its signal also reaches every wait of an operation.
    platform::QuitOnSignals quitOnSignals([](int signal) {
        qInfo().noquote() << "signal" << signal << "- the program ends as if its window were closed";
        QApplication::closeAllWindows();
        QApplication::exit(0);
    });
    const QString logWarning = startLogFromArguments(QApplication::arguments());
    runShowingErrors(nullptr, [&app, &shown, &logWarning] {
        setUpApplication(app);
        platform::prepareProgramFolder();
        TForm1 form(nullptr, TForm1::Build::FirstTabFirst);
        showAtStart(form, [&form, &shown, &logWarning] {
            warnOnceShown(&form, logWarning);
            if (shown)
                shown(form);
        });
        app.exec();
        // The window is closed: an operation under way starts nothing more, and is waited for when
        // the window goes, so that what it keeps (its record, its job) is kept whole.
        platform::programStop().requestStop();
        // A window ended before its other tabs were built (a signal at the very start) never had the
        // kept details put in, nor could they be changed: their file stays as it is.
        if (form.allTabsBuilt())
            form.keepWorkshopDetails(false);
        // The word processor of the certificate is loaded when its tab is shown; its office ends
        // here unless it shows the technician's documents.
        office::releaseWordServerPlugin();
    });
    // The window's work still off its thread (a look at a database that does not answer) is asked to
    // stop and given a moment; what is still running then ends with the process, touching nothing of
    // the application, which is about to go.
    operations::endBackgroundWork(kBackgroundEndLimit);
    // Ended by a signal: the process now ends by it, as the shell or service manager that sent it
    // expects.
    platform::endByCaughtSignal();
    return 0;
}

} // namespace kalibr::app
