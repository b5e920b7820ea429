// The window never waits for the network, and its work off its thread never outlives what it uses.
// The shared database is named by a host whose name lookup does not answer until the test lets it: the
// test's own getaddrinfo, which libpq calls (a resolver that does not answer, where no bound of the
// program's own reaches). Meanwhile the history window is used, the shared journal set anew, the window
// closed.
#include "app/history/historywindow.h"
#include "app/history/sharedjournaldialog.h"
#include "journal/journalfile.h"
#include "journal/record.h"
#include "operations/background.h"
#include "operations/sharing.h"
#include "platform/programfolder.h"
#include "records/setting.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <thread>

using namespace kalibr;
using namespace kalibr::test;

namespace {

// The host whose lookup hangs, and the lookups of it under way.
constexpr char kStuckHost[] = "stuck.kalibr.test";
std::mutex lookupMutex;
std::condition_variable lookupChanged;
int lookupsWaiting = 0;
int lookupsEnded = 0; // before the test let them
bool lookupsReleased = false;

// A fail-safe: a program that does wait for the lookup gets its answer after this, and the test fails.
constexpr auto kLookupHang = std::chrono::seconds(120);
constexpr int kWaitMs = 60 * 1000;

} // namespace

// Every name lookup of the test program comes here first (libpq's among them).
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) noexcept {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!node || std::strcmp(node, kStuckHost) != 0)
        return real(node, service, hints, result);
    std::unique_lock<std::mutex> lock(lookupMutex);
    ++lookupsWaiting;
    lookupChanged.notify_all();
    if (!lookupChanged.wait_for(lock, kLookupHang, [] { return lookupsReleased; }))
        ++lookupsEnded;
    --lookupsWaiting;
    lookupChanged.notify_all();
    return EAI_AGAIN;
}

namespace {

int waitingLookups() {
    const std::lock_guard<std::mutex> lock(lookupMutex);
    return lookupsWaiting;
}

// Lookups that ended by themselves, the program having waited for them.
int endedLookups() {
    const std::lock_guard<std::mutex> lock(lookupMutex);
    return lookupsEnded;
}

void releaseLookups() {
    const std::lock_guard<std::mutex> lock(lookupMutex);
    lookupsReleased = true;
    lookupChanged.notify_all();
}

QString stuckSetting(const char* user) {
    return QStringLiteral("host=%1 port=5432 dbname=kalibr user=%2 sslmode=disable")
        .arg(QLatin1String(kStuckHost), QLatin1String(user));
}

class NeverWaits : public ::testing::Test {
protected:
    void SetUp() override {
        {
            const std::lock_guard<std::mutex> lock(lookupMutex);
            lookupsReleased = false;
            lookupsEnded = 0;
        }
        platform::setProgramFolderOverride(folder.path());
        // A record queued: the sender's pass connects for it, and hangs in the lookup.
        journal::CalibrationValues values;
        values.vin = QStringLiteral("XTA210990Y0000001");
        values.vrn = QStringLiteral("А123ВС77");
        const journal::Record record = journal::calibrationWriteRecord(
            {QStringLiteral("COM 6"), QStringLiteral("/dev/ttyACM0"), QStringLiteral("13000042"), QString()},
            values, QStringLiteral("Данные успешно записаны"));
        ASSERT_TRUE(journal::appendRecord(folder.path(), record));
        ASSERT_TRUE(records::setDatabaseSetting(stuckSetting("station_1")));
    }
    void TearDown() override {
        releaseLookups();
        fx.reset();
        // Every lookup the program left behind ends now, and with it the work that waited on it.
        EXPECT_TRUE(QTest::qWaitFor([] { return waitingLookups() == 0; }, kWaitMs));
        EXPECT_EQ(operations::endBackgroundWork(std::chrono::milliseconds(kWaitMs)), 0);
        platform::setProgramFolderOverride(previousFolder_);
    }

