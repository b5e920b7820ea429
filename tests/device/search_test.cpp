// The device search and the identity read, end to end: the window's handlers, the serial layer and a
// simulated tachograph on a pseudo-terminal. Every test has its own ports folder in which all 42
// ports are absent until a simulator takes one.
#include "platform/serialport.h"
#include "support/opencounter.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;

// Readable failures: QString as its characters.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// Declaring PrintTo inside Qt's namespace lets googletest find it by argument-dependent lookup, so
// failed QString comparisons print the text instead of raw bytes.
QT_END_NAMESPACE

namespace {

// Every message box in these tests must carry this caption; expectMessages checks it for each
// message shown, not just the first.
const QString kCaption = QStringLiteral("Внимание!");
const QString kFound = QStringLiteral("Устройство обнаружено");
const QString kNotFound = QStringLiteral("Устройство не найдено");
// The last entry of the port list after every search, found or not; picking it starts a new search
// (see PickingFromThePortList).
const QString kSearchEntry = QStringLiteral("Найти устр-во");
// The second message, shown after kFound when the probe succeeded but the identity read did not.
const QString kIdentityUnread =
    QStringLiteral("Тахограф найден, но прочитать его данные не удалось. Повторите поиск.");

// Each test builds its own ports folder and window, runs a search through the real handlers and
// checks the messages, the widgets and what the simulators received; TearDown then checks that the
// search released everything it took.
class DeviceSearch : public ::testing::Test {
protected:
    // The baseline is taken here because the test process already holds descriptors of its own;
    // TearDown compares against it, not against zero.
    void SetUp() override { descriptorsBefore = openDescriptorCount(); }

