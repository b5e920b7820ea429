// orlix-kalibr and the shared records, run as the real built program in a process of its own against a
// simulated tachograph and a PostgreSQL server of the test's own: the three lines that connect a
// station, a command's bounded wait for its own record, a command killed just after its record was
// journalled, and every station's journal listed.
#include "device/frames.h"
#include "device/gsm_block.h"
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
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kalibr::test {
namespace {

// Port number of the simulated tachograph; every command here names it as "COM7", so the two must
// stay in step.
constexpr int kCom = 7;
constexpr int kRunLimitMs = 180 * 1000; // a hang on a loaded machine, never an expectation

// The outcome of one run of the program: its exit code and everything it wrote to standard output
// and standard error.
struct CliRun {
    // Stays -1 when the process crashed or was killed (finish only takes exitCode() on a normal
    // exit), so a crash never looks like exit code 0.
    int exitCode = -1;
    QString out;
    QString err;
    // Standard output parsed as one JSON object; output that is not a JSON object gives an empty
    // object, so lookups are undefined and the toInt(-1) defaults used by the tests make such a
    // failure show.
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// A station: orlix-kalibr in a program folder of its own; its configuration folder is the ports
// folder's (XDG_CONFIG_HOME), where records.conf and station.conf go too.
class Station {
public:
    // Builds the station's program folder: a bin folder inside the temporary folder, the shipped
    // files copied into it, then the program placed beside them under its own name.
    Station() {
        bin_ = dir_.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin_);
        platform::copyShippedFiles(bin_);
        // A hard link (or a copy), so that the program's folder is this one: a symbolic link would
        // take the program back to the build's folder.
        const QByteArray program = QFile::encodeName(bin_ + QStringLiteral("/orlix-kalibr"));
        // link() fails, for example, when the temporary folder lies on another file system than
        // the build; the copy then gives the same folder layout.
        if (::link(KALIBR_CLI, program.constData()) != 0) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(KALIBR_CLI), bin_ + QStringLiteral("/orlix-kalibr")));
        }
    }
    QString folder() const { return bin_; }
    // The pair the records functions take: this station's program folder and the configuration
    // folder that platform::configFolder() currently reports, which each test's ports member sets.
    records::Place place() const { return {bin_, platform::configFolder()}; }

    // Full path of the program inside this station's bin folder; start runs it from here, so the
    // program sees this folder as its own.
    QString program() const { return bin_ + QStringLiteral("/orlix-kalibr"); }
    // A variable of the program's environment, for the runs after.
    void setEnvironment(const QString& name, const QString& value) { environment_.insert(name, value); }

    // The program, or another command that runs it (given first, the program's arguments after).
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QStringList& runner = {}) const {
        // A new process object for each run; the caller owns it and must wait for it through
        // finish or waitForFinished.
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The display variables are taken out so the program never reaches a display server and
        // runs only as a command.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The station's own variables go in last, so they override inherited ones; PGPASSFILE
        // given by setEnvironment wins over the one the suite puts in the test process's
        // environment.
        env.insert(environment_);
        process->setProcessEnvironment(env);
        // With a runner, the runner's first word is started and the program path comes after the
        // runner's remaining words: {"unshare","-m","sh","-c",script,file} runs "unshare -m sh -c
        // script file <program> <arguments>", where sh sees file as $0 and the program with its
        // arguments as "$@".
        if (runner.isEmpty())
            process->start(program(), arguments);
        else
            process->start(runner.front(), runner.mid(1) + QStringList{program()} + arguments);
        // Only checks that the process started; the caller decides how long to wait for its end.
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    // Waits up to kRunLimitMs, then reads both output channels whole, after the process has ended.
    static CliRun finish(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(kRunLimitMs)) << "orlix-kalibr did not end";
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    // Starts and finishes one run with the station's environment; it blocks for up to kRunLimitMs.
    CliRun run(const QStringList& arguments) const {
        auto process = start(arguments);
        return finish(*process);
    }

    // A job every check passes, as "Сохранить" writes it.
    QString job() const {
        // The sample job's lines, encoded as the settings file format.
        const QStringList values = sampleJob();
        // Always the same file in the temporary folder, outside bin, so each call writes it again
        // and returns the same path.
        const QString path = dir_.filePath(QStringLiteral("job.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings::encode(values));
        return path;
    }
    // Number of records in the station's journal; 0 when readJournal returns nothing, as before
    // the first record is written.
    std::size_t journalled() const {
        const auto records = journal::readJournal(bin_);
        return records ? records->size() : 0;
    }

private:
    // Owns everything the station writes locally; the whole folder goes when the Station is
    // destroyed.
    QTemporaryDir dir_;
    QString bin_;
    // Only the variables given through setEnvironment; they are applied over the system
    // environment in every later start.
    QProcessEnvironment environment_;
};

// A server on the loopback that answers as a hostile one would: it refuses TLS ('N' to the SSL and the
// GSS encryption requests) and asks for the password in clear. It keeps every byte it is sent.
class CleartextAskingServer {
public:
    // Listens on the loopback at a port the kernel picks (sin_port left 0), then asks getsockname
    // which port it was given.
    CleartextAskingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // If socket, bind, listen or getsockname fails, port_ stays 0, which the test checks with
        // ASSERT_GT before connecting.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 8) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
        // The serving thread starts last, once listener_ and port_ are set.
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before join: serve and read poll in 100 ms steps and check stop_ after each
    // empty poll, so join returns within about that time; the listener is closed only after the
    // thread is gone.
    ~CleartextAskingServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // A copy taken under the mutex, since the serving thread may still be appending.
    QByteArray received() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    // Reads exactly n bytes, or fewer when the client is gone.
    QByteArray read(int fd, int n) {
        // The bytes this call returns; received_ also gets them, and keeps them after the call.
        QByteArray bytes;
        while (bytes.size() < n) {
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0) {
                if (stop_)
                    return bytes;
                continue;
            }
            char buffer[512];
            // Asks for no more than is still missing, so reading one message never takes bytes of
            // the next: with n = 4 and nothing read yet, at most 4 bytes are read.
            const ssize_t got = ::read(fd, buffer, std::min<size_t>(sizeof buffer, size_t(n - bytes.size())));
            // 0 is the client closing, below 0 an error; either way the bytes read so far are
            // returned and the caller sees a short result.
            if (got <= 0)
                return bytes;
            bytes.append(buffer, int(got));
            // Each chunk is added under the mutex, so received() never sees a half-appended chunk.
            const std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buffer, int(got));
        }
        return bytes;
    }
    // A big-endian 32-bit number from four bytes at the offset: bytes 00 00 00 08 give 8.
    static quint32 number(const QByteArray& bytes, int at) {
        return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 |
               quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
    }
    // Serves one client at a time until stop_; each client's messages are read in a loop until one
    // is out of range or the client is done.
    void serve() {
        while (!stop_) {
            pollfd watched{listener_, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0)
                continue;
            // SOCK_CLOEXEC keeps the client socket from leaking into processes started meanwhile,
            // like the listener's own flag.
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            for (;;) {
                const QByteArray length = read(client, 4);
                // The length counts its own four bytes, so 8 is the least that also holds a
                // four-byte code; anything over 10000 ends the client rather than being read.
                if (length.size() < 4 || number(length, 0) < 8 || number(length, 0) > 10000)
                    break;
                // The rest of the message: a length of 8 means 4 more bytes, exactly the code.
                const QByteArray packet = read(client, int(number(length, 0)) - 4);
                // A message cut short by the client leaves no code to look at.
                if (packet.size() < 4)
                    break;
                // The first four bytes after the length decide whether this is an encryption
                // request or a startup packet.
                const quint32 code = number(packet, 0);
                if (code == 80877103 || code == 80877104) { // SSLRequest, GSSENCRequest
                    (void)!::write(client, "N", 1);
                    continue;
                }
                // A startup packet: the password in clear, please; then whatever comes is kept.
                const char cleartext[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
                (void)!::write(client, cleartext, sizeof cleartext);
                // Whatever the client sends next, up to 1000 bytes, is kept through read; the wait
                // ends when the client closes, 1000 bytes have come, or stop_ is set.
                read(client, 1000);
                break;
            }
            ::close(client);
        }
    }

    // -1 until the constructor's socket call; closed only by the destructor.
    int listener_ = -1;
    int port_ = 0;
    // Shared with the serving thread, which reads it between polls.
    std::atomic<bool> stop_{false};
    // Mutable so that the const received() can lock it.
    mutable std::mutex mutex_;
    // Every byte read from any client, in the order read.
    QByteArray received_;
    std::thread thread_;
};

// Shares one PostgreSQL server, started with TLS, among all the suite's tests; each test gets a
// database of its own on it.
class RecordsCli : public ::testing::Test {
protected:
    // A failure to start the server or make the roles is kept in failure_ instead of being
    // asserted, so that SetUp reports it in each test.
    static void SetUpTestSuite() {
        server_ = new PrivatePostgres;
        // TLS is asked for before start, so every station setting of the suite can ask for
        // encryption.
        server_->useTls();
        QString reason;
        if (!server_->start(&reason) ||
            !server_->makeStationRole(QStringLiteral("station_1"), QStringLiteral("one"), &reason, false) ||
            !server_->makeStationRole(QStringLiteral("station_2"), QStringLiteral("two"), &reason, false) ||
            !server_->makeStationRole(QStringLiteral("reader"), QStringLiteral("three"), &reason, false)) {
            failure_ = new QString(reason);
            return;
        }
        // The password file goes into the test process's environment, which every program run
        // inherits through systemEnvironment, so passwords never appear on a command line.
        qputenv("PGPASSFILE", QFile::encodeName(server_->writePassFile(
                                  {{QStringLiteral("station_1"), QStringLiteral("one")},
                                   {QStringLiteral("station_2"), QStringLiteral("two")},
                                   {QStringLiteral("reader"), QStringLiteral("three")}},
                                  QStringLiteral("pgpass"))));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete failure_;
        server_ = nullptr;
        failure_ = nullptr;
    }
    void SetUp() override {
        // The streamed message is built only when the assertion fails, that is when failure_ is
        // set, so it is never dereferenced as null.
        ASSERT_FALSE(failure_) << failure_->toStdString();
        // A counter across the suite: the first test gets records_cli_1, the next records_cli_2,
        // so no test sees another's schema or rows.
        static int databases = 0;
        database_ = QStringLiteral("records_cli_%1").arg(++databases);
        QString reason;
        ASSERT_TRUE(server_->run(QStringLiteral("CREATE DATABASE %1").arg(database_), &reason))
            << reason.toStdString();
    }
    // Every test ends with the server thawed, so a test that froze it and failed early does not
    // leave the later tests against a frozen server.
    void TearDown() override { server_->thaw(); }

    // A login setting for the role and this test's database, as the program's connect command
    // takes it.
    QString setting(const QString& role) const { return server_->loginSetting(role, database_); }
    // A setting that asks for TLS, with the certificate authority as given; the TLS test passes
    // another authority, or an empty one when libpq's default place is meant.
    QString tlsSetting(const QString& role, const QString& ca = QStringLiteral("(test CA)")) const {
        return server_->tlsSetting(role, database_, ca);
    }
    // The first column of each result row, run in this test's database.
    QStringList rows(const QString& sql) const { return server_->column(sql, database_); }
    // The administrator makes the schema, as the documentation says, with orlix-kalibr itself.
    void initialise(const Station& station) const {
        const CliRun init = station.run(
            {QStringLiteral("records"), QStringLiteral("init"), server_->adminSetting(database_)});
        ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
        // The first output line gives the schema version that init reports.
        EXPECT_TRUE(init.out.startsWith(QStringLiteral("schema_version: 3"))) << init.out.toStdString();
        QString reason;
        // Only the two station roles get kalibr_station; reader is left without it so a later test
        // can grant it reading alone.
        ASSERT_TRUE(server_->run(QStringLiteral("GRANT kalibr_station TO station_1, station_2"), &reason))
            << reason.toStdString();
    }

    // Per test, so each test starts with an empty configuration folder: no records.conf and no
    // station.conf from an earlier test.
    PortsFolder ports;
    QString database_;
    static PrivatePostgres* server_;
    static QString* failure_;
};

// The suite's shared server, made in SetUpTestSuite and deleted in TearDownTestSuite.
PrivatePostgres* RecordsCli::server_ = nullptr;
// Set only when the suite's set-up failed; it then holds the reason.
QString* RecordsCli::failure_ = nullptr;

} // namespace

