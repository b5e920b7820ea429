// The office started ahead of the certificate's first press, when the "Акт калибровки" tab is
// shown: a real LibreOffice, whose start the test can hold at a gate, and for the office that shows
// windows a private X server.
#include "certificate/certificate.h"
#include "office/automation.h"
#include "office/wordserver.h"
#include "privatexserver.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kalibr;
using namespace kalibr::test;

namespace {

const QString kOfficeProgram = QStringLiteral("/usr/lib/libreoffice/program");

// An office program folder whose soffice.bin waits until a gate file exists, then runs the real
// one: everything else in it links to the real folder.
class GatedOffice {
public:
    GatedOffice() {
        const QDir real(kOfficeProgram);
        for (const QString& name : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (name != QLatin1String("soffice.bin"))
                QFile::link(real.filePath(name), folder().filePath(name));
        QFile launcher(folder().filePath(QStringLiteral("soffice.bin")));
        launcher.open(QIODevice::WriteOnly);
        launcher.write("#!/bin/sh\nwhile [ ! -e '" + QFile::encodeName(gatePath()) +
                       "' ]; do sleep 0.05; done\nexec '" +
                       QFile::encodeName(real.filePath(QStringLiteral("soffice.bin"))) + "' \"$@\"\n");
        launcher.close();
        launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString programDirectory() const { return dir_.filePath(QStringLiteral("program")); }
    QString profileDirectory() const { return dir_.filePath(QStringLiteral("profile")); }
    void open() const { QFile(gatePath()).open(QIODevice::WriteOnly); }

private:
    QDir folder() const {
        QDir(dir_.path()).mkpath(QStringLiteral("program"));
        return QDir(programDirectory());
    }
    QString gatePath() const { return dir_.filePath(QStringLiteral("gate")); }
    QTemporaryDir dir_;
};

bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

QByteArray commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class OfficeAhead : public ::testing::Test {
protected:
    void SetUp() override {
        if (!office::wordServerBuilt() ||
            !QFileInfo(kOfficeProgram + QStringLiteral("/soffice.bin")).isExecutable())
            GTEST_SKIP() << "built without the LibreOffice SDK";
        // As the program registers it from its plugin.
        office::registerWordServer(office::OfficeStart::Ahead);
        office::OfficeOptions options;
        options.programDirectory = office_.programDirectory();
        options.profileDirectory = office_.profileDirectory();
        office::setOfficeOptions(options);
    }
    void TearDown() override {
        office_.open();
        office::testing::closeAllDocuments();
        office::shutdownOffice();
        office::registerWordServer();
    }

    void showCertificateTab() { fixture.form->sPageControl1->setCurrentIndex(3); }
    void showSettingsTab() { fixture.form->sPageControl1->setCurrentIndex(0); }
    void waitForTheStart() {
        while (office::testing::officeStartingAhead())
            QThread::msleep(20);
    }

    GatedOffice office_;
    FormFixture fixture;
};

TEST_F(OfficeAhead, TabShownStartsOneOfficeAndAPressDuringTheStartWaitsForIt) {
    const int startsBefore = office::testing::officeStarts();
    showCertificateTab();
    ASSERT_TRUE(office::testing::officeStartingAhead());

    // The window goes on handling events while the office is held at its gate.
    bool handled = false;
    bool startingWhenHandled = false;
    QTimer::singleShot(0, [&] {
        handled = true;
        startingWhenHandled = office::testing::officeStartingAhead();
    });
    while (!handled)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_TRUE(startingWhenHandled);

    // Showing the tab again during the start asks for nothing more.
    showSettingsTab();
    showCertificateTab();

    // The gate opens only once the press has asked for the word processor, so the press surely
    // comes during the start.
    std::mutex mutex;
    std::condition_variable asked;
    bool pressed = false;
    const auto real = office::automation::registerServer(certificate::wordProgId(), {});
    office::automation::registerServer(certificate::wordProgId(), real);
    office::automation::ScopedServer server(certificate::wordProgId(), [&, real] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pressed = true;
        }
        asked.notify_one();
        return real();
    });
    std::thread opener([&] {
        std::unique_lock<std::mutex> lock(mutex);
        asked.wait(lock, [&] { return pressed; });
        office_.open();
    });
    fixture.form->akt_Button->click();
    opener.join();

