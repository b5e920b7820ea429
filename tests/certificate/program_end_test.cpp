// The program's end on a signal: the program started as the technician starts it (the plugin
// loaded from beside it), the certificate tab shown so that the office starts ahead, with windows
// on a private X server, and then SIGTERM, SIGINT or SIGHUP. The program must end as closing its
// window ends it: the unused office is ended, none of its processes is left.
#include "privatexserver.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace kalibr::test;

namespace {

using Clock = std::chrono::steady_clock;

QByteArray commandLineOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Processes (zombies aside) whose command line holds the text: the offices of the test's profile.
std::vector<pid_t> processesWith(const QByteArray& text) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && pid != ::getpid() && commandLineOf(pid).contains(text))
            found.push_back(pid);
    }
    return found;
}

// The program, with its standard error in a file the test reads.
class Program {
public:
    Program(const QString& executable, const QTemporaryDir& work)
        : log_(work.filePath(QStringLiteral("stderr"))) {
        std::vector<std::string> environment;
        for (char** variable = environ; variable && *variable; ++variable)
            environment.emplace_back(*variable);
        // The office's profile in a folder of the test's own; the window offscreen, the office on the
        // test's display (DISPLAY is the private X server's); the office's starts logged.
        environment.push_back("XDG_CACHE_HOME=" + work.filePath(QStringLiteral("cache")).toStdString());
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        environment.push_back("QT_LOGGING_RULES=kalibr.office.info=true");
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = executable.toStdString();
        char* argv[] = {program.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.toLocal8Bit().constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    QByteArray log() const {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The office that answers the program: its process id from the program's log, 0 if it did not
    // answer in time (or the program ended).
    pid_t waitForTheOffice(std::chrono::seconds limit) {
        const QRegularExpression answers(QStringLiteral("the office (\\d+) answers after"));
        const auto until = Clock::now() + limit;
        while (Clock::now() < until && !endedNow()) {
            const auto match = answers.match(QString::fromLocal8Bit(log()));
            if (match.hasMatch())
                return pid_t(match.captured(1).toInt());
            QThread::msleep(100);
        }
        return 0;
    }
    // Waits for the program to end; false if it had not ended in time.
    bool waitForTheEnd(std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            if (endedNow())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    int status() const { return status_; }

private:
    bool endedNow() {
        if (!ended_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
    }
    QString log_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

TEST(ProgramEnd, TerminationSignalsEndTheOfficeStartedAheadAsClosingTheWindowDoes) {
    const QString executable = QStringLiteral(KALIBR_PROGRAM_ON_CERTIFICATE_TAB);
    if (!QFile::exists(
            QDir(QFileInfo(executable).path()).filePath(QStringLiteral("libkalibr-word-server.so"))))
        GTEST_SKIP() << "built without the LibreOffice SDK: no office to end";
    PrivateXServer display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QByteArray profile = QFile::encodeName(work.path());

    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(executable, work);
        ASSERT_GT(program.pid(), 0);
        // A first start makes the profile and starts the office twice; the machine may be loaded.
        const pid_t office = program.waitForTheOffice(std::chrono::seconds(240));
        ASSERT_GT(office, 0) << "the office did not answer:\n" << program.log().toStdString();
        EXPECT_FALSE(commandLineOf(office).contains("--headless")) << "an office with windows";

        ASSERT_EQ(::kill(program.pid(), c.signal), 0);
        ASSERT_TRUE(program.waitForTheEnd(std::chrono::seconds(60))) << program.log().toStdString();

        // Ended by the signal, after its end-of-program work.
        EXPECT_TRUE(WIFSIGNALED(program.status()) && WTERMSIG(program.status()) == c.signal)
            << "status " << program.status() << "\n"
            << program.log().toStdString();
        EXPECT_TRUE(program.log().contains("made no document; it is ended")) << program.log().toStdString();
        const std::vector<pid_t> left = processesWith(profile);
        EXPECT_TRUE(left.empty()) << "an office of the program is still running: pid " << left.front();
        for (pid_t pid : left)
            ::kill(-pid, SIGKILL);
    }
}

} // namespace