// Connects a station in three commands (connect, station, status), then checks that a search's
// record reaches the database and that no output carries the password.
TEST_F(RecordsCli, ThreeLinesConnectAStationAndNothingShowsThePassword) {
    Station station;
    initialise(station);
    // A password in the setting is refused, and nothing is kept.
    const CliRun withPassword =
        station.run({QStringLiteral("records"), QStringLiteral("connect"),
                     setting(QStringLiteral("station_1")) + QStringLiteral(" password=one")});
    // Exit code 1 for a setting that holds a password; the message points to the password file
    // instead.
    EXPECT_EQ(withPassword.exitCode, 1);
    EXPECT_TRUE(withPassword.err.contains(QStringLiteral("~/.pgpass")));
    // The refusal must not echo the password it refused.
    EXPECT_FALSE(withPassword.err.contains(QStringLiteral("password=one")));
    // Nothing is written on refusal: no records.conf appears in the configuration folder.
    EXPECT_FALSE(QFile::exists(platform::configFolder() + QStringLiteral("/records.conf")));

    const CliRun connect = station.run(
        {QStringLiteral("records"), QStringLiteral("connect"), setting(QStringLiteral("station_1"))});
    ASSERT_EQ(connect.exitCode, 0) << connect.err.toStdString();
    const CliRun named = station.run({QStringLiteral("records"), QStringLiteral("station"),
                                      QStringLiteral("Пост 1"), QStringLiteral("--json")});
    ASSERT_EQ(named.exitCode, 0) << named.err.toStdString();
    // The station name goes through JSON unchanged, in Cyrillic with a space.
    EXPECT_EQ(named.json()[QStringLiteral("station")].toString(), QStringLiteral("Пост 1"));

    const CliRun status =
        station.run({QStringLiteral("records"), QStringLiteral("status"), QStringLiteral("--json")});
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    const QJsonObject o = status.json();
    // The status shows the setting exactly as connect was given it.
    EXPECT_EQ(o[QStringLiteral("database")].toString(), setting(QStringLiteral("station_1")));
    // -1 as default, so a missing key fails the check instead of reading as 0.
    EXPECT_EQ(o[QStringLiteral("pending")].toInt(-1), 0);
    // Only the key's presence is checked, since its value depends on earlier sends.
    EXPECT_TRUE(o.contains(QStringLiteral("last_sent")));
    // A missing key would be undefined, not null, so this also checks that last_error is present.
    EXPECT_TRUE(o[QStringLiteral("last_error")].isNull());

    // A search journals its record, and the record is in the database when the command ends.
    TachographSim sim(ports, kCom);
    const CliRun search =
        station.run({QStringLiteral("search"), QStringLiteral("--port"), QStringLiteral("COM7")});
    ASSERT_EQ(search.exitCode, 0) << search.err.toStdString();
    // One row per record, station and operation joined with a space; exactly one row is expected.
    EXPECT_EQ(rows(QStringLiteral("SELECT station || ' ' || operation FROM kalibr.kalibr_record")),
              QStringList{QStringLiteral("Пост 1 Поиск тахографа")});
    // An output fails this check only when it holds both "one" and "password".
    for (const CliRun& r : {connect, named, status, search})
        EXPECT_FALSE(r.out.contains(QStringLiteral("one")) && r.out.contains(QStringLiteral("password")));
}

