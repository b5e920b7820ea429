// SIGTERM, SIGINT and SIGHUP turned into one call of the program's quit, from its event loop.
#include "platform/quitonsignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

TEST(QuitOnSignals, TheFirstSignalQuitsOnceFromTheEventLoopAndTheOthersChangeNothing) {
    int argc = 1;
    char name[] = "quitonsignals_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<int> quits;
    {
        kalibr::platform::QuitOnSignals quitOnSignals([&](int signal) {
            quits.push_back(signal);
            QCoreApplication::exit(0);
        });
        // All three arrive before the loop runs, as a logout's SIGHUP and SIGTERM may.
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        ::raise(SIGINT);
        EXPECT_TRUE(quits.empty()) << "called from the signal handler, not from the event loop";
        // A program that never quits would hang here; the test's own time limit ends it then.
        app.exec();
        EXPECT_EQ(quits, std::vector<int>{SIGTERM});
        EXPECT_EQ(kalibr::platform::caughtSignal(), SIGTERM);
    }
    // Gone with the object: the signals are handled as before it.
    struct sigaction action {};
    ::sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

} // namespace