    EXPECT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    EXPECT_EQ(office::testing::officeStarts(), startsBefore + 1) << "one office, started by the tab";
    EXPECT_EQ(office::testing::openDocumentCount(), 1);
    EXPECT_FALSE(office::testing::officeStartingAhead());
}

TEST_F(OfficeAhead, TabShownWithTheOfficeRunningStartsNoOther) {
    const int startsBefore = office::testing::officeStarts();
    office_.open();
    showCertificateTab();
    waitForTheStart();
    const qint64 pid = office::officeProcessId();
    ASSERT_TRUE(processAlive(pid));

    showSettingsTab();
    showCertificateTab();
    waitForTheStart();
    fixture.form->akt_Button->click();

    EXPECT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    EXPECT_EQ(office::officeProcessId(), pid);
    EXPECT_EQ(office::testing::officeStarts(), startsBefore + 1);
}

TEST_F(OfficeAhead, StartThatFailsShowsNothingAndThePressReportsIt) {
    office::OfficeOptions broken = office::officeOptions();
    broken.programDirectory = QDir::temp().filePath(QStringLiteral("no-office-here"));
    office::setOfficeOptions(broken);

    showCertificateTab();
    waitForTheStart();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();

    fixture.form->akt_Button->click();

    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    const QString text = fixture.messages.shown[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("soffice.bin"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(", ProgID: \"Word.Application\""))) << text.toStdString();
}

// The program ending while the office is still starting: the start is abandoned at once and the
// office it started is ended, not left behind to come up after the program has gone.
TEST_F(OfficeAhead, ProgramEndingDuringTheStartEndsTheStartingOffice) {
    showCertificateTab();
    qint64 starting = 0;
    while ((starting = office::officeProcessId()) <= 0)
        QThread::msleep(20);

    office::releaseOffice();

    EXPECT_FALSE(office::testing::officeStartingAhead());
    EXPECT_EQ(office::officeProcessId(), 0);
    EXPECT_FALSE(processAlive(starting)) << "the starting office (pid " << starting << ") is still running";
}

// A frozen office (stopped, hung) does not hold the program's end: the end's call to the unused
// office is given up within the bound of every call to the office, and the office is ended. It has
// windows: a headless one dies with the connection's thread whatever the end does. (A frozen office
// that shows the technician's document is let go without any call to it, as a healthy one is; the
// local UNO runtime cannot start again in the same process after that, so it is not tried here.)
TEST_F(OfficeAhead, FrozenOfficeDoesNotHoldTheProgramsEnd) {
    PrivateXServer display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    office_.open();
    showCertificateTab();
    waitForTheStart();
    const qint64 frozen = office::officeProcessId();
    ASSERT_TRUE(processAlive(frozen));
    EXPECT_FALSE(commandLineOf(frozen).contains("--headless"));
    ::kill(pid_t(frozen), SIGSTOP);
    siginfo_t info{};
    ::waitid(P_PID, id_t(frozen), &info, WSTOPPED | WNOWAIT);

    QElapsedTimer clock;
    clock.start();
    office::releaseOffice();
    const qint64 took = clock.elapsed();

    EXPECT_LT(took, 10000) << "the end waited " << took << " ms for the frozen office";
    EXPECT_FALSE(processAlive(frozen)) << "the frozen office (pid " << frozen << ") is still there";
}

// An office that shows the technician's document may hold their unsaved work: frozen during a press,
// it is never ended by the program. The press gets the error box that says so, the office is left as
// it is, and once it answers again the next press makes its document in it.
TEST_F(OfficeAhead, FrozenOfficeThatShowsADocumentIsLeftAsItIs) {
    PrivateXServer display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    office_.open();
    showCertificateTab();
    waitForTheStart();
    fixture.form->akt_Button->click();
    ASSERT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    const qint64 busy = office::officeProcessId();
    ASSERT_TRUE(processAlive(busy));
    ASSERT_FALSE(commandLineOf(busy).contains("--headless"));

    ::kill(pid_t(busy), SIGSTOP);
    siginfo_t info{};
    ::waitid(P_PID, id_t(busy), &info, WSTOPPED | WNOWAIT);
    // Twice: the press after the first finds it still frozen.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        fixture.messages.clear();
        fixture.form->akt_Button->click();
        ASSERT_EQ(fixture.messages.shown.size(), 1u);
        EXPECT_TRUE(fixture.messages.shown[0].text.startsWith(QStringLiteral(
            "Текстовый редактор LibreOffice перестал отвечать. В нём открыты документы, поэтому программа "
            "не закрыла его")))
            << fixture.messages.shown[0].text.toStdString();
        EXPECT_TRUE(processAlive(busy)) << "the office that shows a document was ended";
    }

    ::kill(pid_t(busy), SIGCONT);
    fixture.messages.clear();
    fixture.form->akt_Button->click();
    EXPECT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    EXPECT_EQ(office::officeProcessId(), busy) << "another office was started";

    // Let go by the program, it is the test's to end.
    ::kill(pid_t(-busy), SIGKILL);
    ::waitpid(pid_t(busy), nullptr, 0);
}

// With a display the office shows windows: one started ahead and never used ends with the program;
// one that made the technician's document stays with it.
TEST_F(OfficeAhead, UnusedOfficeEndsWithTheProgramAUsedOneStays) {
    PrivateXServer display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    office_.open();

    showCertificateTab();
    waitForTheStart();
    const qint64 unused = office::officeProcessId();
    ASSERT_TRUE(processAlive(unused));
    EXPECT_FALSE(commandLineOf(unused).contains("--headless")) << "an office that can show documents";
    office::releaseOffice();
    EXPECT_FALSE(processAlive(unused)) << "the unused office (pid " << unused << ") is still running";

    showSettingsTab();
    showCertificateTab();
    waitForTheStart();
    fixture.form->akt_Button->click();
    ASSERT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    const qint64 used = office::officeProcessId();
    ASSERT_TRUE(processAlive(used));
    ASSERT_TRUE(display.running()) << "the test's Xvfb has gone";
    office::releaseOffice();
    EXPECT_TRUE(processAlive(used)) << "the office that shows the document was ended";

    // Let go by the program, it is the test's to end.
    ::kill(pid_t(-used), SIGKILL);
    ::waitpid(pid_t(used), nullptr, 0);
}

} // namespace
