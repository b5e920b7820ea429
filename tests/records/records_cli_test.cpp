// orlix-kalibr and the shared records, run as the real built program in a process of its own against a
// simulated tachograph and a PostgreSQL server of the test's own: the three lines that connect a
// station, a command's bounded wait for its own record, a command killed just after its record was
// journalled, and every station's journal listed.
#include "device/frames.h"
#include "job/job.h"
#include "job/keptjobs.h"
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "journal/record.h"
#include "platform/programfolder.h"
#include "privatepostgres.h"
#include "records/queue.h"
#include "records/sender.h"
#include "records/setting.h"
#include "settings/settings_file.h"
#include "support/fixedclock.h"
#include "support/samplejob.h"
#include "support/tachographsim.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace kalibr::test {
namespace {

constexpr int kCom = 7;
constexpr int kRunLimitMs = 180 * 1000; // a hang on a loaded machine, never an expectation

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// A station: orlix-kalibr in a program folder of its own; its configuration folder is the ports
// folder's (XDG_CONFIG_HOME), where records.conf and station.conf go too.
class Station {
public:
    Station() {
        bin_ = dir_.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin_);
        platform::copyShippedFiles(bin_);
        // A hard link (or a copy), so that the program's folder is this one: a symbolic link would
        // take the program back to the build's folder.
        const QByteArray program = QFile::encodeName(bin_ + QStringLiteral("/orlix-kalibr"));
        if (::link(KALIBR_CLI, program.constData()) != 0) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(KALIBR_CLI), bin_ + QStringLiteral("/orlix-kalibr")));
        }
    }
    QString folder() const { return bin_; }
    records::Place place() const { return {bin_, platform::configFolder()}; }

    std::unique_ptr<QProcess> start(const QStringList& arguments) const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process->setProcessEnvironment(env);
        process->start(bin_ + QStringLiteral("/orlix-kalibr"), arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    static CliRun finish(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(kRunLimitMs)) << "orlix-kalibr did not end";
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    CliRun run(const QStringList& arguments) const {
        auto process = start(arguments);
        return finish(*process);
    }

    // A job every check passes, as "Сохранить" writes it.
    QString job() const {
        const QStringList values = sampleJob();
        const QString path = dir_.filePath(QStringLiteral("job.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings::encode(values));
        return path;
    }
    std::size_t journalled() const {
        const auto records = journal::readJournal(bin_);
        return records ? records->size() : 0;
    }

private:
    QTemporaryDir dir_;
    QString bin_;
};

class RecordsCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new PrivatePostgres;
        QString reason;
        if (!server_->start(&reason) ||
            !server_->makeStationRole(QStringLiteral("station_1"), QStringLiteral("one"), &reason, false) ||
            !server_->makeStationRole(QStringLiteral("station_2"), QStringLiteral("two"), &reason, false)) {
            failure_ = new QString(reason);
            return;
        }
        qputenv("PGPASSFILE", QFile::encodeName(server_->writePassFile(
                                  {{QStringLiteral("station_1"), QStringLiteral("one")},
                                   {QStringLiteral("station_2"), QStringLiteral("two")}},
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
        static int databases = 0;
        database_ = QStringLiteral("records_cli_%1").arg(++databases);
        QString reason;
        ASSERT_TRUE(server_->run(QStringLiteral("CREATE DATABASE %1").arg(database_), &reason))
            << reason.toStdString();
    }
    void TearDown() override { server_->thaw(); }

    QString setting(const QString& role) const { return server_->loginSetting(role, database_); }
    QStringList rows(const QString& sql) const { return server_->column(sql, database_); }
    // The administrator makes the schema, as the documentation says, with orlix-kalibr itself.
    void initialise(const Station& station) const {
        const CliRun init = station.run(
            {QStringLiteral("records"), QStringLiteral("init"), server_->adminSetting(database_)});
        ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
        EXPECT_TRUE(init.out.startsWith(QStringLiteral("schema_version: 1"))) << init.out.toStdString();
        QString reason;
        ASSERT_TRUE(server_->run(QStringLiteral("GRANT kalibr_station TO station_1, station_2"), &reason))
            << reason.toStdString();
    }

    PortsFolder ports;
    QString database_;
    static PrivatePostgres* server_;
    static QString* failure_;
};

PrivatePostgres* RecordsCli::server_ = nullptr;
QString* RecordsCli::failure_ = nullptr;

} // namespace

TEST_F(RecordsCli, ThreeLinesConnectAStationAndNothingShowsThePassword) {
    Station station;
    initialise(station);
    // A password in the setting is refused, and nothing is kept.
    const CliRun withPassword =
        station.run({QStringLiteral("records"), QStringLiteral("connect"),
                     setting(QStringLiteral("station_1")) + QStringLiteral(" password=one")});
    EXPECT_EQ(withPassword.exitCode, 1);
    EXPECT_TRUE(withPassword.err.contains(QStringLiteral("~/.pgpass")));
    EXPECT_FALSE(withPassword.err.contains(QStringLiteral("password=one")));
    EXPECT_FALSE(QFile::exists(platform::configFolder() + QStringLiteral("/records.conf")));

    const CliRun connect = station.run(
        {QStringLiteral("records"), QStringLiteral("connect"), setting(QStringLiteral("station_1"))});
    ASSERT_EQ(connect.exitCode, 0) << connect.err.toStdString();
    const CliRun named = station.run({QStringLiteral("records"), QStringLiteral("station"),
                                      QStringLiteral("Пост 1"), QStringLiteral("--json")});
    ASSERT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_EQ(named.json()[QStringLiteral("station")].toString(), QStringLiteral("Пост 1"));

    const CliRun status =
        station.run({QStringLiteral("records"), QStringLiteral("status"), QStringLiteral("--json")});
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    const QJsonObject o = status.json();
    EXPECT_EQ(o[QStringLiteral("database")].toString(), setting(QStringLiteral("station_1")));
    EXPECT_EQ(o[QStringLiteral("pending")].toInt(-1), 0);
    EXPECT_TRUE(o.contains(QStringLiteral("last_sent")));
    EXPECT_TRUE(o[QStringLiteral("last_error")].isNull());

    // A search journals its record, and the record is in the database when the command ends.
    TachographSim sim(ports, kCom);
    const CliRun search =
        station.run({QStringLiteral("search"), QStringLiteral("--port"), QStringLiteral("COM7")});
    ASSERT_EQ(search.exitCode, 0) << search.err.toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT station || ' ' || operation FROM kalibr_record")),
              QStringList{QStringLiteral("Пост 1 Поиск тахографа")});
    for (const CliRun& r : {connect, named, status, search})
        EXPECT_FALSE(r.out.contains(QStringLiteral("one")) && r.out.contains(QStringLiteral("password")));
}

TEST_F(RecordsCli, AWriteWaitsAtMostItsBoundForItsRecordThenLeavesItQueuedAndSaysSo) {
    Station station;
    initialise(station);
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    TachographSim sim(ports, kCom);
    server_->freeze();
    const CliRun write = station.run({QStringLiteral("write-calibration"), station.job(),
                                      QStringLiteral("--port"), QStringLiteral("COM7")});
    // The tachograph took it: the status says so, and the record waits.
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    EXPECT_TRUE(write.err.contains(QStringLiteral("Общий журнал: запись не отправлена за 5 с")))
        << write.err.toStdString();
    EXPECT_EQ(records::status(station.place()).pending, 1);
    server_->thaw();

    const CliRun sync =
        station.run({QStringLiteral("records"), QStringLiteral("sync"), QStringLiteral("--json")});
    ASSERT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    EXPECT_EQ(sync.json()[QStringLiteral("pending")].toInt(-1), 0);
    // Once, with the kept job's lines.
    EXPECT_EQ(rows(QStringLiteral("SELECT vrn || ' ' || split_part(job, E'\\r\\n', 1) FROM kalibr_record")),
              QStringList{QStringLiteral("А123ВС77 XTA210990Y1234567")});
    const CliRun again = station.run({QStringLiteral("records"), QStringLiteral("sync")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM kalibr_record")), QStringList{QStringLiteral("1")});
}

TEST_F(RecordsCli, ACommandKilledJustAfterItsRecordWasJournalledHasItSentAtTheNextStart) {
    Station station;
    initialise(station);
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    TachographSim sim(ports, kCom);
    server_->freeze();
    auto search = station.start({QStringLiteral("search"), QStringLiteral("--port"), QStringLiteral("COM7")});
    // The record is in the journal; the command is waiting for the frozen server.
    for (int i = 0; i < 1800 && station.journalled() == 0; ++i)
        QThread::msleep(100);
    ASSERT_EQ(station.journalled(), 1u);
    ASSERT_GT(search->processId(), 0);
    ::kill(pid_t(search->processId()), SIGKILL);
    search->waitForFinished(kRunLimitMs);
    server_->thaw();

    // The next start of the program sends it with its own.
    const CliRun next =
        station.run({QStringLiteral("search"), QStringLiteral("--port"), QStringLiteral("COM7")});
    ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_FALSE(next.err.contains(QStringLiteral("Общий журнал")));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) || ' ' || count(DISTINCT record_id) FROM kalibr_record")),
              QStringList{QStringLiteral("2 2")});
    EXPECT_EQ(records::status(station.place()).pending, 0);
}

TEST_F(RecordsCli, JournalOfAllStationsComesFromTheDatabaseOrSaysOnceWhyNot) {
    Station first, second;
    initialise(first);
    // The second station's record, sent from its own folder and configuration.
    {
        QTemporaryDir config;
        ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_2")), config.path()));
        journal::CalibrationValues values;
        values.vrn = QStringLiteral("A123BC 77");
        const FixedClock earlier(QDateTime::currentDateTime().addSecs(-60));
        journal::Record theirs =
            journal::calibrationWriteRecord({}, values, QStringLiteral("Данные успешно записаны"));
        theirs.station = QStringLiteral("Пост 2");
        ASSERT_TRUE(journal::appendRecord(second.folder(), theirs));
        ASSERT_FALSE(records::sendQueued({second.folder(), config.path()},
                                         records::Clock::now() + std::chrono::minutes(2))
                         .problem);
    }
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    journal::CalibrationValues values;
    values.vrn = QStringLiteral("А123ВС77");
    const FixedClock later(QDateTime::currentDateTime().addSecs(-30));
    journal::Record ours =
        journal::calibrationWriteRecord({}, values, QStringLiteral("Данные успешно записаны"));
    ours.station = QStringLiteral("Пост 1");
    ASSERT_TRUE(journal::appendRecord(first.folder(), ours));
    ASSERT_EQ(first.run({QStringLiteral("records"), QStringLiteral("sync")}).exitCode, 0);

    const CliRun all =
        first.run({QStringLiteral("journal"), QStringLiteral("--all-stations"), QStringLiteral("--vrn"),
                   QStringLiteral("a123bc 77"), QStringLiteral("--json")});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_TRUE(all.err.isEmpty()) << all.err.toStdString();
    QStringList stations;
    for (const auto& r : all.json()[QStringLiteral("records")].toArray())
        stations << r.toObject()[QStringLiteral("station")].toString();
    EXPECT_EQ(stations, (QStringList{QStringLiteral("Пост 2"), QStringLiteral("Пост 1")}));

    server_->stop();
    const CliRun away =
        first.run({QStringLiteral("journal"), QStringLiteral("--all-stations"), QStringLiteral("--json")});
    QString reason;
    ASSERT_TRUE(server_->start(&reason)) << reason.toStdString();
    ASSERT_EQ(away.exitCode, 0) << away.err.toStdString();
    EXPECT_EQ(away.err.count(QStringLiteral("Общий журнал недоступен")), 1) << away.err.toStdString();
    EXPECT_TRUE(away.err.contains(QStringLiteral("Показаны записи этой станции.")));
    const QJsonArray local = away.json()[QStringLiteral("records")].toArray();
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(local[0].toObject()[QStringLiteral("station")].toString(), QStringLiteral("Пост 1"));
}

// Two stations write the same VIN, the later with another plate: every station's due list takes the
// later write, whatever its station, with the old plate beside the new and the owner of its own kept
// job (from the database); each station's own list has only its own write.
TEST_F(RecordsCli, DueOfAllStationsTakesTheLatestAcceptedWriteWhateverItsStation) {
    Station first, second;
    initialise(first);
    const QDate today(2028, 2, 28);
    // A write as the station records it: its row, and the job it keeps.
    const auto write = [&](const Station& station, const QDateTime& at, const QString& vin,
                           const QString& vrn, const QDate& due, const QString& owner, const QString& name) {
        QStringList values = sampleJob();
        values[settings::Vin] = vin;
        values[settings::Vrn] = vrn;
        values[settings::NextCalibration] = due.toString(QStringLiteral("dd.MM.yyyy"));
        values[settings::Owner] = owner;
        const FixedClock clock(at);
        journal::CalibrationValues v;
        v.vin = vin;
        v.vrn = vrn;
        v.nextCalibration = values[settings::NextCalibration];
        journal::Record record = journal::calibrationWriteRecord({}, v, device::writeAcceptedText());
        record.station = name;
        const auto kept = job::keepJob(station.folder(), job::openedJob(values), record.time,
                                       [](int line) { return QString::number(line); });
        ASSERT_TRUE(kept) << qPrintable(kept.error());
        record.keptJob = QFileInfo(*kept).fileName();
        ASSERT_TRUE(journal::appendRecord(station.folder(), record));
    };
    {
        QTemporaryDir config;
        ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_2")), config.path()));
        write(second, QDateTime(today.addYears(-2), QTime(9, 0)), QStringLiteral("XTA210990Y1234567"),
              QStringLiteral("А123ВС77"), today.addDays(500), QStringLiteral("ООО Первый"),
              QStringLiteral("Пост 2"));
        write(second, QDateTime(today.addYears(-2), QTime(9, 30)), QStringLiteral("X9P23451K0001234"),
              QStringLiteral("Е777КХ99"), today.addDays(-1), QStringLiteral("ИП Второй"),
              QStringLiteral("Пост 2"));
        ASSERT_FALSE(records::sendQueued({second.folder(), config.path()},
                                         records::Clock::now() + std::chrono::minutes(2))
                         .problem);
    }
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    write(first, QDateTime(today.addDays(-30), QTime(14, 0)), QStringLiteral("xta 210990y1234567"),
          QStringLiteral("О456РТ50"), today.addDays(12), QStringLiteral("ООО Новый"),
          QStringLiteral("Пост 1"));
    ASSERT_EQ(first.run({QStringLiteral("records"), QStringLiteral("sync")}).exitCode, 0);

    const auto list = [&](const QStringList& more) {
        const CliRun run = first.run(QStringList{QStringLiteral("due"), QStringLiteral("--today"),
                                                 QStringLiteral("2028-02-28"), QStringLiteral("--json")} +
                                     more);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return run;
    };
    const CliRun all = list({QStringLiteral("--all-stations")});
    EXPECT_TRUE(all.err.isEmpty()) << all.err.toStdString();
    const QJsonArray vehicles = all.json()[QStringLiteral("vehicles")].toArray();
    ASSERT_EQ(vehicles.size(), 2) << all.out.toStdString();
    const QJsonObject overdue = vehicles[0].toObject();
    EXPECT_EQ(overdue[QStringLiteral("vrn")].toString(), QStringLiteral("Е777КХ99"));
    EXPECT_EQ(overdue[QStringLiteral("days_left")].toInt(), -1);
    EXPECT_EQ(overdue[QStringLiteral("station")].toString(), QStringLiteral("Пост 2"));
    EXPECT_EQ(overdue[QStringLiteral("owner")].toString(), QStringLiteral("ИП Второй"));
    const QJsonObject replaced = vehicles[1].toObject();
    EXPECT_EQ(replaced[QStringLiteral("vrn")].toString(), QStringLiteral("О456РТ50"));
    EXPECT_EQ(replaced[QStringLiteral("previous_vrn")].toString(), QStringLiteral("А123ВС77"));
    EXPECT_EQ(replaced[QStringLiteral("days_left")].toInt(), 12);
    EXPECT_EQ(replaced[QStringLiteral("station")].toString(), QStringLiteral("Пост 1"));
    EXPECT_EQ(replaced[QStringLiteral("owner")].toString(), QStringLiteral("ООО Новый"));

    // This station alone knows only its own write.
    const QJsonArray own = list({}).json()[QStringLiteral("vehicles")].toArray();
    ASSERT_EQ(own.size(), 1);
    EXPECT_TRUE(own[0].toObject()[QStringLiteral("previous_vrn")].isNull());

    // A database away: this station's list, and why, said once.
    server_->stop();
    const CliRun away = list({QStringLiteral("--all-stations")});
    QString reason;
    ASSERT_TRUE(server_->start(&reason)) << reason.toStdString();
    EXPECT_EQ(away.err.count(QStringLiteral("Общий журнал недоступен")), 1) << away.err.toStdString();
    EXPECT_EQ(away.json()[QStringLiteral("vehicles")].toArray().size(), 1);
}

} // namespace kalibr::test