    QTemporaryDir folder;
    PortsFolder ports; // the user's configuration folder of the test's own too
    std::unique_ptr<FormFixture> fx;
    const QString previousFolder_ = platform::programFolderOverride();
};

// The window's sender is inside the name lookup: setting the shared journal anew and closing the window
// both return while the lookup still hangs.
TEST_F(NeverWaits, SettingTheSharedJournalOrClosingTheWindowDoesNotWaitForANameLookup) {
    fx = std::make_unique<FormFixture>();
    ASSERT_TRUE(QTest::qWaitFor([] { return waitingLookups() >= 1; }, kWaitMs))
        << "the sender never looked the host up";

    fx->form->Journal_Button->click();
    app::HistoryWindow* history = fx->form->historyWindow;
    ASSERT_NE(history, nullptr);
    history->sharedJournalButton->click();
    auto* dialog = history->findChild<app::SharedJournalDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->databaseEdit->setText(stuckSetting("station_2"));
    dialog->okButton->click(); // the sender in its lookup is replaced by a new one
    EXPECT_TRUE(records::databaseSetting()->contains(QStringLiteral("station_2")));
    EXPECT_EQ(endedLookups(), 0) << "OK waited for the lookup to end";

    history->closeButton->click();
    fx.reset(); // the main window closes: the sender ends
    EXPECT_EQ(endedLookups(), 0) << "the window's end waited for the lookup to end";
    EXPECT_GE(waitingLookups(), 1);
    EXPECT_EQ(operations::sharingSender(), nullptr);
}

// The history's look at the database hangs in the lookup: the window closes at once, and the look's
// late end hands nothing to the window that has gone.
TEST_F(NeverWaits, AHistoryWindowClosedWhileItsLookHangsIsGoneAndTheLookEndsOnItsOwn) {
    auto window = std::make_unique<app::HistoryWindow>(
        nullptr, [](const QStringList&) {}, std::function<void()>{});
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([] { return waitingLookups() >= 1; }, kWaitMs));
    EXPECT_TRUE(window->busy());
    EXPECT_GE(operations::backgroundWorkRunning(), 1);
    window.reset();
    // At the program's end, a work that does not stop in time is left to end by itself.
    EXPECT_GE(operations::endBackgroundWork(std::chrono::milliseconds(50)), 1);
    releaseLookups();
    ASSERT_TRUE(QTest::qWaitFor([] { return operations::backgroundWorkRunning() == 0; }, kWaitMs));
    QCoreApplication::processEvents(); // nothing was handed back to run now
}

// The one way off the window's thread: results come back on the window's thread while their Background
// lives, never after.
TEST(Background, HandsBackOnItsOwnThreadWhileItLivesAndDropsWhatComesAfter) {
    const std::thread::id windowThread = std::this_thread::get_id();
    std::vector<int> got;
    std::thread::id handedOn;
    {
        operations::Background background;
        background.run<int>(
            [windowThread](const operations::StopToken& stop) {
                EXPECT_TRUE(std::this_thread::get_id() != windowThread);
                stop.post([] {}); // a part, before the result
                return 42;
            },
            [&](int result) {
                got.push_back(result);
                handedOn = std::this_thread::get_id();
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, kWaitMs));
        EXPECT_EQ(got, std::vector<int>{42});
        EXPECT_TRUE(handedOn == windowThread);
    }

    // Gone while its work runs: the work is asked to stop, the Background does not wait, and neither
    // the parts nor the result reach anything.
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<bool> stopSeen{false};
    auto background = std::make_unique<operations::Background>();
    background->run<int>(
        [&gate, &stopSeen](const operations::StopToken& stop) {
            const std::lock_guard<std::mutex> lock(gate);
            stopSeen = stop.stopRequested();
            stop.post([] { ADD_FAILURE() << "a part handed back after its Background went"; });
            return 1;
        },
        [](int) { ADD_FAILURE() << "a result handed back after its Background went"; });
    background.reset();
    held.unlock();
    ASSERT_TRUE(QTest::qWaitFor([] { return operations::backgroundWorkRunning() == 0; }, kWaitMs));
    EXPECT_TRUE(stopSeen);
    QCoreApplication::processEvents();
}

} // namespace