// Freezes the database so that a calibration write's own record cannot be sent, then checks the
// bounded wait, the queued record and a single row after two syncs.
TEST_F(RecordsCli, AWriteWaitsAtMostItsBoundForItsRecordThenLeavesItQueuedAndSaysSo) {
    Station station;
    initialise(station);
    // Writes records.conf through the library instead of the connect command.
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    TachographSim sim(ports, kCom);
    // While frozen the server holds the program's wait; the write itself must still succeed.
    server_->freeze();
    const CliRun write = station.run({QStringLiteral("write-calibration"), station.job(),
                                      QStringLiteral("--port"), QStringLiteral("COM7")});
    // The tachograph took it: the status says so, and the record waits.
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    // The message gives the bound as 5 s; the program went on after it instead of waiting for the
    // server.
    EXPECT_TRUE(write.err.contains(QStringLiteral("Общий журнал: запись не отправлена за 5 с")))
        << write.err.toStdString();
    // The record stays queued in the station's folder until a later send.
    EXPECT_EQ(records::status(station.place()).pending, 1);
    server_->thaw();

    const CliRun sync =
        station.run({QStringLiteral("records"), QStringLiteral("sync"), QStringLiteral("--json")});
    ASSERT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    // After the thaw one sync empties the queue.
    EXPECT_EQ(sync.json()[QStringLiteral("pending")].toInt(-1), 0);
    // Once, with the kept job's lines.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT vrn || ' ' || split_part(job, E'\\r\\n', 1) FROM kalibr.kalibr_record")),
        QStringList{QStringLiteral("А123ВС77 XTA210990Y1234567")});
    // A second sync must not send the record again: the count stays at 1.
    const CliRun again = station.run({QStringLiteral("records"), QStringLiteral("sync")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM kalibr.kalibr_record")),
              QStringList{QStringLiteral("1")});
}

// A search is killed while it waits for a frozen server, after its record is journalled; the next
// run sends that record along with its own.
TEST_F(RecordsCli, ACommandKilledJustAfterItsRecordWasJournalledHasItSentAtTheNextStart) {
    Station station;
    initialise(station);
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    TachographSim sim(ports, kCom);
    server_->freeze();
    // Started without waiting, so the test can watch the journal while the command runs.
    auto search = station.start({QStringLiteral("search"), QStringLiteral("--port"), QStringLiteral("COM7")});
    // The record is in the journal; the command is waiting for the frozen server.
    for (int i = 0; i < 1800 && station.journalled() == 0; ++i)
        QThread::msleep(100);
    // The loop polls up to 1800 times 100 ms, the same 180 s as kRunLimitMs; exactly one record
    // means the killed command had journalled its record.
    ASSERT_EQ(station.journalled(), 1u);
    // processId() is 0 for a process that is not running, so the kill below has a real target.
    ASSERT_GT(search->processId(), 0);
    ::kill(pid_t(search->processId()), SIGKILL);
    // SIGKILL gives the program no chance to send or tidy up; the record can only be found in the
    // journal.
    search->waitForFinished(kRunLimitMs);
    // Thawed only after the kill, so the killed command could not have sent its record.
    server_->thaw();

    // The next start of the program sends it with its own.
    const CliRun next =
        station.run({QStringLiteral("search"), QStringLiteral("--port"), QStringLiteral("COM7")});
    ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
    // No message about the records at all: both records went within the bound.
    EXPECT_FALSE(next.err.contains(QStringLiteral("Общий журнал")));
    // Two rows with two different record ids: the killed command's record and the new one, each
    // sent once.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT count(*) || ' ' || count(DISTINCT record_id) FROM kalibr.kalibr_record")),
        QStringList{QStringLiteral("2 2")});
    EXPECT_EQ(records::status(station.place()).pending, 0);
}

