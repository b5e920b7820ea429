// The window's end on a signal that comes while a write runs on its worker thread: the program ends as
// closing its window ends it, but only once the write's outcome is whole (its journal row, its kept
// job), and then the process ends by the signal, as a shell or a service manager expects.
#include "journal/journalreader.h"
#include "support/tachographsim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kalibr::test {
namespace {

constexpr int kCom = 5;

// The program, started with the window offscreen and its standard error in a file.
pid_t startProgram(const QString& folder, const QString& errors) {
    std::vector<std::string> environment;
    for (char** variable = environ; variable && *variable; ++variable)
        environment.emplace_back(*variable);
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = KALIBR_PROGRAM_WRITING;
    std::string folderArgument = folder.toStdString();
    std::string port = std::to_string(kCom);
    char* argv[] = {program.data(), folderArgument.data(), port.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(ProgramEnd, SigtermDuringAWriteEndsTheWindowOnceTheWritesOutcomeIsWhole) {
    PortsFolder ports;
    // The reply comes 100 ms late: SIGTERM arrives while the worker waits for it. Well within the
    // write's 200 ms wait, so that a loaded machine's delays cannot make the reply miss it.
    TachographSim sim(ports, kCom, {"--mode", "late", "--late-ms", "100"});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString errors = folder.filePath(QStringLiteral("stderr"));
    const pid_t pid = startProgram(folder.path(), errors);
    ASSERT_GT(pid, 0);

    bool requested = false;
    for (int waited = 0; waited < 60000 && !requested; waited += 5) {
        requested = !sim.requests(QStringLiteral("write")).empty();
        if (!requested)
            QThread::msleep(5);
    }
    ASSERT_TRUE(requested) << qPrintable(readAll(errors));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 60000 && !ended; waited += 10) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            QThread::msleep(10);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the program did not end:\n" << qPrintable(readAll(errors));
    }

    // Ended by the signal, after its end-of-program work.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n"
                                                                    << qPrintable(readAll(errors));
    // The write the tachograph took is journalled as such, and its job kept.
    const auto records = journal::readJournal(folder.path());
    ASSERT_TRUE(records) << qPrintable(records.error());
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().value(QStringLiteral("Операция")), QStringLiteral("Запись калибровки"));
    EXPECT_EQ(records->front().value(QStringLiteral("Результат")), QStringLiteral("Данные успешно записаны"));
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("jobs"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(sim.requests(QStringLiteral("write")).size(), 1u);
}

} // namespace
} // namespace kalibr::test
