// The window's side of the workshop's records: the history window opened from the top panel, its
// search and period, a kept job opened from it, and the shared database behind both, a real PostgreSQL
// server of the test's own, frozen where a workshop's server would hang.
#include "app/history/historywindow.h"
#include "job/keptjobs.h"
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "journal/record.h"
#include "journal/station.h"
#include "operations/sharing.h"
#include "platform/programfolder.h"
#include "privatepostgres.h"
#include "records/sender.h"
#include "records/setting.h"
#include "settings/settings_file.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::test;

namespace {

constexpr int kCom = 6;
// A limit for a hang on a loaded machine: a look at a frozen database gives up well before it.
constexpr int kWaitMs = 120 * 1000;

job::Job jobOf(const QString& vin, const QString& vrn) {
    job::Job job;
    job[job::Vin] = vin;
    job[job::Vrn] = vrn;
    job[job::CountryIndex] = QStringLiteral("43");
    job[job::OperatorIndex] = QStringLiteral("-1");
    return job;
}

// A calibration write's record at a given moment, its job kept in jobs/ as a write keeps it.
journal::Record appendWrite(const QString& folder, const QDateTime& at, const QString& vrn,
                            const QString& vin, bool keepJob, qint64 rotateAbove = journal::kRotateAbove) {
    const FixedClock clock(at);
    journal::CalibrationValues values;
    values.vin = vin;
    values.vrn = vrn;
    journal::Record record = journal::calibrationWriteRecord(
        {QStringLiteral("COM 6"), QStringLiteral("/dev/ttyACM0"), QStringLiteral("13000042"), QString()},
        values, QStringLiteral("Данные успешно записаны"));
    if (keepJob) {
        const auto kept = job::keepJob(folder, jobOf(vin, vrn), record.time, [](int) { return QString(); });
        EXPECT_TRUE(kept);
        record.keptJob = QFileInfo(*kept).fileName();
    }
    EXPECT_TRUE(journal::appendRecord(folder, record, rotateAbove));
    return record;
}

// The history window the top panel's button opened, listed at least once.
app::HistoryWindow* openHistory(app::TForm1& form) {
    form.Journal_Button->click();
    app::HistoryWindow* history = form.historyWindow;
    EXPECT_NE(history, nullptr);
    if (history) {
        EXPECT_TRUE(QTest::qWaitFor([history] { return !history->busy(); }, kWaitMs));
    }
    return history;
}

QStringList column(const app::HistoryWindow& history, int journalColumn) {
    QStringList values;
    for (const records::HistoryEntry& entry : history.entries())
        values << entry.values.value(journalColumn);
    return values;
}

class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setProgramFolderOverride(folder.path()); }
    void TearDown() override {
        fx.reset();
        platform::setProgramFolderOverride(previousFolder_);
    }
    app::TForm1& form() {
        if (!fx)
            fx = std::make_unique<FormFixture>();
        return *fx->form;
    }

    QTemporaryDir folder;
    PortsFolder ports; // the user's configuration folder of the test's own too
    std::unique_ptr<FormFixture> fx;
    const QString previousFolder_ = platform::programFolderOverride();
};

} // namespace