// Two stations' records are put in the database; the journal of all stations lists both, and with
// the server stopped it falls back to this station's records with one message.
TEST_F(RecordsCli, JournalOfAllStationsComesFromTheDatabaseOrSaysOnceWhyNot) {
    Station first, second;
    initialise(first);
    // The second station's record, sent from its own folder and configuration.
    {
        // The second station's own configuration folder, so it gets its own station id, not the
        // one in the default folder.
        QTemporaryDir config;
        ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_2")), config.path()));
        journal::CalibrationValues values;
        values.vrn = QStringLiteral("A123BC 77");
        // Lives to the end of the block: records made meanwhile are timed 60 s back.
        const FixedClock earlier(QDateTime::currentDateTime().addSecs(-60));
        journal::Record theirs =
            journal::calibrationWriteRecord({}, values, QStringLiteral("Данные успешно записаны"));
        theirs.station = QStringLiteral("Пост 2");
        ASSERT_TRUE(journal::appendRecord(second.folder(), theirs));
        // Sent in this process through the library, with up to two minutes to finish.
        ASSERT_FALSE(records::sendQueued({second.folder(), config.path()},
                                         records::Clock::now() + std::chrono::minutes(2))
                         .problem);
    }
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    journal::CalibrationValues values;
    values.vrn = QStringLiteral("А123ВС77");
    // The first station's record is timed 30 s back, later than the second's.
    const FixedClock later(QDateTime::currentDateTime().addSecs(-30));
    journal::Record ours =
        journal::calibrationWriteRecord({}, values, QStringLiteral("Данные успешно записаны"));
    ours.station = QStringLiteral("Пост 1");
    ASSERT_TRUE(journal::appendRecord(first.folder(), ours));
    // The first station's record goes to the database through the program's own sync.
    ASSERT_EQ(first.run({QStringLiteral("records"), QStringLiteral("sync")}).exitCode, 0);

    // The plates were written differently (one with a space, in other letters), and one lowercase
    // query is expected to find both.
    const CliRun all =
        first.run({QStringLiteral("journal"), QStringLiteral("--all-stations"), QStringLiteral("--vrn"),
                   QStringLiteral("a123bc 77"), QStringLiteral("--json")});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_TRUE(all.err.isEmpty()) << all.err.toStdString();
    QStringList stations;
    for (const auto& r : all.json()[QStringLiteral("records")].toArray())
        stations << r.toObject()[QStringLiteral("station")].toString();
    // The record timed 60 s back comes before the one timed 30 s back.
    EXPECT_EQ(stations, (QStringList{QStringLiteral("Пост 2"), QStringLiteral("Пост 1")}));

    // The server is stopped only for the next run, then started again before any assertion can end
    // the test.
    server_->stop();
    const CliRun away =
        first.run({QStringLiteral("journal"), QStringLiteral("--all-stations"), QStringLiteral("--json")});
    QString reason;
    ASSERT_TRUE(server_->start(&reason)) << reason.toStdString();
    ASSERT_EQ(away.exitCode, 0) << away.err.toStdString();
    // Exactly one message about the database, not one per step.
    EXPECT_EQ(away.err.count(QStringLiteral("Общий журнал недоступен")), 1) << away.err.toStdString();
    EXPECT_TRUE(away.err.contains(QStringLiteral("Показаны записи этой станции.")));
    // Falls back to the first station's own journal, which holds only its own record.
    const QJsonArray local = away.json()[QStringLiteral("records")].toArray();
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(local[0].toObject()[QStringLiteral("station")].toString(), QStringLiteral("Пост 1"));
}

// Two stations write the same VIN, the later with another plate: every station's due list takes the
// later write, whatever its station, with the old plate beside the new and the owner of its own kept
// job (from the database); each station's own list has only its own write.
TEST_F(RecordsCli, DueOfAllStationsTakesTheLatestAcceptedWriteWhateverItsStation) {
    // Two stations write the same VIN; the due list over all stations takes the later write with
    // the older plate beside it, and this station's own list has only its own write.
    Station first, second;
    initialise(first);
    // The same day that every due run is given through --today, so days_left does not depend on
    // when the test runs.
    const QDate today(2028, 2, 28);
    // A write as the station records it: its row, and the job it keeps.
    const auto write = [&](const Station& station, const QDateTime& at, const QString& vin,
                           const QString& vrn, const QDate& due, const QString& owner, const QString& name) {
        QStringList values = sampleJob();
        values[settings::Vin] = vin;
        values[settings::Vrn] = vrn;
        values[settings::NextCalibration] = due.toString(QStringLiteral("dd.MM.yyyy"));
        values[settings::Owner] = owner;
        // Lives to the end of the lambda, so the record's time is the given moment.
        const FixedClock clock(at);
        journal::CalibrationValues v;
        v.vin = vin;
        v.vrn = vrn;
        v.nextCalibration = values[settings::NextCalibration];
        // The accepted-write text from the device code, so the record counts as a write the
        // tachograph accepted.
        journal::Record record = journal::calibrationWriteRecord({}, v, device::writeAcceptedText());
        record.station = name;
        // The labelling function gives each line its number as text.
        const auto kept = job::keepJob(station.folder(), job::openedJob(values), record.time,
                                       [](int line) { return QString::number(line); });
        // ASSERT in a lambda only leaves the lambda; the test goes on with the next statement.
        ASSERT_TRUE(kept) << qPrintable(kept.error());
        record.keptJob = QFileInfo(*kept).fileName();
        ASSERT_TRUE(journal::appendRecord(station.folder(), record));
    };
    {
        QTemporaryDir config;
        ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_2")), config.path()));
        // The second station's first write: its VIN with a plate and a due date 500 days ahead,
        // two years back.
        write(second, QDateTime(today.addYears(-2), QTime(9, 0)), QStringLiteral("XTA210990Y1234567"),
              QStringLiteral("А123ВС77"), today.addDays(500), QStringLiteral("ООО Первый"),
              QStringLiteral("Пост 2"));
        // Another VIN, due the day before the due runs' day, so days_left is -1.
        write(second, QDateTime(today.addYears(-2), QTime(9, 30)), QStringLiteral("X9P23451K0001234"),
              QStringLiteral("Е777КХ99"), today.addDays(-1), QStringLiteral("ИП Второй"),
              QStringLiteral("Пост 2"));
        // Both second-station records go to the database before the first station writes.
        ASSERT_FALSE(records::sendQueued({second.folder(), config.path()},
                                         records::Clock::now() + std::chrono::minutes(2))
                         .problem);
    }
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    // The same VIN as the second station's first write, in lowercase with a space, 30 days back,
    // with a new plate and due 12 days ahead; the due list treats it as the same vehicle.
    write(first, QDateTime(today.addDays(-30), QTime(14, 0)), QStringLiteral("xta 210990y1234567"),
          QStringLiteral("О456РТ50"), today.addDays(12), QStringLiteral("ООО Новый"),
          QStringLiteral("Пост 1"));
    // The first station's record reaches the database through the program's own sync.
    ASSERT_EQ(first.run({QStringLiteral("records"), QStringLiteral("sync")}).exitCode, 0);

    // Runs the due command for the fixed day with JSON output and the given extra arguments.
    const auto list = [&](const QStringList& more) {
        const CliRun run = first.run(QStringList{QStringLiteral("due"), QStringLiteral("--today"),
                                                 QStringLiteral("2028-02-28"), QStringLiteral("--json")} +
                                     more);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return run;
    };
    const CliRun all = list({QStringLiteral("--all-stations")});
    EXPECT_TRUE(all.err.isEmpty()) << all.err.toStdString();
    // Two vehicles: the 500-day write is replaced by the first station's later write of the same
    // VIN, not listed on its own.
    const QJsonArray vehicles = all.json()[QStringLiteral("vehicles")].toArray();
    ASSERT_EQ(vehicles.size(), 2) << all.out.toStdString();
    // The overdue vehicle comes first, days_left -1 before 12.
    const QJsonObject overdue = vehicles[0].toObject();
    EXPECT_EQ(overdue[QStringLiteral("vrn")].toString(), QStringLiteral("Е777КХ99"));
    // Due one day before the given day gives days_left -1.
    EXPECT_EQ(overdue[QStringLiteral("days_left")].toInt(), -1);
    EXPECT_EQ(overdue[QStringLiteral("station")].toString(), QStringLiteral("Пост 2"));
    // The owner comes from the kept job sent to the database, since the first station never had
    // that job.
    EXPECT_EQ(overdue[QStringLiteral("owner")].toString(), QStringLiteral("ИП Второй"));
    const QJsonObject replaced = vehicles[1].toObject();
    EXPECT_EQ(replaced[QStringLiteral("vrn")].toString(), QStringLiteral("О456РТ50"));
    // The plate of the replaced write, kept beside the new one.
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
    // The same request while the database is stopped; the server is started again before the
    // checks.
    const CliRun away = list({QStringLiteral("--all-stations")});
    QString reason;
    ASSERT_TRUE(server_->start(&reason)) << reason.toStdString();
    EXPECT_EQ(away.err.count(QStringLiteral("Общий журнал недоступен")), 1) << away.err.toStdString();
    // Falls back to this station's own list: one vehicle.
    EXPECT_EQ(away.json()[QStringLiteral("vehicles")].toArray().size(), 1);
}

