// SIGTERM, SIGINT and SIGHUP turned into one call of the program's quit, from its event loop.
#include "platform/quitonsignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <algorithm>
#include <cstdlib>

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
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

// The process's open descriptors that are pipes.
std::vector<int> openPipes() {
    std::vector<int> pipes;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return pipes;
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        if (entry->d_name[0] != '.' && fd != ::dirfd(dir) && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
            pipes.push_back(fd);
    }
    ::closedir(dir);
    return pipes;
}

// A handler on another thread may have taken the pipe's write end just before the object went, and
// write to it just after: that number must still be the pipe then, never a file opened meanwhile.
TEST(QuitOnSignals, ThePipeAHandlerMayStillWriteToStaysOpenWhenTheObjectGoes) {
    int argc = 1;
    char name[] = "quitonsignals_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<int> pipes;
    {
        kalibr::platform::QuitOnSignals quitOnSignals([](int) {});
        pipes = openPipes();
    }
    ASSERT_FALSE(pipes.empty());
    EXPECT_EQ(openPipes(), pipes);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    EXPECT_EQ(std::count(pipes.begin(), pipes.end(), file.handle()), 0);

    // A signal after it goes is handled as before it (ignored here), and the next object does not take
    // the byte a late handler left for a quit of its own.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &previous);
    int quits = 0;
    {
        kalibr::platform::QuitOnSignals first([&](int) { ++quits; });
        ::raise(SIGHUP); // its byte is left in the pipe, unread
    }
    ::raise(SIGHUP); // ignored
    {
        kalibr::platform::QuitOnSignals second([&](int) { ++quits; });
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(quits, 0);
    ::sigaction(SIGHUP, &previous, nullptr);
}

} // namespace