TEST_F(HistoryWindowTest, ItListsNewestFirstFindsANumberTypedAnyhowAndNarrowsToAPeriod) {
    const QDateTime now = QDateTime::currentDateTime();
    appendWrite(folder.path(), now.addYears(-1), QStringLiteral("А123ВС77"),
                QStringLiteral("XTA210990Y0000001"), false);
    appendWrite(folder.path(), now.addSecs(-120), QStringLiteral("Е777КХ99"),
                QStringLiteral("XTA210990Y0000002"), false);
    const journal::Record newest = appendWrite(folder.path(), now.addSecs(-60), QStringLiteral("А123ВС77"),
                                               QStringLiteral("XTA210990Y0000003"), true);

    app::HistoryWindow* history = openHistory(form());
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->windowTitle(), QStringLiteral("Журнал работ"));
    EXPECT_FALSE(history->fromDatabase());
    EXPECT_EQ(column(*history, journal::VinColumn),
              (QStringList{QStringLiteral("XTA210990Y0000003"), QStringLiteral("XTA210990Y0000002"),
                           QStringLiteral("XTA210990Y0000001")}));
    // The list's columns: time, operation, VRN, VIN, tachograph number, result, station.
    const QAbstractItemModel* model = history->recordsView->model();
    ASSERT_EQ(model->columnCount(), 7);
    QStringList captions;
    for (int c = 0; c < 7; ++c)
        captions << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Дата и время"), QStringLiteral("Операция"),
                                     QStringLiteral("Госномер"), QStringLiteral("VIN"),
                                     QStringLiteral("Номер тахографа"), QStringLiteral("Результат"),
                                     QStringLiteral("Станция")}));
    EXPECT_EQ(model->data(model->index(0, 0)).toString(),
              newest.time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    EXPECT_EQ(model->data(model->index(0, 2)).toString(), QStringLiteral("А123ВС77"));
    EXPECT_EQ(model->data(model->index(0, 6)).toString(), journal::hostName());

    // Every control the technician can reach has its accessible name.
    EXPECT_EQ(history->searchEdit->accessibleName(), QStringLiteral("Поиск"));
    for (QWidget* control : history->findChildren<QWidget*>()) {
        if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(history) ||
            control->parentWidget() != history)
            continue;
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(control->accessibleName().isEmpty());
    }

    // Latin letters, small ones and a space find the Cyrillic number.
    QSignalSpy listed(history, &app::HistoryWindow::listed);
    QTest::keyClicks(history->searchEdit, QStringLiteral("a123bc 77"));
    ASSERT_TRUE(listed.wait(kWaitMs));
    EXPECT_EQ(column(*history, journal::VinColumn),
              (QStringList{QStringLiteral("XTA210990Y0000003"), QStringLiteral("XTA210990Y0000001")}));
    history->periodList->setCurrentIndex(3); // "За 30 дней"
    EXPECT_EQ(column(*history, journal::VinColumn), QStringList{QStringLiteral("XTA210990Y0000003")});
    history->periodList->setCurrentIndex(5); // "Даты…": the two dates
    EXPECT_TRUE(history->fromDate->isEnabled());
    history->fromDate->setDate(now.date().addYears(-1));
    history->toDate->setDate(now.date().addYears(-1));
    EXPECT_EQ(column(*history, journal::VinColumn), QStringList{QStringLiteral("XTA210990Y0000001")});
    // No job was kept for that one.
    EXPECT_FALSE(history->openJobButton->isEnabled());

    // Esc closes.
    QTest::keyClick(history, Qt::Key_Escape);
    EXPECT_FALSE(history->isVisible());
}

// The list comes a journal file at a time, the newest first: across the files the records run newest
// first. A file of them that cannot be read lists nothing and says why.
TEST_F(HistoryWindowTest, AJournalMovedAsideIsListedNewestFirstAcrossItsFilesOrSaysWhyNot) {
    const QDateTime now = QDateTime::currentDateTime();
    QStringList newestFirst;
    for (int i = 0; i < 9; ++i) {
        const QString vin = QStringLiteral("XTA210990Y000000%1").arg(i);
        appendWrite(folder.path(), now.addSecs(i - 60), QStringLiteral("А123ВС77"), vin, false, 1500);
        newestFirst.prepend(vin);
    }
    ASSERT_GE(journal::journalFiles(folder.path()).size(), 3);
    app::HistoryWindow* history = openHistory(form());
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(column(*history, journal::VinColumn), newestFirst);
    EXPECT_EQ(history->recordsView->currentIndex().row(), 0);

    const QString oldest = QDir(folder.path()).filePath(journal::journalFiles(folder.path()).first());
    ASSERT_TRUE(QFile::remove(oldest));
    ASSERT_TRUE(QDir().mkdir(oldest));
    history->reload();
    ASSERT_TRUE(QTest::qWaitFor([history] { return !history->busy(); }, kWaitMs));
    EXPECT_TRUE(history->entries().empty());
    EXPECT_TRUE(history->sourceLabel->text().startsWith(QStringLiteral("Не удалось открыть файл журнала «")))
        << history->sourceLabel->text().toStdString();
}