// A role that may read the records but not add them is refused at connect, with a message that
// names the role.
TEST_F(RecordsCli, ConnectSaysSoWhenTheRoleMayReadTheRecordsButNotAddThem) {
    Station station;
    initialise(station);
    QString reason;
    // The grants run in this test's database, where init made the kalibr schema.
    ASSERT_TRUE(server_->run(QStringLiteral("GRANT USAGE ON SCHEMA kalibr TO reader; GRANT SELECT ON "
                                            "kalibr.kalibr_record, kalibr.kalibr_station_role TO reader"),
                             &reason, database_))
        << reason.toStdString();
    const CliRun connect = station.run(
        {QStringLiteral("records"), QStringLiteral("connect"), setting(QStringLiteral("reader"))});
    // Any non-zero exit; only the message's text is checked.
    EXPECT_NE(connect.exitCode, 0);
    EXPECT_TRUE(connect.err.contains(QStringLiteral("у пользователя базы данных нет прав на записи")))
        << connect.err.toStdString();
    EXPECT_TRUE(connect.err.contains(QStringLiteral("«reader»"))) << connect.err.toStdString();
}

// A station whose station.conf was copied from another is refused at connect and at sync; once the
// id line is taken out, its record goes under its own role.
TEST_F(RecordsCli, AStationWhoseDiskWasCopiedFromAnotherIsRefusedByTheServerAndToldWhy) {
    Station first, copy;
    initialise(first);
    // Station 1 has sent a record under its id.
    QTemporaryDir firstConfig;
    // The first station's own configuration folder, where its station.conf with its id is written
    // by the send below.
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1")), firstConfig.path()));
    // A calibration write record with the given station name and plate.
    const auto record = [](const QString& station, const QString& vrn) {
        journal::CalibrationValues values;
        values.vrn = vrn;
        journal::Record r =
            journal::calibrationWriteRecord({}, values, QStringLiteral("Данные успешно записаны"));
        r.station = station;
        return r;
    };
    ASSERT_TRUE(
        journal::appendRecord(first.folder(), record(QStringLiteral("Пост 1"), QStringLiteral("А123ВС77"))));
    ASSERT_FALSE(records::sendQueued({first.folder(), firstConfig.path()},
                                     records::Clock::now() + std::chrono::minutes(2))
                     .problem);

    // Its station.conf, copied with the disk to a station that logs in as station_2.
    const QString stationFile = platform::configFolder() + QStringLiteral("/station.conf");
    ASSERT_TRUE(QDir().mkpath(platform::configFolder()));
    // The first station's station.conf becomes the copied station's, in the default configuration
    // folder that the copy station's runs use.
    ASSERT_TRUE(QFile::copy(firstConfig.path() + QStringLiteral("/station.conf"), stationFile));
    const CliRun connect = copy.run(
        {QStringLiteral("records"), QStringLiteral("connect"), setting(QStringLiteral("station_2"))});
    EXPECT_NE(connect.exitCode, 0);
    EXPECT_TRUE(connect.err.contains(QStringLiteral("уже принадлежит другой станции")))
        << connect.err.toStdString();
    // The message names the role that already owns the id.
    EXPECT_TRUE(connect.err.contains(QStringLiteral("«station_1»"))) << connect.err.toStdString();

    ASSERT_TRUE(
        journal::appendRecord(copy.folder(), record(QStringLiteral("Пост 2"), QStringLiteral("В555ОР77"))));
    const CliRun sync =
        copy.run({QStringLiteral("records"), QStringLiteral("sync"), QStringLiteral("--json")});
    // The sync is refused too, and the record stays queued.
    EXPECT_NE(sync.exitCode, 0);
    EXPECT_TRUE(sync.err.contains(QStringLiteral("Удалите строку id из station.conf")))
        << sync.err.toStdString();
    // The JSON is still written on failure, with the record counted as pending.
    EXPECT_EQ(sync.json()[QStringLiteral("pending")].toInt(-1), 1);
    // Only the first station's record is in the database.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM kalibr.kalibr_record")),
              QStringList{QStringLiteral("1")});

    // As the message says: the id line taken out, the station gets an id of its own and its record goes.
    QFile file(stationFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArrayList kept;
    // Every line whose trimmed text begins with "id" is dropped; the rest are written back joined
    // with newlines.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().startsWith("id"))
            kept << line;
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(kept.join('\n'));
    file.close();
    // With no id line the station takes an id of its own and the queued record goes.
    const CliRun again = copy.run({QStringLiteral("records"), QStringLiteral("sync")});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    // ORDER BY 1 gives a fixed order for the comparison: one row per role, each with its station's
    // name.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT inserted_by || ' ' || station FROM kalibr.kalibr_record ORDER BY 1")),
        (QStringList{QStringLiteral("station_1 Пост 1"), QStringLiteral("station_2 Пост 2")}));
}

} // namespace kalibr::test