    void TearDown() override {
        // After every exchange, found or not, no port stays open.
        EXPECT_EQ(openTerminalDescriptors(), QStringList());
        // Unlike the terminal check above, this catches a leaked descriptor of any kind, for
        // example a lock or pipe left open by the search.
        EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
        // A cursor still overridden here means some exit path of the search skipped restoring it.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    TForm1& form() { return *fixture.form; }
    // Reads the items in list order, so comparisons check order as well as content, e.g. {"COM 5",
    // kSearchEntry} with the search entry last.
    QStringList listEntries() {
        QStringList entries;
        for (int i = 0; i < form().sComboBox_port->count(); ++i)
            entries << form().sComboBox_port->itemText(i);
        return entries;
    }
    // The user picks an entry of the port list.
    void pick(const QString& entry) {
        // findText gives -1 for a missing entry; the assertion then ends pick, and not the whole
        // test, printing the entry that was looked for.
        const int index = form().sComboBox_port->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        form().sComboBox_port->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt emits only on user interaction, so it
        // is emitted by hand to reach the window's handler as a real pick would.
        emit form().sComboBox_port->activated(index);
    }
    // The texts are compared as a list, so an extra, missing or reordered message fails as well as
    // a wrong one.
    void expectMessages(const QStringList& texts) {
        EXPECT_EQ(fixture.messages.texts(), texts);
        for (const auto& m : fixture.messages.shown)
            EXPECT_EQ(m.caption, kCaption);
    }

    // Members are built in declaration order and destroyed in reverse, so ports must stay declared
    // above fixture for the folder to outlive the window.
    PortsFolder ports; // before the window: its XDG_CONFIG_HOME outlives every exchange
    FormFixture fixture;
    int descriptorsBefore = 0;
};

// A full search on a default simulator: the window, the cursor, the list, the selected port, the
// identity labels and the exact bytes sent are all checked.
TEST_F(DeviceSearch, TachographOnCom5IsListedSelectedAndIdentified) {
    TachographSim sim(ports, 5);
    // Preset to 1 so that reading 5 afterwards proves the search overwrote the field.
    form().sEdit_skzi_fbu_num->setText(QStringLiteral("1"));
    std::optional<QString> listWhileFoundShown;
    // A non-null sentinel: the check for nullptr below passes only if the callback actually ran
    // while the box was shown and saw no override cursor.
    const QCursor* cursorWhileFoundShown = reinterpret_cast<const QCursor*>(1);
    // Runs while the message box is up, capturing the list text and cursor at that moment rather
    // than after the search has finished.
    fixture.messages.whileShown = [&](const platform::Message&) {
        listWhileFoundShown = form().portListText();
        cursorWhileFoundShown = QApplication::overrideCursor();
    };

    QTest::mouseClick(form().Search_Button, Qt::LeftButton);
    waitForOperation(form());

    expectMessages({kFound});
    EXPECT_EQ(cursorWhileFoundShown, nullptr); // the hourglass is gone before the box asks for a click
    EXPECT_EQ(listWhileFoundShown, QStringLiteral("Поиск......"));
    EXPECT_EQ(listEntries(), QStringList({QStringLiteral("COM 5"), kSearchEntry}));
    // The found port is list entry 0 while SelectedPortIndex is zero-based by port number: COM 5
    // gives 4, as COM 12 gives 11 and COM 3 gives 2 below.
    EXPECT_EQ(form().sComboBox_port->currentIndex(), 0);
    EXPECT_EQ(form().SelectedPortIndex, 4);
    EXPECT_EQ(form().sLabel_tach_num->text(), QStringLiteral("13000042  В формате ФБУ: 0013000042RUS"));
    EXPECT_EQ(form().sLabel_nkm_num->text(), QStringLiteral("NKM-799B-00012345"));
    // The search replaced the preset "1" with a value derived from the identity read.
    EXPECT_EQ(form().sEdit_skzi_fbu_num->text(), QStringLiteral("5"));

    // The request bytes, byte for byte, and nothing else on the line.
    const auto requests = sim.requests();
    // Exactly two requests, probe then identity: anything more sent to the tachograph fails here.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, QStringLiteral("probe"));
    // Compared as uppercase hex so that a failure shows the whole frame sent.
    EXPECT_EQ(requests[0].bytes.toHex().toUpper(), "025000D100DC00");
    EXPECT_EQ(requests[1].command, QStringLiteral("identity"));
    EXPECT_EQ(requests[1].bytes.toHex().toUpper(), "025000BA00F300");
}

// A two-digit port number makes the list entry six characters long; the simulator's arguments
// replace every identity field with non-Latin text.
TEST_F(DeviceSearch, TachographOnCom12GetsASixCharacterEntry) {
    TachographSim sim(ports, 12,
                      {QStringLiteral("--number"), QStringLiteral("ТХ-00777"), QStringLiteral("--fbu"),
                       QStringLiteral("Ф-123"), QStringLiteral("--skzi-head"), QStringLiteral("НКМ-740K"),
                       QStringLiteral("--skzi-tail"), QStringLiteral("А0001")});
    form().Search_ButtonClick();
    waitForOperation(form());
    expectMessages({kFound});
    EXPECT_EQ(listEntries(), QStringList({QStringLiteral("COM 12"), kSearchEntry}));
    // After the search the list shows the found port; while the found box was up it still showed
    // the search text, as the first test checks.
    EXPECT_EQ(form().portListText(), QStringLiteral("COM 12"));
    EXPECT_EQ(form().SelectedPortIndex, 11);
    EXPECT_EQ(form().sLabel_tach_num->text(), QStringLiteral("ТХ-00777  В формате ФБУ: Ф-123"));
    // Head and tail of the identity are joined with a hyphen: "НКМ-740K" and "А0001" give
    // "НКМ-740K-А0001".
    EXPECT_EQ(form().sLabel_nkm_num->text(), QStringLiteral("НКМ-740K-А0001"));
    EXPECT_EQ(form().sEdit_skzi_fbu_num->text(), QStringLiteral("3"));
}

// The scan runs upward and stops at the first port that answers as a tachograph, so COM 4's
// simulator never sees a byte.
TEST_F(DeviceSearch, OfTwoAnsweringPortsTheLowerWinsAndHigherPortsAreNotProbed) {
    TachographSim low(ports, 3);
    TachographSim high(ports, 4);
    form().Search_ButtonClick();
    waitForOperation(form());
    EXPECT_EQ(listEntries(), QStringList({QStringLiteral("COM 3"), kSearchEntry}));
    EXPECT_EQ(form().SelectedPortIndex, 2);
    EXPECT_EQ(low.requests().size(), 2u);
    EXPECT_TRUE(high.requests().empty());
}

// A port that answers with junk and a port that does not answer each cost one probe, and neither
// stops the scan from reaching COM 6.
TEST_F(DeviceSearch, OtherDevicesCostAProbeEachAndTheScanGoesOn) {
    TachographSim garbage(ports, 1, {QStringLiteral("--mode"), QStringLiteral("garbage")});
    TachographSim silent(ports, 2, {QStringLiteral("--mode"), QStringLiteral("silent")});
    TachographSim tachograph(ports, 6);
    form().Search_ButtonClick();
    waitForOperation(form());
    expectMessages({kFound});
    EXPECT_EQ(listEntries(), QStringList({QStringLiteral("COM 6"), kSearchEntry}));
    EXPECT_EQ(form().SelectedPortIndex, 5);
    for (const TachographSim* other : {&garbage, &silent}) {
        ASSERT_EQ(other->requests().size(), 1u);
        EXPECT_EQ(other->requests()[0].command, QStringLiteral("probe"));
    }
    // requests(command) keeps only the requests of that kind, here showing the identity was read
    // once, from the tachograph alone.
    EXPECT_EQ(tachograph.requests("identity").size(), 1u);
}

TEST_F(DeviceSearch, AnEchoingPortBelowTheTachographsIsNoTachograph) {
    // A loopback plug, a modem in command mode: the probe comes back as it was sent, 02 50 first.
    TachographSim echo(ports, 2, {QStringLiteral("--mode"), QStringLiteral("echo")});
    // The echoing port is scanned first; had its reply been accepted, the search would have
    // stopped at COM 2 and never reached this simulator.
    TachographSim tachograph(ports, 5);
    form().Search_ButtonClick();
    waitForOperation(form());
    expectMessages({kFound});
    EXPECT_EQ(listEntries(), QStringList({QStringLiteral("COM 5"), kSearchEntry}));
    EXPECT_EQ(form().SelectedPortIndex, 4);
    EXPECT_EQ(form().sLabel_tach_num->text(), QStringLiteral("13000042  В формате ФБУ: 0013000042RUS"));
    const auto echoed = echo.requests();
    ASSERT_EQ(echoed.size(), 1u); // the probe only: no identity read from it
    EXPECT_EQ(echoed[0].command, QStringLiteral("probe"));
    EXPECT_EQ(tachograph.requests().size(), 2u);
}

// A search that opens a port held by another program must give it back with exactly the line
// settings it had.
TEST_F(DeviceSearch, APortIsLeftWithTheLineSettingsItWasFoundWith) {
    // Another device's port, held open by its own program (a GPS receiver at 4800 baud, a console
    // with line editing and echo), below the tachograph's.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString device = QString::fromLocal8Bit(ptsname(master));
    const int other = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Speed, character size, canonical mode, echo, flow control and output processing all differ
    // from a raw line, so any setting the probe changes and fails to restore shows up.
    termios set{};
    ASSERT_EQ(tcgetattr(other, &set), 0);
    cfsetispeed(&set, B4800);
    cfsetospeed(&set, B4800);
    set.c_cflag = (set.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7;
    set.c_lflag |= ICANON | ECHO | ISIG;
    set.c_iflag |= IXON | ICRNL;
    set.c_oflag |= OPOST | ONLCR;
    set.c_cc[VMIN] = 1;
    ASSERT_EQ(tcsetattr(other, TCSANOW, &set), 0);
    // Read back after tcsetattr, which can report success after applying only some changes; the
    // baseline is what the driver really took.
    termios before{};
    ASSERT_EQ(tcgetattr(other, &before), 0);
    ASSERT_EQ(cfgetospeed(&before), static_cast<speed_t>(B4800));
    // COM 1 becomes a link to the slave device, so it is scanned, and probed, before the
    // tachograph on COM 3.
    ports.link(1, device);
    TachographSim tachograph(ports, 3);

    form().Search_ButtonClick();
    waitForOperation(form());
    expectMessages({kFound});
    EXPECT_EQ(form().SelectedPortIndex, 2);

    // Speeds are compared through the accessors because where termios stores them differs between
    // systems; every flag word and control character is compared too.
    termios after{};
    ASSERT_EQ(tcgetattr(other, &after), 0);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    ::close(other);
    ::close(master);
}

// Window state is preset before the search to show that a failed search overwrites none of it.
TEST_F(DeviceSearch, NoTachographAnywhere) {
    form().SelectedPortIndex = 9;
    form().sEdit_skzi_fbu_num->setText(QStringLiteral("2"));
    form().sLabel_tach_num->setText(QStringLiteral("13000042  В формате ФБУ: 0013000042RUS"));
    form().Search_ButtonClick();
    waitForOperation(form());
    // With nothing found no identity is read: no second message, the labels stay.
    expectMessages({kNotFound});
    EXPECT_EQ(listEntries(), QStringList({kSearchEntry}));
    // With only the search entry left, nothing is selected and the list shows blank text.
    EXPECT_EQ(form().sComboBox_port->currentIndex(), -1);
    EXPECT_EQ(form().portListText(), QStringLiteral("       "));
    EXPECT_EQ(form().SelectedPortIndex, 9);
    EXPECT_EQ(form().sLabel_tach_num->text(), QStringLiteral("13000042  В формате ФБУ: 0013000042RUS"));
    EXPECT_EQ(form().sEdit_skzi_fbu_num->text(), QStringLiteral("2"));
}

TEST_F(DeviceSearch, NothingFoundSendsNothingAfterTheProbes) {
    // A device on COM1 that does not answer the probe like a tachograph: after the failed search
    // the selected port (COM1 at start) gets no identity request, nor anything else.
    TachographSim sim(ports, 1, {QStringLiteral("--mode"), QStringLiteral("garbage")});
    form().Search_ButtonClick();
    waitForOperation(form());
    expectMessages({kNotFound});
    // Index 0 is COM 1, the selected port at start; the failed search leaves it so and sends it
    // nothing.
    EXPECT_EQ(form().SelectedPortIndex, 0);
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0].command, QStringLiteral("probe"));
}

// A port locked by another process is reported by name and path with the system's error text, and
// is never probed.
TEST_F(DeviceSearch, PortHeldByAnotherProcessIsNamedInTheNotFoundMessage) {
    TachographSim sim(ports, 4);
    // Another program, even one running as root, holds the port.
    QProcess holder;
    // flock takes a lock on COM 4's entry and runs the command while holding it; the command
    // prints a line and then blocks on stdin, so the lock lasts until the write channel is closed.
    holder.start(QStringLiteral("flock"), {QStringLiteral("--close"), ports.entry(4), QStringLiteral("-c"),
                                           QStringLiteral("echo held; read line")});
    // Waiting for the printed line means the lock is taken before the search starts.
    ASSERT_TRUE(holder.waitForReadyRead(5000)) << "flock(1) from util-linux is needed";

    form().SelectedPortIndex = 3;
    form().Search_ButtonClick();
    waitForOperation(form());
    const QStringList texts = fixture.messages.texts();
    ASSERT_EQ(texts.size(), 1);
    // The message is the not-found text, then a heading, one line per port that exists but did not
    // open (name, path, reason, system error text), then advice for that reason.
    EXPECT_EQ(texts[0],
              kNotFound + QStringLiteral("\n\nЭти порты есть, но открыть их не удалось:\nCOM 4 (") +
                  ports.entry(4) + QStringLiteral("): порт занят другой программой (") +
                  QString::fromLocal8Bit(std::strerror(EBUSY)) +
                  QStringLiteral(").\n\nПорт занят: закройте другую программу, которая работает с "
                                 "этим портом (или вторую копию этой программы), и повторите попытку."));
    // No request at all: the search never got COM 4 open.
    EXPECT_TRUE(sim.requests().empty());

    // Closing stdin ends the read, the shell exits and the lock goes; waiting for it leaves no
    // process behind the test.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(5000));
}

// The hook makes chosen opens fail with a given errno and counts every open, so refusals can be
// tested without real devices or permissions.
TEST_F(DeviceSearch, RefusedPortsAreNamedAbsentOnesAreNot) {
    // COM3 is refused for permission, COM7 held by another program; the other 40 are absent.
    OpenCounter hook;
    hook.refusals[ports.entry(3).toStdString()] = EACCES;
    hook.refusals[ports.entry(7).toStdString()] = EBUSY;
    form().Search_ButtonClick();
    waitForOperation(form());
    const QStringList texts = fixture.messages.texts();
    ASSERT_EQ(texts.size(), 1);
    const QStringList lines = texts[0].split(u'\n');
    EXPECT_EQ(lines.value(0), kNotFound);
    EXPECT_TRUE(lines.value(3).startsWith(QStringLiteral("COM 3 (") + ports.entry(3) +
                                          QStringLiteral("): нет прав на работу с портом (")))
        << lines.value(3).toStdString();
    EXPECT_TRUE(lines.value(4).startsWith(QStringLiteral("COM 7 (") + ports.entry(7) +
                                          QStringLiteral("): порт занят другой программой (")))
        << lines.value(4).toStdString();
    // The permission refusal brings its own advice line, the group command for the serial devices.
    EXPECT_TRUE(lines.contains(QStringLiteral("sudo usermod -aG dialout $USER")));
    // Exactly two port names: the 40 absent ports are scanned but not named.
    EXPECT_EQ(texts[0].count(QStringLiteral("COM ")), 2);
    EXPECT_EQ(hook.opens, 42); // one open a port, no probe
}

TEST_F(DeviceSearch, TachographUnpluggedDuringTheProbeIsNotFound) {
    // It goes while the program waits for its probe reply: the scan goes on over the now absent
    // ports, and with nothing found nothing more is sent.
    TachographSim sim(ports, 1, {QStringLiteral("--mode"), QStringLiteral("silent")});
    // Stopped after 100 ms, while the search is still waiting for the silent simulator's reply.
    QTimer::singleShot(100, [&] { sim.stop(); });
    const QString labelBefore = form().sLabel_tach_num->text();
    form().Search_ButtonClick();
    waitForOperation(form());
    expectMessages({kNotFound});
    EXPECT_EQ(form().sComboBox_port->currentIndex(), -1);
    EXPECT_EQ(form().sLabel_tach_num->text(), labelBefore);
}

TEST_F(DeviceSearch, IdentityThatDoesNotComeWholeIsNotShown) {
    // Found, but its identity is missing, cut short or not a frame: one message, and the labels and
    // the list number keep what an earlier search read.
    for (const char* mode : {"probe-only", "identity-cut", "identity-babble", "truncated"}) {
        // Each failure is labelled with the mode it happened in; the simulator lives only for one
        // pass, so each pass takes COM 2 afresh.
        SCOPED_TRACE(mode);
        TachographSim sim(ports, 2, {QStringLiteral("--mode"), QString::fromLatin1(mode)});
        form().sLabel_tach_num->setText(QStringLiteral("11111111  В формате ФБУ: 0011111111RUS"));
        form().sLabel_nkm_num->setText(QStringLiteral("NKM-740--1"));
        form().sEdit_skzi_fbu_num->setText(QStringLiteral("4"));
        // Cleared so each pass sees only the messages of its own search.
        fixture.messages.clear();
        form().Search_ButtonClick();
        waitForOperation(form());
        expectMessages({kFound, kIdentityUnread});
        EXPECT_EQ(form().SelectedPortIndex, 1);
        EXPECT_EQ(form().sLabel_tach_num->text(), QStringLiteral("11111111  В формате ФБУ: 0011111111RUS"));
        EXPECT_EQ(form().sLabel_nkm_num->text(), QStringLiteral("NKM-740--1"));
        EXPECT_EQ(form().sEdit_skzi_fbu_num->text(), QStringLiteral("4"));
        // The identity is asked for once: a failed read is not retried.
        EXPECT_EQ(sim.requests("identity").size(), 1u);
    }
}

// Fields are 8 bytes of number, 16 of FBU form, 16 of tail (9 + 7) and 16 of head (10 + 6), for 56
// in all.
TEST_F(DeviceSearch, IdentityWithZeroBytesIsReceivedWholeAndZerosGiveNoCharacter) {
    // number "12345678" then 16 zero bytes; tail with zeros inside; head "-740-" behind zeros
    const QByteArray data = QByteArray("12345678") + QByteArray(16, '\0') +
                            QByteArray("0\0"
                                       "1\0\0"
                                       "2\x11\x13\xFF",
                                       9) +
                            QByteArray(7, '\0') + QByteArray("\0\0NKM-740-", 10) + QByteArray(6, '\0');
    ASSERT_EQ(data.size(), 56);
    // Passed as hex because a command-line argument cannot carry zero bytes.
    TachographSim sim(ports, 1, {QStringLiteral("--identity-hex"), QString::fromLatin1(data.toHex())});
    form().Search_ButtonClick();
    waitForOperation(form());

    // The 16 zero bytes of the FBU field give an empty text after the heading.
    EXPECT_EQ(form().sLabel_tach_num->text(), QStringLiteral("12345678  В формате ФБУ: "));
    // Head "NKM-740-" with its zeros dropped, the joining hyphen, then the tail's "0", "1", "2",
    // 11, 13 and FF with its zeros dropped: zeros give no character, the other bytes each give
    // one.
    EXPECT_EQ(form().sLabel_nkm_num->text(), QStringLiteral("NKM-740--012\u0011\u0013я"));
    EXPECT_EQ(form().sEdit_skzi_fbu_num->text(), QStringLiteral("1"));
}

TEST_F(DeviceSearch, SecondSearchFollowsTheTachographToAnotherPort) {
    auto first = std::make_unique<TachographSim>(ports, 3);
    form().Search_ButtonClick();
    waitForOperation(form());
    EXPECT_EQ(form().SelectedPortIndex, 2);
    // Destroying the simulator frees COM 3, which is absent for the second search.
    first.reset(); // unplugged from COM3...
    TachographSim moved(ports, 5, {QStringLiteral("--number"), QStringLiteral("55555555")});
    // Cleared so only the second search's messages are checked.
    fixture.messages.clear();

    form().Search_ButtonClick();
    waitForOperation(form());
    expectMessages({kFound});
    EXPECT_EQ(listEntries(), QStringList({QStringLiteral("COM 5"), kSearchEntry}));
    EXPECT_EQ(form().SelectedPortIndex, 4);
    EXPECT_TRUE(form().sLabel_tach_num->text().startsWith(QStringLiteral("55555555")));
    EXPECT_EQ(moved.requests("identity").size(), 1u);
}

TEST_F(DeviceSearch, PickingFromThePortList) {
    TachographSim sim(ports, 7);
    form().Search_ButtonClick();
    waitForOperation(form());
    ASSERT_EQ(form().SelectedPortIndex, 6);
    const auto requestsAfterSearch = sim.requests().size();

    // Picking a port selects it and reads nothing.
    form().sComboBox_port->insertItem(0, QStringLiteral("COM 42"));
    pick(QStringLiteral("COM 42"));
    EXPECT_EQ(form().SelectedPortIndex, 41);
    pick(QStringLiteral("COM 7"));
    EXPECT_EQ(form().SelectedPortIndex, 6);
    // Neither pick sent anything to the device.
    EXPECT_EQ(sim.requests().size(), requestsAfterSearch);

    // Picking "Найти устр-во" searches again.
    fixture.messages.clear();
    pick(kSearchEntry);
    waitForOperation(form());
    expectMessages({kFound});
    EXPECT_EQ(listEntries(), QStringList({QStringLiteral("COM 7"), kSearchEntry}));
    EXPECT_EQ(form().SelectedPortIndex, 6);
    // Two probes, one per search: the pick started a second full search.
    EXPECT_EQ(sim.requests("probe").size(), 2u);
}

TEST_F(DeviceSearch, NoSecondDeviceOperationWhileOneIsRunning) {
    TachographSim sim(ports, 1);
    const QList<QWidget*> deviceControls = {form().Search_Button, form().sComboBox_port,
                                            form().Write_Kalibr_Button, form().Read_GSM_Button,
                                            form().Write_GSM_Button};
    QList<bool> enabledDuring;
    Qt::CursorShape cursorDuring = Qt::ArrowCursor;
    // In the middle of the probe's wait (on the worker thread, the window handling its events) the
    // technician presses everything there is to press.
    QTimer::singleShot(150, [&] {
        for (QWidget* control : deviceControls)
            enabledDuring << control->isEnabled();
        if (const QCursor* cursor = QApplication::overrideCursor())
            cursorDuring = cursor->shape();
        QTest::mouseClick(form().Search_Button, Qt::LeftButton);
        form().Search_ButtonClick();
        form().sComboBox_portChange();
    });
    form().Search_ButtonClick();
    waitForOperation(form());

    // Every device control was disabled during the operation.
    EXPECT_EQ(enabledDuring, QList<bool>(deviceControls.size(), false));
    EXPECT_EQ(cursorDuring, Qt::WaitCursor);
    expectMessages({kFound});
    // One probe and one identity read prove none of the extra presses started a second operation.
    EXPECT_EQ(sim.requests("probe").size(), 1u);
    EXPECT_EQ(sim.requests("identity").size(), 1u);
    // Once the operation ends, every device control is enabled again.
    for (QWidget* control : deviceControls)
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

} // namespace