TEST_F(HistoryWindowTest, EnterOpensTheKeptJobIntoTheMainWindowAsOpeningAFileDoes) {
    const QDateTime now = QDateTime::currentDateTime();
    appendWrite(folder.path(), now.addSecs(-60), QStringLiteral("А123ВС77"),
                QStringLiteral("XTA210990Y0000003"), true);
    form().sEdit_VIN->setText(QStringLiteral("typed before"));
    app::HistoryWindow* history = openHistory(form());
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->entries().size(), 1u);
    ASSERT_TRUE(history->openJobButton->isEnabled());
    history->searchEdit->setFocus();
    QTest::keyClick(history->searchEdit, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form().sEdit_VIN->text() == QStringLiteral("XTA210990Y0000003"); }, kWaitMs));
    EXPECT_EQ(form().sEdit_VRN->text(), QStringLiteral("А123ВС77"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form().historyWindow.isNull(); }, kWaitMs));
    EXPECT_TRUE(fx->messages.shown.empty());
}

TEST_F(HistoryWindowTest, NoJobIsOpenedIntoTheMainWindowWhileAnOperationRuns) {
    // The reply comes late: the write is under way while the history is looked at. Well within the
    // write's 200 ms wait, so that a loaded machine's delays cannot make the reply miss it.
    TachographSim sim(ports, kCom, {"--mode", "late", "--late-ms", "50"});
    appendWrite(folder.path(), QDateTime::currentDateTime().addSecs(-60), QStringLiteral("А123ВС77"),
                QStringLiteral("XTA210990Y0000003"), true);
    app::HistoryWindow* history = openHistory(form());
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(history->openJobButton->isEnabled());
    form().SelectedPortIndex = kCom - 1;
    fillCalibrationTab(form());
    const QString sentVin = form().sEdit_VIN->text();
    form().Write_Kalibr_Button->click();
    ASSERT_TRUE(form().operationRunning());
    EXPECT_FALSE(history->openJobButton->isEnabled());
    EXPECT_FALSE(form().Journal_Button->isEnabled());
    QTest::keyClick(history->searchEdit, Qt::Key_Return);
    fx->waitForOperation();
    EXPECT_EQ(form().sEdit_VIN->text(), sentVin);
    ASSERT_EQ(fx->messages.texts(), QStringList{QStringLiteral("Данные успешно записаны")});
    // After it, the job opens again.
    EXPECT_TRUE(history->openJobButton->isEnabled());
    EXPECT_TRUE(form().Journal_Button->isEnabled());
}

// ---- with the shared database ----

class SharedHistory : public HistoryWindowTest {
protected:
    static void SetUpTestSuite() {
        server_ = new PrivatePostgres;
        QString reason;
        if (!server_->start(&reason) || !server_->makeRecordsDatabase(QStringLiteral("kalibr"), &reason) ||
            !server_->makeStationRole(QStringLiteral("station_1"), QStringLiteral("one"), &reason) ||
            !server_->makeStationRole(QStringLiteral("station_2"), QStringLiteral("two"), &reason)) {
            failure_ = new QString(reason);
            return;
        }
        qputenv("PGPASSFILE", QFile::encodeName(server_->writePassFile(
                                  {{QStringLiteral("station_1"), QStringLiteral("one")},
                                   {QStringLiteral("station_2"), QStringLiteral("two")},
                                   {QStringLiteral("station_3"), QStringLiteral("not its password")}},
                                  QStringLiteral("pgpass"))));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete failure_;
        server_ = nullptr;
        failure_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(failure_) << failure_->toStdString();
        HistoryWindowTest::SetUp();
        QString reason;
        ASSERT_TRUE(
            server_->run(QStringLiteral("TRUNCATE kalibr.kalibr_record"), &reason, QStringLiteral("kalibr")))
            << reason.toStdString();
    }
    void TearDown() override {
        server_->thaw();
        HistoryWindowTest::TearDown();
    }
    static QString setting(const QString& role) {
        return server_->loginSetting(role, QStringLiteral("kalibr"));
    }
    static QStringList rows(const QString& sql) { return server_->column(sql, QStringLiteral("kalibr")); }

    static PrivatePostgres* server_;
    static QString* failure_;
};