namespace kalibr::test {

// A loopback server that refuses TLS and asks for the password in clear must get neither the
// password nor the login from the program.
TEST_F(RecordsCli, AServerThatRefusesTlsAndAsksThePasswordInClearIsNeverSentIt) {
    Station station;
    QTemporaryDir folder;
    // A password file of the test's own, for the loopback address and station_1, given only to
    // this station's runs.
    QFile passwords(folder.filePath(QStringLiteral("pgpass")));
    ASSERT_TRUE(passwords.open(QIODevice::WriteOnly));
    passwords.write("127.0.0.1:*:*:station_1:Fake-Station-Secret-7\n");
    passwords.close();
    // Owner-only permissions, since libpq ignores a password file that others may read; without
    // them the password would never be looked up at all.
    passwords.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    station.setEnvironment(QStringLiteral("PGPASSFILE"), passwords.fileName());
    // Started before the run; its destructor stops its thread at the end of the test.
    CleartextAskingServer fake;
    ASSERT_GT(fake.port(), 0);

    const CliRun connect =
        station.run({QStringLiteral("records"), QStringLiteral("connect"),
                     QStringLiteral("host=127.0.0.1 port=%1 user=station_1 dbname=kalibr").arg(fake.port())});
    EXPECT_NE(connect.exitCode, 0);
    // The message says that the password was not sent.
    EXPECT_TRUE(connect.err.contains(QStringLiteral("пароль ему не отправлен"))) << connect.err.toStdString();
    EXPECT_FALSE(fake.received().contains("Fake-Station-Secret-7"));
    // The role name travels in the startup packet, so finding it would mean the program went on
    // after the server refused TLS.
    EXPECT_FALSE(fake.received().contains("station_1")) << "the login went before TLS";
}

// Checks TLS with the workshop's authority, libpq's default authority file, a wrong authority or
// host name, and a plain connection the workshop chose with sslmode=disable.
TEST_F(RecordsCli, TlsWithTheWorkshopsAuthorityIsVerifiedAndAnSslmodeOfItsOwnIsSaidInWords) {
    Station station;
    initialise(station);
    // Runs status with JSON after each connect and returns the object.
    const auto statusOf = [&station] {
        const CliRun status =
            station.run({QStringLiteral("records"), QStringLiteral("status"), QStringLiteral("--json")});
        EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
        return status.json();
    };

    // The setting names the authority; the program asks for TLS and the server's name itself.
    const CliRun verified = station.run(
        {QStringLiteral("records"), QStringLiteral("connect"), tlsSetting(QStringLiteral("station_1"))});
    // Verified TLS with the authority that the setting names.
    ASSERT_EQ(verified.exitCode, 0) << verified.err.toStdString();
    EXPECT_TRUE(verified.out.contains(QStringLiteral("encrypted: yes"))) << verified.out.toStdString();
    EXPECT_TRUE(verified.out.contains(QStringLiteral("server_verified: yes"))) << verified.out.toStdString();
    QJsonObject o = statusOf();
    EXPECT_EQ(o[QStringLiteral("encrypted")], QJsonValue(true));
    EXPECT_EQ(o[QStringLiteral("server_verified")], QJsonValue(true));
    // A TCP connection, not a local socket.
    EXPECT_EQ(o[QStringLiteral("local_socket")], QJsonValue(false));
    // Null when nothing about the connection is left unprotected.
    EXPECT_TRUE(o[QStringLiteral("unprotected")].isNull());

    // The authority where libpq looks by default, ~/.postgresql/root.crt.
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".postgresql")));
    ASSERT_TRUE(QFile::copy(server_->caFile(), home.filePath(QStringLiteral(".postgresql/root.crt"))));
    // HOME stays set for the rest of this test's runs, including the ones below.
    station.setEnvironment(QStringLiteral("HOME"), home.path());
    const CliRun byDefault = station.run({QStringLiteral("records"), QStringLiteral("connect"),
                                          tlsSetting(QStringLiteral("station_1"), QString())});
    // With no authority in the setting, libpq's default file under HOME is used and the connection
    // succeeds.
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err.toStdString();

    // Another authority: the server is not believed, and not sent the password.
    for (const QString& setting :
         {tlsSetting(QStringLiteral("station_1"), server_->otherCaFile()),
          tlsSetting(QStringLiteral("station_1"))
              .replace(QStringLiteral("host=localhost"), QStringLiteral("host=127.0.0.1"))}) {
        SCOPED_TRACE(setting.toStdString());
        const CliRun wrong = station.run({QStringLiteral("records"), QStringLiteral("connect"), setting});
        // Exit code 5 for a server that cannot be verified.
        EXPECT_EQ(wrong.exitCode, 5);
        EXPECT_TRUE(wrong.err.contains(QStringLiteral("пароль ему не отправлен"))) << wrong.err.toStdString();
        o = statusOf();
        // After a failed connect the status has no encryption to report, only the connection
        // error.
        EXPECT_TRUE(o[QStringLiteral("encrypted")].isNull());
        EXPECT_TRUE(
            o[QStringLiteral("connection_error")].toString().contains(QStringLiteral("не отправлен")));
    }

    // The workshop's own choice: it works, and what it leaves is said.
    const CliRun plain = station.run(
        {QStringLiteral("records"), QStringLiteral("connect"),
         tlsSetting(QStringLiteral("station_1"), QString()) + QStringLiteral(" sslmode=disable")});
    // The plain connection succeeds, and the message on standard error says the traffic is not
    // encrypted.
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_TRUE(plain.err.contains(QStringLiteral("не шифруется"))) << plain.err.toStdString();
    o = statusOf();
    EXPECT_EQ(o[QStringLiteral("encrypted")], QJsonValue(false));
    EXPECT_EQ(o[QStringLiteral("server_verified")], QJsonValue(false));
    // The status names what is left unprotected.
    EXPECT_TRUE(o[QStringLiteral("unprotected")].toString().contains(QStringLiteral("не шифруется")));
}

// init with a password in its setting is refused, and no schema is made.
TEST_F(RecordsCli, InitRefusesAPasswordOnItsCommandLine) {
    Station station;
    const CliRun init =
        station.run({QStringLiteral("records"), QStringLiteral("init"),
                     server_->adminSetting(database_) + QStringLiteral(" password=admin-secret")});
    // Exit code 1 before any connection: the message points to the password file and PGPASSWORD.
    EXPECT_EQ(init.exitCode, 1);
    EXPECT_TRUE(init.err.contains(QStringLiteral("~/.pgpass"))) << init.err.toStdString();
    EXPECT_TRUE(init.err.contains(QStringLiteral("PGPASSWORD"))) << init.err.toStdString();
    EXPECT_FALSE(init.err.contains(QStringLiteral("admin-secret")));
    // No kalibr_record table in this test's database, which initialise never ran on.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'kalibr_record'")),
              QStringList{QStringLiteral("0")});
}

