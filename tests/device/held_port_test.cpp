// A program killed while it holds the simulated tachograph's port: the port is usable again by the
// next program within a second, as with a real USB port, while a program that is alive keeps it to
// itself. The holder and the next program are real processes on the project's serial layer; the next
// one runs as an unprivileged user (nobody) when the tests run as root, since root passes the
// terminal's exclusive mode by.
#include "support/tachographsim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kalibr::test;

namespace {

constexpr int kCom = 3;
constexpr uid_t kNobody = 65534;
constexpr int kBoundMs = 10000; // the port is promised within a second; the margin is for a loaded machine

class HeldPort : public ::testing::Test {
protected:
    void SetUp() override {
        // The helper where an unprivileged user may run it, and the terminal open to that user as to a
        // member of dialout.
        ASSERT_TRUE(helperDir.isValid());
        helper = helperDir.filePath(QStringLiteral("kalibr-port-user"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KALIBR_PORT_USER), helper));
        ASSERT_EQ(::chmod(QFile::encodeName(helperDir.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(helper).constData(), 0755), 0);
        device = QFileInfo(ports.entry(kCom)).symLinkTarget();
        ASSERT_TRUE(device.startsWith(QLatin1String("/dev/pts/"))) << device.toStdString();
        if (geteuid() == 0) {
            ASSERT_EQ(::chmod(QFile::encodeName(device).constData(), 0666), 0);
        }
    }

    // Starts the helper; as nobody when the tests run as root.
    void start(QProcess& process, const QString& what) const {
        if (geteuid() == 0) {
            process.setChildProcessModifier([] {
                if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                    _exit(5);
            });
        }
        process.start(helper, {device, what});
        ASSERT_TRUE(process.waitForStarted(kBoundMs));
    }

    // One probe by a second program: its exit code (0 answered, 3 refused at the open) and its output.
    std::pair<int, QString> probe() const {
        QProcess second;
        start(second, QStringLiteral("probe"));
        EXPECT_TRUE(second.waitForFinished(kBoundMs));
        return {second.exitCode(), QString::fromLocal8Bit(second.readAllStandardOutput()).trimmed()};
    }

    PortsFolder ports;
    TachographSim sim{ports, kCom};
    QTemporaryDir helperDir;
    QString helper;
    QString device;
};

TEST_F(HeldPort, AKilledHolderLeavesThePortToTheNextProgramAndALiveOneKeepsIt) {
    QProcess holder;
    start(holder, QStringLiteral("write-and-hold"));
    ASSERT_TRUE(holder.waitForReadyRead(kBoundMs));
    ASSERT_EQ(holder.readLine().trimmed(), "written");
    QElapsedTimer arrival;
    arrival.start();
    while (sim.requests(QStringLiteral("write")).empty() && arrival.elapsed() < kBoundMs)
        QThread::msleep(20);
    ASSERT_EQ(sim.requests(QStringLiteral("write")).size(), 1u);

    // While the holder lives, and the simulator looks at the port several times, nobody else gets in.
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 1500) {
        const auto [code, output] = probe();
        EXPECT_EQ(code, 3) << output.toStdString();
        EXPECT_EQ(output.toStdString(), "open failed: Device or resource busy");
        QThread::msleep(200);
    }
    EXPECT_TRUE(sim.requests(QStringLiteral("probe")).empty());

    // kill -9 in the middle of the exchange: the holder waits for its reply and closes nothing.
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(kBoundMs));

    QElapsedTimer freed;
    freed.start();
    std::pair<int, QString> last;
    do {
        last = probe();
        if (last.first != 0)
            QThread::msleep(100);
    } while (last.first != 0 && freed.elapsed() < kBoundMs);
    EXPECT_EQ(last.first, 0) << last.second.toStdString();
    EXPECT_EQ(last.second.toStdString(), "answered");
    EXPECT_EQ(sim.requests(QStringLiteral("probe")).size(), 1u);
}

} // namespace