PrivatePostgres* SharedHistory::server_ = nullptr;
QString* SharedHistory::failure_ = nullptr;

TEST_F(SharedHistory, EveryStationsRecordsComeFromTheDatabaseAndAnothersJobOpensHere) {
    // Another station's two records, one with its job kept, already in the database.
    QTemporaryDir otherProgram, otherConfig;
    const records::Place other{otherProgram.path(), otherConfig.path()};
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_2")), other.configFolder));
    ASSERT_TRUE(journal::nameStation(QStringLiteral("Пост 2"), other.configFolder));
    const QDateTime now = QDateTime::currentDateTime();
    journal::Record theirs = appendWrite(other.programFolder, now.addSecs(-30), QStringLiteral("В555ОР77"),
                                         QStringLiteral("XTA210990Y0000555"), true);
    appendWrite(other.programFolder, now.addSecs(-20), QStringLiteral("Е777КХ99"),
                QStringLiteral("XTA210990Y0000777"), false);
    // (its records were made with this station's name; the database gets what its journal holds)
    ASSERT_FALSE(records::sendQueued(other, records::Clock::now() + std::chrono::minutes(2)).problem);
    // This station's own, not yet sent.
    appendWrite(folder.path(), now.addSecs(-10), QStringLiteral("А123ВС77"),
                QStringLiteral("XTA210990Y0000123"), false);
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));

    app::HistoryWindow* history = openHistory(form());
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return history->fromDatabase() && history->entries().size() >= 2; }, kWaitMs))
        << history->sourceLabel->text().toStdString();
    EXPECT_TRUE(history->sourceLabel->text().startsWith(QStringLiteral("Общий журнал, все станции")));
    EXPECT_TRUE(column(*history, journal::VinColumn).contains(QStringLiteral("XTA210990Y0000555")));

    QSignalSpy listed(history, &app::HistoryWindow::listed);
    history->searchEdit->setText(QStringLiteral("b555op 77"));
    ASSERT_TRUE(listed.wait(kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history->busy(); }, kWaitMs));
    ASSERT_EQ(column(*history, journal::RecordIdColumn), QStringList{theirs.recordId});
    // The station as its record names it, and the login role the server saw add the record.
    EXPECT_EQ(history->recordsView->model()->index(0, 6).data().toString(),
              theirs.station + QStringLiteral(" (station_2)"));
    ASSERT_TRUE(history->openJobButton->isEnabled());
    history->openJobButton->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form().sEdit_VIN->text() == QStringLiteral("XTA210990Y0000555"); }, kWaitMs));
    EXPECT_EQ(form().sEdit_VRN->text(), QStringLiteral("В555ОР77"));
}

TEST_F(SharedHistory, ADatabaseThatDoesNotAnswerIsSaidOnceAndThisStationsRecordsAreListed) {
    appendWrite(folder.path(), QDateTime::currentDateTime(), QStringLiteral("А123ВС77"),
                QStringLiteral("XTA210990Y0000123"), false);
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    server_->freeze();
    app::HistoryWindow* history = openHistory(form());
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(history->fromDatabase());
    EXPECT_TRUE(history->sourceLabel->text().startsWith(QStringLiteral("Общий журнал недоступен: ")))
        << history->sourceLabel->text().toStdString();
    EXPECT_TRUE(history->sourceLabel->text().endsWith(QStringLiteral("Показаны записи этой станции.")));
    EXPECT_EQ(column(*history, journal::VrnColumn), QStringList{QStringLiteral("А123ВС77")});
    // Searching on does not ask the database again, nor say it again.
    QSignalSpy listed(history, &app::HistoryWindow::listed);
    history->searchEdit->setText(QStringLiteral("a123"));
    ASSERT_TRUE(listed.wait(kWaitMs));
    EXPECT_FALSE(history->busy());
    EXPECT_EQ(history->entries().size(), 1u);
    EXPECT_TRUE(fx->messages.shown.empty());
}

// The program's sender, once it has done the pass it starts with.
records::Sender& startedSender() {
    records::Sender* sender = operations::sharingSender();
    EXPECT_NE(sender, nullptr);
    if (sender) {
        EXPECT_TRUE(sender->waitForPasses(1, std::chrono::milliseconds(kWaitMs)));
    }
    return *sender;
}