// A name service of the test's own on 127.0.169.53:53: silent (it swallows every query), or answering
// each with an error code (2 SERVFAIL: try again later; 3 NXDOMAIN: no such name).
class NameService {
public:
    // Binding port 53 needs root, which the test that uses this class checks first.
    explicit NameService(int answerCode) : answerCode_(answerCode) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        // The address that the class comment names, in host byte order.
        address.sin_addr.s_addr = htonl(0x7f00a935);
        bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // With code 0 no thread runs: the socket is bound but never read, so every query waits
        // unanswered.
        if (bound_ && answerCode_ != 0)
            thread_ = std::thread([this] { answer(); });
    }
    // stop_ ends the answering loop within one 100 ms poll; the join is skipped when no thread was
    // started.
    ~NameService() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(socket_);
    }
    // False when bind failed; the test reports errno then.
    bool bound() const { return bound_; }

private:
    // Answers each query with the error code until stop_, polling in 100 ms steps.
    void answer() {
        while (!stop_) {
            pollfd watched{socket_, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0)
                continue;
            char query[512];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got =
                ::recvfrom(socket_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
            // Anything shorter than the 12-byte DNS header is ignored.
            if (got < 12)
                continue;
            // The query sent back as its answer: QR and RA set, no records, the error code.
            query[2] = char(query[2] | 0x80);
            // With code 2 this byte becomes 0x82: RA set and the error code in the low bits.
            query[3] = char(0x80 | answerCode_);
            (void)!::sendto(socket_, query, size_t(got), 0, reinterpret_cast<sockaddr*>(&from), size);
        }
    }

    // 0 for silent, otherwise the error code put in every answer.
    int answerCode_;
    int socket_ = -1;
    bool bound_ = false;
    // Shared with the answering thread, set only by the destructor.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A name service that never answers or answers "try again later" (its resolv.conf given to the command
// in a mount namespace of its own): the server is away, said so within the connection's bound, and not
// taken for a wrong setting. A name that surely does not exist stays a setting to mend.
TEST_F(RecordsCli, ANameServiceThatDoesNotAnswerIsAServerAwayNotAWrongSetting) {
    // Skipped without root, or where a mount namespace cannot be made, since the resolv.conf is
    // bound over /etc/resolv.conf in the command's namespace only.
    if (::geteuid() != 0 ||
        QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
        GTEST_SKIP()
            << "needs root and unshare -m (a mount namespace of its own) for a resolv.conf of the test's own";
    QTemporaryDir folder;
    QFile resolv(folder.filePath(QStringLiteral("resolv.conf")));
    ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
    // libc's own lookup would wait 5 × 30 s for a silent one.
    resolv.write("nameserver 127.0.169.53\noptions timeout:30 attempts:5\n");
    resolv.close();
    // sh gets the resolv.conf path as $0 and the program with its arguments as "$@" (added by
    // start); exec replaces sh with the program, so the exit code is the program's.
    const QStringList inNamespace{QStringLiteral("unshare"),
                                  QStringLiteral("-m"),
                                  QStringLiteral("sh"),
                                  QStringLiteral("-c"),
                                  QStringLiteral("mount --bind \"$0\" /etc/resolv.conf && exec \"$@\""),
                                  resolv.fileName()};

    Station station;
    // Far beyond the connection's 5 s and far below the lookup's 150 s: the command is not waiting for
    // libc's resolver.
    constexpr int kBeyondTheBoundMs = 60 * 1000;
    // Runs one command inside the namespace; a run still going after kBeyondTheBoundMs is killed
    // so the next case can go on.
    const auto run = [&](const QStringList& arguments) {
        auto process = station.start(arguments, inNamespace);
        const bool ended = process->waitForFinished(kBeyondTheBoundMs);
        EXPECT_TRUE(ended) << "still waiting for the name service";
        if (!ended) {
            process->kill();
            process->waitForFinished();
        }
        // The exit code is read without checking for a normal exit, so a killed run also gives a
        // code that fails the checks.
        return CliRun{process->exitCode(), QString::fromUtf8(process->readAllStandardOutput()),
                      QString::fromUtf8(process->readAllStandardError())};
    };
    struct Case {
        const char* what;
        int answerCode;
        const char* says;
    };
    // Silent and "try again later" both mean the server is away; only "no such name" is a wrong
    // setting.
    const Case cases[] = {
        {"silent", 0, "сервер базы данных не отвечает"},
        {"try again later", 2, "сервер базы данных не отвечает"},
        {"no such name", 3, "настройка общего журнала неверна"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case and destroyed at the end of it, so the next case can bind port
        // 53 again.
        NameService names(c.answerCode);
        ASSERT_TRUE(names.bound()) << errno;
        // A host name that only the test's name service is asked about.
        const CliRun connect =
            run({QStringLiteral("records"), QStringLiteral("connect"),
                 QStringLiteral("host=kalibr-db.workshop.example user=station_1 dbname=kalibr")});
        // Exit code 5 in every case; the message tells the cases apart.
        EXPECT_EQ(connect.exitCode, 5);
        EXPECT_TRUE(connect.err.contains(QString::fromUtf8(c.says))) << connect.err.toStdString();
        // The message names the host it could not reach.
        EXPECT_TRUE(connect.err.contains(QStringLiteral("kalibr-db.workshop.example")))
            << connect.err.toStdString();
        // For the away cases the message must not call the setting wrong.
        if (c.answerCode != 3) {
            EXPECT_FALSE(connect.err.contains(QStringLiteral("неверна"))) << connect.err.toStdString();
        }
        const CliRun status =
            run({QStringLiteral("records"), QStringLiteral("status"), QStringLiteral("--json")});
        EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
        // The status keeps the same phrase as the connection error.
        EXPECT_TRUE(
            status.json()[QStringLiteral("connection_error")].toString().contains(QString::fromUtf8(c.says)))
            << status.out.toStdString();
    }
}

// A row whose time a spreadsheet rewrote, before a real record: `records sync` sends the real one and
// names the row once, by file and line with the reason; `records status` lists it apart from the
// pending records, in text and in JSON.
TEST_F(RecordsCli, ARowThatCannotBeSentIsNamedOnceBySyncAndListedApartByStatus) {
    // Two identical records are journalled; the first row's time is rewritten the way a
    // spreadsheet writes it, and sync must send the second and set the first aside.
    Station station;
    initialise(station);
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    // A fixed moment, so both records carry the same timestamp text.
    const FixedClock clock(QDateTime(QDate(2026, 12, 18), QTime(1, 29, 8)));
    journal::CalibrationValues values;
    values.vrn = QStringLiteral("А123ВС77");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(journal::appendRecord(
            station.folder(),
            journal::calibrationWriteRecord({}, values, QStringLiteral("Данные успешно записаны"))));
    const QString path = station.folder() + QStringLiteral("/journal.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The timestamp text the journal wrote for the fixed clock's time.
    const QByteArray written = journal::timestamp(platform::now()).toUtf8();
    bytes.replace(bytes.indexOf(written), written.size(), "18.12.2026 01:29:08"); // the first row only
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    const CliRun sync =
        station.run({QStringLiteral("records"), QStringLiteral("sync"), QStringLiteral("--json")});
    // A row set aside does not fail the sync.
    EXPECT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    // Named exactly once, by file and line.
    EXPECT_EQ(
        sync.err.count(QStringLiteral("запись журнала «journal.csv», строка 2, не отправлена и отложена")), 1)
        << sync.err.toStdString();
    EXPECT_TRUE(sync.err.contains(QStringLiteral("18.12.2026 01:29:08")));
    // Only the untouched record reaches the database.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM kalibr.kalibr_record")),
              QStringList{QStringLiteral("1")});
    const QJsonObject o = sync.json();
    // The set-aside row is not counted as pending.
    EXPECT_EQ(o[QStringLiteral("pending")].toInt(-1), 0);
    const QJsonArray aside = o[QStringLiteral("set_aside")].toArray();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside[0].toObject()[QStringLiteral("file")].toString(), QStringLiteral("journal.csv"));
    EXPECT_EQ(aside[0].toObject()[QStringLiteral("line")].toInt(), 2);
    EXPECT_TRUE(aside[0].toObject()[QStringLiteral("reason")].toString().contains(
        QStringLiteral("18.12.2026 01:29:08")));

    // Named once: the next sync and the status say nothing of it on standard error.
    const CliRun again = station.run({QStringLiteral("records"), QStringLiteral("sync")});
    EXPECT_EQ(again.exitCode, 0);
    // A later sync says nothing of the row already named.
    EXPECT_FALSE(again.err.contains(QStringLiteral("строка 2"))) << again.err.toStdString();
    const CliRun status = station.run({QStringLiteral("records"), QStringLiteral("status")});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    // The status lists it apart in text: the pending count, the set-aside count, then the row with
    // its file, line and the time text it could not read.
    EXPECT_TRUE(
        status.out.contains(QStringLiteral("pending: 0\nset_aside: 1\n  journal.csv, line 2: дата и время "
                                           "«18.12.2026 01:29:08»")))
        << status.out.toStdString();
}

// An audit over all stations takes both stations' records and the second station's kept job from
// the database, writes a summary and a checksum file that sha256sum accepts.
TEST_F(RecordsCli, AuditOfAllStationsTakesEveryStationsRecordsAndKeptJobsFromTheDatabase) {
    // Empty bytes for a file that cannot be opened, so later checks fail rather than crash.
    const auto readFile = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    Station first, second;
    initialise(first);
    // A connection string with a login and a password, which the job kept in the database must not
    // carry.
    const QString connection = QStringLiteral("\"internet\",\"mtsuser\",\"Pa55word\"");
    // The second station's GSM write, its job kept there and sent with the record.
    {
        QTemporaryDir config;
        ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_2")), config.path()));
        QStringList values = sampleJob();
        values[settings::ConnectionString] = connection;
        const job::Job job = job::openedJob(values);
        // Lives to the end of the block: the GSM record is timed 60 s back.
        const FixedClock earlier(QDateTime::currentDateTime().addSecs(-60));
        journal::GsmValues sent;
        sent.ip = job[job::ServerAddress];
        sent.port = job[job::ServerPort];
        sent.connectionString = job[job::ConnectionString];
        journal::Record theirs = journal::gsmWriteRecord({}, sent, device::writeAcceptedText());
        theirs.station = QStringLiteral("Пост 2");
        // The labelling function gives every line an empty label.
        const auto kept = job::keepJob(second.folder(), job, theirs.time, [](int) { return QString(); });
        ASSERT_TRUE(kept) << kept.error().toStdString();
        theirs.keptJob = QFileInfo(*kept).fileName();
        ASSERT_TRUE(journal::appendRecord(second.folder(), theirs));
        ASSERT_FALSE(records::sendQueued({second.folder(), config.path()},
                                         records::Clock::now() + std::chrono::minutes(2))
                         .problem);
    }
    // This station's write, which the tachograph refused.
    ASSERT_TRUE(records::setDatabaseSetting(setting(QStringLiteral("station_1"))));
    journal::CalibrationValues values;
    values.vrn = QStringLiteral("А123ВС77");
    const FixedClock later(QDateTime::currentDateTime().addSecs(-30));
    journal::Record ours =
        journal::calibrationWriteRecord({}, values, QStringLiteral("Произошла ошибка, повторите попытку."));
    ours.station = QStringLiteral("Пост 1");
    ASSERT_TRUE(journal::appendRecord(first.folder(), ours));
    ASSERT_EQ(first.run({QStringLiteral("records"), QStringLiteral("sync")}).exitCode, 0);

    QTemporaryDir place;
    const QString out = place.filePath(QStringLiteral("audit"));
    // The audit covers yesterday to today, which holds both records, timed 60 and 30 s back.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const CliRun audit =
        first.run({QStringLiteral("audit"), QStringLiteral("--all-stations"), QStringLiteral("--from"),
                   QDate::currentDate().addDays(-1).toString(Qt::ISODate), QStringLiteral("--to"), today,
                   QStringLiteral("--out-dir"), out, QStringLiteral("--json")});
    ASSERT_EQ(audit.exitCode, 0) << audit.err.toStdString();
    // Both stations' records, but only one kept job: the first station's record kept none.
    EXPECT_EQ(audit.json()[QStringLiteral("records")].toInt(), 2);
    EXPECT_EQ(audit.json()[QStringLiteral("jobs")].toInt(), 1);

    // The other station's job as the database keeps it: no GSM login and password.
    const QStringList jobs = QDir(out + QStringLiteral("/jobs")).entryList(QDir::Files);
    ASSERT_EQ(jobs.size(), 1);
    // The exported job parsed as a settings file.
    const auto lines = settings::parse(readFile(out + QStringLiteral("/jobs/") + jobs[0]));
    ASSERT_TRUE(lines) << lines.error().toStdString();
    EXPECT_EQ((*lines)[settings::Vin], sampleJob()[settings::Vin]);
    // The connection string in the exported job has neither the login nor the password.
    EXPECT_FALSE((*lines)[settings::ConnectionString].contains(QStringLiteral("mtsuser")));
    EXPECT_FALSE((*lines)[settings::ConnectionString].contains(QStringLiteral("Pa55word")));

    const QString summary = QString::fromUtf8(readFile(out + QStringLiteral("/summary.txt")));
    // One line for each station's record count and one for the records the tachograph did not
    // accept.
    for (const QString& line : {QStringLiteral("  Пост 1: 1\n"), QStringLiteral("  Пост 2: 1\n"),
                                QStringLiteral("Записи, не принятые тахографом: 1\n")})
        EXPECT_TRUE(summary.contains(line)) << line.toStdString() << summary.toStdString();
    QProcess check;
    check.setWorkingDirectory(out);
    // Checks every file listed in SHA256SUMS inside the output folder; exit code 0 only when all
    // match.
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
}

} // namespace kalibr::test
