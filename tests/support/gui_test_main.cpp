// GoogleTest's main for the GUI tests: one QApplication, set up as the program sets it up, on Qt's
// offscreen platform unless the environment asks for another. The "Word.Application" server is
// linked in and registered directly; the program loads the same server from its plugin.
// The program's folder is a temporary one holding copies of the shipped files, so that what the
// tests make there (the journal, stickers) never lands beside the build's executable; a test that
// needs a folder of its own puts it in place and restores this one afterwards. The user's configuration
// folder is a temporary one as well.
#include "app/application.h"
#include "office/wordserver.h"
#include "platform/brokenpipe.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    kalibr::app::setUpApplication(app);
    kalibr::office::registerWordServer();
    QTemporaryDir programFolder;
    if (!programFolder.isValid()) {
        std::fprintf(stderr, "no temporary program folder: %s\n", qPrintable(programFolder.errorString()));
        return 1;
    }
    kalibr::platform::copyShippedFiles(programFolder.path());
    // What the program keeps between starts (the workshop's details) goes to a temporary folder too.
    QTemporaryDir configFolder;
    if (!configFolder.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder.path()));
    kalibr::platform::setProgramFolderOverride(programFolder.path());
    return RUN_ALL_TESTS();
}