// A pass of the sender after this moment, waited for.
void sendNow(records::Sender& sender) {
    const int pass = sender.poke();
    ASSERT_TRUE(sender.waitForPass(pass, records::Clock::now() + std::chrono::milliseconds(kWaitMs)));
}

TEST_F(SharedHistory, AWriteWithTheServerFrozenShowsItsResultWithoutWaitingAndTheRecordGoesOnceAfter) {
    TachographSim sim(ports, kCom);
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    form().SelectedPortIndex = kCom - 1;
    records::Sender& sender = startedSender();
    server_->freeze();
    int passesAtTheBox = -1;
    fx->messages.whileShown = [&](const platform::Message&) {
        if (passesAtTheBox < 0)
            passesAtTheBox = sender.passesDone();
    };
    fillCalibrationTab(form());
    form().Write_Kalibr_Button->click();
    fx->waitForOperation();
    ASSERT_EQ(fx->messages.texts(), QStringList{QStringLiteral("Данные успешно записаны")});
    // The result came while the pass the write started was still held by the frozen server.
    EXPECT_EQ(passesAtTheBox, 1);
    EXPECT_EQ(records::status().pending, 1);

    // It gives up at its bound; thawed, the record goes once, with its kept job.
    ASSERT_TRUE(sender.waitForPasses(2, std::chrono::milliseconds(kWaitMs)));
    server_->thaw();
    for (int pass = 0; pass < 10 && records::status().pending != 0; ++pass)
        sendNow(sender);
    EXPECT_EQ(rows(QStringLiteral("SELECT vrn || ' ' || (job IS NOT NULL) FROM kalibr.kalibr_record")),
              QStringList{QStringLiteral("А123ВС77 true")});
    EXPECT_EQ(records::status().pending, 0);
    // A server that was merely away is no box of its own.
    EXPECT_EQ(fx->messages.texts(), QStringList{QStringLiteral("Данные успешно записаны")});
}

TEST_F(SharedHistory, AWrongPasswordIsWarnedAboutOnceHoweverManyRecordsWait) {
    TachographSim sim(ports, kCom);
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_3"))));
    form().SelectedPortIndex = kCom - 1;
    fillCalibrationTab(form());
    for (int write = 0; write < 3; ++write) {
        form().Write_Kalibr_Button->click();
        fx->waitForOperation();
        sendNow(*operations::sharingSender());
        QTest::qWait(50); // the warning's box comes through the window's event queue
    }
    const QStringList texts = fx->messages.texts();
    EXPECT_EQ(texts.count(QStringLiteral("Данные успешно записаны")), 3);
    const qsizetype warnings = std::count_if(texts.begin(), texts.end(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Общий журнал недоступен: сервер не принял вход"));
    });
    EXPECT_EQ(warnings, 1) << texts.join(u'|').toStdString();
    EXPECT_EQ(records::status().pending, 3);
}

