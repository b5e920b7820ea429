// GoogleTest's main for the GUI tests: one QApplication, set up as the program sets it up, on Qt's
// offscreen platform unless the environment asks for another. The "Word.Application" server is
// linked in and registered directly; the program loads the same server from its plugin.
#include "app/application.h"
#include "office/wordserver.h"
#include "platform/brokenpipe.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    kalibr::app::setUpApplication(app);
    kalibr::office::registerWordServer();
    return RUN_ALL_TESTS();
}