// The GSM login and password stay on the station that typed them: a real write sends its kept job with
// them masked, another station's job opens with them empty and says so once, and a file of the same
// name in this station's jobs/ is not taken for another station's record. This station's own record
// still opens from its file, with them.
TEST_F(SharedHistory, NoGsmLoginReachesTheDatabaseAndAnothersJobOpensWithoutItNorFromAFileOfItsName) {
    TachographSim sim(ports, kCom);
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    form().SelectedPortIndex = kCom - 1;
    records::Sender& sender = startedSender();
    const QString ours = QStringLiteral("\"internet\",\"gsmuser\",\"gsmSecret123\"");
    form().Edit_IP->setText(QStringLiteral("192.168.100.10"));
    form().Edit_port->setText(QStringLiteral("9000"));
    form().Edit_operator->setText(ours);
    form().Edit_int_send->setText(QStringLiteral("60"));
    form().Edit_int_save->setText(QStringLiteral("30"));
    form().Write_GSM_Button->click();
    fx->waitForOperation();
    ASSERT_EQ(fx->messages.texts(), QStringList{QStringLiteral("Данные успешно записаны")});
    for (int pass = 0; pass < 10 && records::status().pending != 0; ++pass)
        sendNow(sender);
    ASSERT_EQ(records::status().pending, 0);

    // Another station's calibration, its job kept with its own login and password, and sent.
    QTemporaryDir otherProgram, otherConfig;
    const records::Place other{otherProgram.path(), otherConfig.path()};
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_2")), other.configFolder));
    journal::CalibrationValues values;
    values.vin = QStringLiteral("XTA210990Y0000555");
    values.vrn = QStringLiteral("В555ОР77");
    const journal::Record theirs = journal::calibrationWriteRecord(
        {QStringLiteral("COM 6"), QStringLiteral("/dev/ttyACM0"), QStringLiteral("13000042"), QString()},
        values, QStringLiteral("Данные успешно записаны"));
    job::Job theirJob = jobOf(values.vin, values.vrn);
    theirJob[job::ConnectionString] = QStringLiteral("\"internet\",\"theiruser\",\"theirSecret\"");
    const auto kept = job::keepJob(other.programFolder, theirJob, theirs.time, [](int) { return QString(); });
    ASSERT_TRUE(kept);
    journal::Record sent = theirs;
    sent.keptJob = QFileInfo(*kept).fileName();
    ASSERT_TRUE(journal::appendRecord(other.programFolder, sent, journal::kRotateAbove));
    ASSERT_FALSE(records::sendQueued(other, records::Clock::now() + std::chrono::minutes(2)).problem);
    // A job of the same name and vehicle in this station's jobs/, with logins of this station's own.
    job::Job local = theirJob;
    local[job::ConnectionString] = QStringLiteral("\"internet\",\"localuser\",\"localSecret\"");
    {
        QFile file(QDir(folder.path()).filePath(QStringLiteral("jobs/") + sent.keptJob));
        ASSERT_TRUE(file.open(QIODevice::NewOnly));
        file.write(settings::encode(local.values()));
    }

    const QStringList jobs =
        rows(QStringLiteral("SELECT job FROM kalibr.kalibr_record ORDER BY recorded_at"));
    ASSERT_EQ(jobs.size(), 2);
    for (const QString& text : jobs) {
        EXPECT_EQ(text.split(QStringLiteral("\r\n")).value(job::ConnectionString),
                  QStringLiteral("\"internet\",\"***\",\"***\""));
        for (const char* secret : {"gsmuser", "gsmSecret123", "theiruser", "theirSecret"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    }

    app::HistoryWindow* history = openHistory(form());
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return history->fromDatabase() && history->entries().size() == 2; }, kWaitMs))
        << history->sourceLabel->text().toStdString();
    const auto openRecord = [&](const QString& recordId) {
        const QStringList ids = column(*history, journal::RecordIdColumn);
        ASSERT_TRUE(ids.contains(recordId));
        history->recordsView->selectRow(int(ids.indexOf(recordId)));
        ASSERT_TRUE(history->openJobButton->isEnabled());
        history->openJobButton->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form().historyWindow.isNull(); }, kWaitMs));
    };
    openRecord(theirs.recordId);
    EXPECT_EQ(form().sEdit_VIN->text(), values.vin);
    EXPECT_EQ(form().Edit_operator->text(), QStringLiteral("\"internet\",\"\",\"\""));
    const QString notice =
        QStringLiteral("Задание взято из общего журнала, где логин и пароль GSM не хранятся: "
                       "в строке подключения они оставлены пустыми.\n"
                       " Введите их перед записью настроек GSM.");
    EXPECT_EQ(fx->messages.texts(), (QStringList{QStringLiteral("Данные успешно записаны"), notice}));

    // This station's own record, listed from the database, opens from its file with them.
    form().Edit_operator->clear();
    history = openHistory(form());
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return history->fromDatabase() && history->entries().size() == 2; }, kWaitMs));
    const QString ownId =
        rows(QStringLiteral("SELECT record_id::text FROM kalibr.kalibr_record WHERE job_file <> '")
                 .append(sent.keptJob)
                 .append(u'\''))
            .value(0);
    openRecord(ownId);
    EXPECT_EQ(form().Edit_operator->text(), ours);
    EXPECT_EQ(fx->messages.texts().size(), 2);
}
