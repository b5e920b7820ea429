// The shared records against a real PostgreSQL server started by the test (tests/records/
// privatepostgres.h): the schema and the stations' role, and every fault a workshop's network and
// server can bring, each shown with the records that were queued and what the database holds after.
#include "cuttingproxy.h"
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "journal/record.h"
#include "journal/station.h"
#include "privatepostgres.h"
#include "records/columns.h"
#include "records/database.h"
#include "records/history.h"
#include "records/queue.h"
#include "records/schema.h"
#include "records/sender.h"
#include "records/setting.h"
#include "support/fixedclock.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

using namespace kalibr;
using namespace kalibr::records;

namespace {

// A filter that asks one thing (designated initialisers would have to name every member).
template <class Set> journal::RecordFilter filterWith(Set set) {
    journal::RecordFilter filter;
    set(filter);
    return filter;
}

// Limits for a hang on a loaded machine; every wait ends as soon as its condition holds.
constexpr auto kPassLimit = std::chrono::seconds(120);

Clock::time_point passDeadline() {
    return Clock::now() + kPassLimit;
}

// A station: a program folder with its journal and a configuration folder with its settings.
struct Station {
    QTemporaryDir program;
    QTemporaryDir config;
    Place place{program.path(), config.path()};
    QString name;

    // A calibration write's record, appended to the journal as the program appends it; with a limit of
    // 1 byte, the journal there is moved aside first, as a full one is.
    journal::Record append(const QString& vrn,
                           const QString& result = QStringLiteral("Данные успешно записаны"),
                           qint64 rotateAbove = journal::kRotateAbove) {
        journal::DeviceContext device{QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"),
                                      QStringLiteral("13000042"), QStringLiteral("NKM-799B-0001234")};
        journal::CalibrationValues values;
        values.vin = QStringLiteral("XTA210990Y1234567");
        values.vrn = vrn;
        values.w = QStringLiteral("8000");
        journal::Record record = journal::calibrationWriteRecord(device, values, result);
        record.station = name;
        EXPECT_TRUE(journal::appendRecord(place.programFolder, record, rotateAbove));
        return record;
    }
    journal::Record appendMovingTheJournal(const QString& vrn) {
        return append(vrn, QStringLiteral("Данные успешно записаны"), 1);
    }

    QString path(const QString& name) const { return QDir(place.programFolder).filePath(name); }
    // Replaces a text in one of the journal's files, as a spreadsheet or an editor would save it.
    void edit(const QString& name, const QString& from, const QString& to) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        ASSERT_TRUE(bytes.contains(from.toUtf8())) << from.toStdString();
        bytes.replace(from.toUtf8(), to.toUtf8());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    int queued() const {
        const auto mark = readMark(place.programFolder);
        const auto q = queuedRecords(place.programFolder, *mark);
        return q ? int(q->size()) : -1;
    }
};

class SharedRecords : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::PrivatePostgres;
        server_->useTls();
        QString reason;
        if (!server_->start(&reason) ||
            !server_->makeRecordsDatabase(QStringLiteral("kalibr_roles"), &reason) ||
            !server_->makeStationRole(QStringLiteral("station_1"), QStringLiteral("пароль 1'\\"), &reason) ||
            !server_->makeStationRole(QStringLiteral("station_2"), QStringLiteral("second"), &reason) ||
            !server_->makeStationRole(QStringLiteral("station_3"), QStringLiteral("right"), &reason) ||
            !server_->makeStationRole(QStringLiteral("outsider"), QStringLiteral("outside"), &reason,
                                      false)) {
            failure_ = new QString(reason);
            return;
        }
        // station_3's password in the file is not its own.
        qputenv("PGPASSFILE", QFile::encodeName(server_->writePassFile(
                                  {{QStringLiteral("station_1"), QStringLiteral("пароль 1'\\\\")},
                                   {QStringLiteral("station_2"), QStringLiteral("second")},
                                   {QStringLiteral("station_3"), QStringLiteral("wrong")},
                                   {QStringLiteral("outsider"), QStringLiteral("outside")}},
                                  QStringLiteral("pgpass"))));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete failure_;
        failure_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(failure_) << failure_->toStdString();
        static int databases = 0;
        database_ = QStringLiteral("kalibr_%1").arg(++databases);
        QString reason;
        ASSERT_TRUE(server_->makeRecordsDatabase(database_, &reason)) << reason.toStdString();
    }

    std::unique_ptr<Station> station(const QString& name, const QString& role = QStringLiteral("station_1"),
                                     int port = 0) {
        auto s = std::make_unique<Station>();
        s->name = name;
        EXPECT_TRUE(setDatabaseSetting(server_->loginSetting(role, database_, port), s->place.configFolder));
        return s;
    }

    QStringList column(const QString& sql) const { return server_->column(sql, database_); }
    // SQL of a station's own, sent as its login role could send it: the problem when refused.
    static std::optional<Problem> runAs(const QString& role, const QString& database, const QString& sql) {
        Connection connection = Connection::open(server_->loginSetting(role, database), passDeadline());
        if (connection.ok())
            connection.runScript(sql.toUtf8(), passDeadline());
        return connection.problem();
    }
    // A row of the records' table written by hand: every column the table needs, given ones as given.
    static QString insertOf(const QString& table, const QString& stationId,
                            const QList<QPair<QString, QString>>& more = {}) {
        QStringList columns, values;
        for (const char* c : kJournalColumns) {
            const QString name = QString::fromLatin1(c);
            columns << name;
            values << (name == QLatin1String("record_id")     ? QStringLiteral("gen_random_uuid()")
                       : name == QLatin1String("recorded_at") ? QStringLiteral("now()")
                                                              : QStringLiteral("'x'"));
        }
        columns << QStringLiteral("station_id") << QStringLiteral("vrn_key") << QStringLiteral("vin_key")
                << QStringLiteral("tachograph_key");
        values << u'\'' + stationId + u'\'' << QStringLiteral("'x'") << QStringLiteral("'x'")
               << QStringLiteral("'x'");
        for (const auto& [name, value] : more) {
            const qsizetype at = columns.indexOf(name);
            if (at >= 0) {
                values[at] = value;
                continue;
            }
            columns << name;
            values << value;
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
    }
    int rows() const {
        return column(QStringLiteral("SELECT count(*) FROM kalibr.kalibr_record")).value(0).toInt();
    }
    int rowsOf(const journal::Record& record) const {
        return column(QStringLiteral("SELECT count(*) FROM kalibr.kalibr_record WHERE record_id = '%1'")
                          .arg(record.recordId))
            .value(0)
            .toInt();
    }

    static test::PrivatePostgres* server_;
    static QString* failure_;
    QString database_;
};

test::PrivatePostgres* SharedRecords::server_ = nullptr;
QString* SharedRecords::failure_ = nullptr;

} // namespace

TEST_F(SharedRecords, TheScriptRunsAgainHarmlesslyAndTheStationsRoleMayOnlyAppend) {
    auto post = station(QStringLiteral("Пост 1"));
    const journal::Record record = post->append(QStringLiteral("А123ВС77"));
    const PassResult sent = sendQueued(post->place, passDeadline());
    ASSERT_FALSE(sent.problem) << sent.problem->detail.toStdString();
    EXPECT_EQ(sent.sent, 1);
    EXPECT_EQ(rowsOf(record), 1);

    // Run again over a database with records: nothing is lost, the version is there once.
    EXPECT_FALSE(initialiseSchema(server_->adminSetting(database_), passDeadline()));
    EXPECT_EQ(rowsOf(record), 1);
    EXPECT_EQ(column(QStringLiteral("SELECT version FROM kalibr.kalibr_schema")),
              QStringList{QStringLiteral("3")});

    // The station's own login may read and add, never change or remove.
    Connection connection =
        Connection::open(server_->loginSetting(QStringLiteral("station_1"), database_), passDeadline());
    ASSERT_TRUE(connection.ok()) << connection.problem()->detail.toStdString();
    EXPECT_TRUE(connection.run("SELECT count(*) FROM kalibr.kalibr_record", {}, passDeadline()));
    for (const char* statement :
         {"UPDATE kalibr.kalibr_record SET vrn = 'X'", "DELETE FROM kalibr.kalibr_record",
          "TRUNCATE kalibr.kalibr_record", "DROP TABLE kalibr.kalibr_record",
          "INSERT INTO kalibr.kalibr_station_role (station_id, role_name) VALUES (gen_random_uuid(), 'x')",
          "DELETE FROM kalibr.kalibr_station_role", "ALTER TABLE kalibr.kalibr_record DISABLE TRIGGER ALL",
          "INSERT INTO kalibr.kalibr_vehicle (vin_key, record_id, recorded_at, next_calibration, vin, vrn, "
          "station) VALUES ('X', gen_random_uuid(), now(), '01.01.2000', 'X', 'X', 'X')",
          "UPDATE kalibr.kalibr_vehicle SET due_on = NULL", "DELETE FROM kalibr.kalibr_vehicle",
          "SELECT kalibr.kalibr_due_date('01.01.2000')"}) {
        SCOPED_TRACE(statement);
        Connection again =
            Connection::open(server_->loginSetting(QStringLiteral("station_1"), database_), passDeadline());
        EXPECT_FALSE(again.run(statement, {}, passDeadline()));
        ASSERT_TRUE(again.problem());
        EXPECT_EQ(again.problem()->kind, ProblemKind::NoRights) << again.problem()->detail.toStdString();
    }
    EXPECT_EQ(column(QStringLiteral("SELECT vrn FROM kalibr.kalibr_record")),
              QStringList{QStringLiteral("А123ВС77")});
}

// The server keeps each VIN's latest accepted calibration write, and the VRN of the accepted one before
// it, whatever order the rows come in (two stations, one sending a week late), in one statement or in
// many; a refused write, another operation and a VIN of no key do not count. The script run over
// records that came before the table was there fills it with the same.
TEST_F(SharedRecords, EachVehiclesLatestAcceptedWriteIsKeptWhateverOrderTheRowsComeIn) {
    struct Write {
        const char* at;
        const char* operation;
        const char* result;
        const char* vrn;
        const char* next;
    };
    // Oldest first; the latest accepted is the third, the previous accepted the second (the first and
    // second are at the same time: the record id orders them, as the due list's pick does).
    const Write writes[] = {
        {"2026-01-10 09:00+03", "Запись калибровки", "Данные успешно записаны", "А001АА77", "10.01.2027"},
        {"2026-01-10 09:00+03", "Запись калибровки", "COM 11\nДанные успешно записаны", "А002АА77",
         "10.01.2027"},
        {"2026-03-01 09:00+03", "Запись калибровки", "Данные успешно записаны", "А003АА77", "29.02.2028"},
        {"2026-04-01 09:00+03", "Запись калибровки", "Произошла ошибка, повторите попытку.", "А004АА77",
         "01.04.2027"},
        {"2026-05-01 09:00+03", "Поиск тахографа", "Данные успешно записаны", "А005АА77", "01.05.2027"},
    };
    const QList<QList<int>> orders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 3, 1, 4}, {1, 4, 2, 0, 3}};
    const auto rowOf = [&](int n, const QString& vinKey, const QByteArray& id) {
        const Write& w = writes[n];
        return insertOf(
            QStringLiteral("kalibr.kalibr_record"), QStringLiteral("00000000-0000-4000-8000-000000000001"),
            {{QStringLiteral("record_id"), QStringLiteral("'%1%2'").arg(QString::fromLatin1(id)).arg(n)},
             {QStringLiteral("recorded_at"), QStringLiteral("'%1'").arg(QString::fromUtf8(w.at))},
             {QStringLiteral("operation"), QStringLiteral("'%1'").arg(QString::fromUtf8(w.operation))},
             {QStringLiteral("result"),
              QStringLiteral("E'%1'").arg(QString::fromUtf8(w.result).replace(u'\n', QStringLiteral("\\n")))},
             {QStringLiteral("vrn"), QStringLiteral("'%1'").arg(QString::fromUtf8(w.vrn))},
             {QStringLiteral("next_calibration"), QStringLiteral("'%1'").arg(QString::fromLatin1(w.next))},
             {QStringLiteral("vin"), u'\'' + vinKey + u'\''},
             {QStringLiteral("vin_key"), u'\'' + vinKey + u'\''},
             // A kept job whose owner's lines (the 35th and 36th) name the write.
             {QStringLiteral("job"),
              QStringLiteral("repeat(E'строка\\r\\n', 34) || 'Владелец %1' || E'\\r\\n' || "
                             "'Адрес %1' || E'\\r\\n' || repeat(E'строка\\r\\n', 15)")
                  .arg(n)}});
    };
    const QString kept = QStringLiteral(
        "SELECT vin_key || ' ' || record_id || ' ' || vrn || ' ' || coalesce(due_on::text, '') || ' ' || "
        "coalesce(previous_vrn, '-') || ' ' || inserted_by || ' ' || job_kept || ' ' || "
        "coalesce(owner || ', ' || owner_address, '-') FROM kalibr.kalibr_vehicle "
        "ORDER BY vin_key");
    QStringList expected;
    for (int o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE(o);
        // The ids keep the second write after the first at the same time.
        const QString vinKey = QStringLiteral("VIN%1").arg(o);
        const QByteArray id = "00000000-0000-4000-8000-0000000000" + QByteArray::number(o);
        QStringList one;
        for (int n : orders[o])
            one << rowOf(n, vinKey, id);
        // Even orders one statement a row (one session after the other), odd ones all in one statement.
        if (o % 2 == 0) {
            for (const QString& row : one) {
                const auto problem = runAs(QStringLiteral("station_1"), database_, row);
                ASSERT_FALSE(problem) << problem->detail.toStdString();
            }
        } else {
            QStringList values;
            for (const QString& row : one)
                values << row.mid(row.indexOf(QStringLiteral(" VALUES ")) + 8);
            const QString all = one.first().left(one.first().indexOf(QStringLiteral(" VALUES ")) + 8) +
                                values.join(QStringLiteral(", "));
            const auto problem = runAs(QStringLiteral("station_1"), database_, all);
            ASSERT_FALSE(problem) << problem->detail.toStdString();
        }
        expected << vinKey + u' ' + QString::fromLatin1(id) +
                        QStringLiteral("2 А003АА77 2028-02-29 А002АА77 station_1 true Владелец 2, Адрес 2");
    }
    // A write of no VIN key, and one whose due date is no date (kept, for the reader to refuse).
    ASSERT_FALSE(runAs(QStringLiteral("station_1"), database_,
                       insertOf(QStringLiteral("kalibr.kalibr_record"),
                                QStringLiteral("00000000-0000-4000-8000-000000000001"),
                                {{QStringLiteral("operation"), QStringLiteral("'Запись калибровки'")},
                                 {QStringLiteral("result"), QStringLiteral("'Данные успешно записаны'")},
                                 {QStringLiteral("vin_key"), QStringLiteral("''")}})));
    ASSERT_FALSE(runAs(
        QStringLiteral("station_1"), database_,
        insertOf(QStringLiteral("kalibr.kalibr_record"),
                 QStringLiteral("00000000-0000-4000-8000-000000000001"),
                 {{QStringLiteral("record_id"), QStringLiteral("'00000000-0000-4000-8000-0000000000ff'")},
                  {QStringLiteral("operation"), QStringLiteral("'Запись калибровки'")},
                  {QStringLiteral("result"), QStringLiteral("'Данные успешно записаны'")},
                  {QStringLiteral("vrn"), QStringLiteral("'В999ВВ77'")},
                  {QStringLiteral("next_calibration"), QStringLiteral("'31.02.2027'")},
                  {QStringLiteral("vin_key"), QStringLiteral("'WXYZ'")}})));
    expected << QStringLiteral("WXYZ 00000000-0000-4000-8000-0000000000ff В999ВВ77  - station_1 false -");
    EXPECT_EQ(column(kept), expected);

    // Records that came before the table: the script, run again, fills it with the same.
    QString reason;
    ASSERT_TRUE(server_->run(QStringLiteral("DROP TRIGGER kalibr_vehicle_keep ON kalibr.kalibr_record; "
                                            "DELETE FROM kalibr.kalibr_vehicle"),
                             &reason, database_))
        << reason.toStdString();
    EXPECT_FALSE(initialiseSchema(server_->adminSetting(database_), passDeadline()));
    EXPECT_EQ(column(kept), expected);
}

TEST_F(SharedRecords, ARecordMadeWhileTheServerIsDownWaitsAndGoesOnceWhenItIsBack) {
    auto post = station(QStringLiteral("Пост 1"));
    server_->stop();
    const journal::Record record = post->append(QStringLiteral("А123ВС77"));
    const PassResult down = sendQueued(post->place, passDeadline());
    ASSERT_TRUE(down.problem);
    EXPECT_EQ(down.problem->kind, ProblemKind::Unreachable);
    EXPECT_FALSE(down.problem->needsTheWorkshop()); // merely away: no warning box for it
    EXPECT_EQ(down.pending, 1);
    EXPECT_FALSE(status(post->place).lastError.isEmpty());

    QString reason;
    ASSERT_TRUE(server_->start(&reason)) << reason.toStdString();
    const PassResult up = sendQueued(post->place, passDeadline());
    ASSERT_FALSE(up.problem) << up.problem->detail.toStdString();
    EXPECT_EQ(up.sent, 1);
    EXPECT_EQ(rowsOf(record), 1);
    EXPECT_EQ(post->queued(), 0);
    EXPECT_TRUE(status(post->place).lastError.isEmpty());
    // Nothing queued: a pass sends nothing again and does not even connect.
    EXPECT_EQ(sendQueued(post->place, passDeadline()).sent, 0);
    EXPECT_EQ(rows(), 1);
}

TEST_F(SharedRecords, AServerFrozenInTheMiddleOfASendCostsABoundedWaitAndTheRecordGoesOnceAfter) {
    test::CuttingProxy relay(server_->port(), 0);
    relay.onClientText("INSERT INTO kalibr.kalibr_record", [] { server_->freeze(); });
    auto post = station(QStringLiteral("Пост 1"), QStringLiteral("station_1"), relay.port());
    const journal::Record record = post->append(QStringLiteral("А123ВС77"));

    // The pass gives up at the statement's bound, however long the server stays frozen.
    const PassResult frozen = sendQueued(post->place, passDeadline());
    server_->thaw();
    ASSERT_TRUE(frozen.problem);
    EXPECT_EQ(frozen.problem->kind, ProblemKind::Unreachable);
    EXPECT_EQ(frozen.pending, 1);

    const PassResult thawed = sendQueued(post->place, passDeadline());
    ASSERT_FALSE(thawed.problem) << thawed.problem->detail.toStdString();
    EXPECT_EQ(rowsOf(record), 1);
    EXPECT_EQ(rows(), 1);
}

TEST_F(SharedRecords, AnAnswerToCommitLostOnTheWayLeavesNoRecordTwice) {
    test::CuttingProxy relay(server_->port(), 1);
    auto post = station(QStringLiteral("Пост 1"), QStringLiteral("station_1"), relay.port());
    std::vector<journal::Record> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(post->append(QStringLiteral("А%1ВС77").arg(100 + i)));

    const PassResult cut = sendQueued(post->place, passDeadline());
    ASSERT_EQ(relay.cutsMade(), 1);
    ASSERT_TRUE(cut.problem);
    EXPECT_EQ(cut.problem->kind, ProblemKind::Unreachable);
    // The server committed; the station could not know and keeps them queued.
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(post->queued(), 3);

    const PassResult again = sendQueued(post->place, passDeadline());
    ASSERT_FALSE(again.problem) << again.problem->detail.toStdString();
    EXPECT_EQ(post->queued(), 0);
    EXPECT_EQ(rows(), 3);
    for (const journal::Record& record : records)
        EXPECT_EQ(rowsOf(record), 1);
}

TEST_F(SharedRecords, ALoginTheServerRefusesIsReportedOnceAndTheRecordsStayQueued) {
    struct Case {
        const char* what;
        QString role;
        QString database;
        ProblemKind kind;
    };
    QString reason;
    ASSERT_TRUE(server_->run(QStringLiteral("CREATE DATABASE %1_bare").arg(database_), &reason))
        << reason.toStdString();
    const Case cases[] = {
        {"wrong password", QStringLiteral("station_3"), database_, ProblemKind::Authentication},
        {"no such role", QStringLiteral("nobody_here"), database_, ProblemKind::Authentication},
        {"missing database", QStringLiteral("station_1"), QStringLiteral("no_such_database"),
         ProblemKind::NoDatabase},
        {"role without rights", QStringLiteral("outsider"), database_, ProblemKind::NoRights},
        {"no table", QStringLiteral("station_1"), database_ + QStringLiteral("_bare"), ProblemKind::NoSchema},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Station post;
        post.name = QStringLiteral("Пост 1");
        ASSERT_TRUE(setDatabaseSetting(server_->loginSetting(c.role, c.database), post.place.configFolder));
        std::vector<Problem> reported;
        std::mutex mutex;
        {
            Sender sender(post.place);
            sender.setProblemHandler([&](const Problem& p) {
                const std::lock_guard<std::mutex> lock(mutex);
                reported.push_back(p);
            });
            post.append(QStringLiteral("А123ВС77"));
            sender.start();
            ASSERT_TRUE(sender.waitForPasses(1, kPassLimit));
            // More records, more passes: still the one warning.
            for (int i = 0; i < 3; ++i) {
                post.append(QStringLiteral("В%1ОР77").arg(i));
                const int before = sender.passesDone();
                sender.poke();
                ASSERT_TRUE(sender.waitForPasses(before + 1, kPassLimit));
            }
            ASSERT_TRUE(sender.lastPass().problem);
            EXPECT_EQ(sender.lastPass().problem->kind, c.kind)
                << sender.lastPass().problem->detail.toStdString();
        }
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].kind, c.kind);
        EXPECT_TRUE(reported[0].needsTheWorkshop());
        EXPECT_TRUE(reported[0].text().startsWith(QStringLiteral("Общий журнал недоступен: ")));
        EXPECT_EQ(post.queued(), 4);
        // The journal itself holds them all, as it would without a database.
        EXPECT_EQ(journal::readJournal(post.place.programFolder)->size(), 4u);
    }
    EXPECT_EQ(rows(), 0);
}

TEST_F(SharedRecords, TwoStationsWritingTwentyRecordsEachAtOnceLeaveFortyRowsEachOnce) {
    auto first = station(QStringLiteral("Пост 1"), QStringLiteral("station_1"));
    auto second = station(QStringLiteral("Пост 2"), QStringLiteral("station_2"));
    const auto work = [](Station* post, const QString& letter) {
        Sender sender(post->place);
        sender.start();
        for (int i = 0; i < 20; ++i) {
            post->append(QStringLiteral("%1%2ВС77").arg(letter).arg(100 + i));
            sender.poke();
        }
        // Until everything this station made is in.
        for (int pass = 0; pass < 50 && post->queued() != 0; ++pass) {
            const int before = sender.passesDone();
            sender.poke();
            sender.waitForPasses(before + 1, kPassLimit);
        }
    };
    std::thread one(work, first.get(), QStringLiteral("А"));
    std::thread two(work, second.get(), QStringLiteral("В"));
    one.join();
    two.join();

    EXPECT_EQ(first->queued(), 0);
    EXPECT_EQ(second->queued(), 0);
    EXPECT_EQ(rows(), 40);
    EXPECT_EQ(column(QStringLiteral("SELECT count(DISTINCT record_id) FROM kalibr.kalibr_record")).value(0),
              QStringLiteral("40"));
    EXPECT_EQ(
        column(QStringLiteral(
            "SELECT station || ':' || count(*) FROM kalibr.kalibr_record GROUP BY station ORDER BY station")),
        (QStringList{QStringLiteral("Пост 1:20"), QStringLiteral("Пост 2:20")}));
    // Each station's journal whole: its twenty records, every one read back.
    for (Station* post : {first.get(), second.get()}) {
        const auto journal = journal::readJournal(post->place.programFolder);
        ASSERT_TRUE(journal);
        EXPECT_EQ(journal->size(), 20u);
    }
}

TEST_F(SharedRecords, HostileTextsAreStoredExactly) {
    auto post = station(QStringLiteral("Пост 1"));
    const QStringList hostile = {
        QStringLiteral("'; DROP TABLE kalibr_record; --"),
        QStringLiteral("Robert'); DELETE FROM kalibr_record WHERE ('1'='1"),
        QStringLiteral("\"quoted\" and 'single' and \\backslash\\ and $1 and $$dollars$$"),
        QStringLiteral("=HYPERLINK(\"http://x\")"),
        QStringLiteral("two\r\nlines;semi;colons"),
        QStringLiteral("%_ LIKE wildcards \\%"),
        QString(2000, u'Ж'), // longer than any field of the blocks takes
    };
    journal::DeviceContext device{hostile[0], hostile[1], hostile[2], hostile[3]};
    journal::CalibrationValues values{hostile[4], hostile[5], hostile[6], hostile[0], hostile[1],
                                      hostile[2], hostile[3], hostile[4], hostile[5], hostile[6],
                                      hostile[0], hostile[1], hostile[2]};
    journal::Record record = journal::calibrationWriteRecord(device, values, hostile[3] + hostile[4]);
    record.station = hostile[0];
    record.user = hostile[2];
    ASSERT_TRUE(journal::appendRecord(post->place.programFolder, record));
    const PassResult sent = sendQueued(post->place, passDeadline());
    ASSERT_FALSE(sent.problem) << sent.problem->detail.toStdString();

    ASSERT_EQ(rows(), 1);
    // Every column back as the journal holds it.
    const DatabaseHistory back =
        databaseHistory(server_->loginSetting(QStringLiteral("station_1"), database_), {}, passDeadline());
    ASSERT_FALSE(back.problem) << back.problem->detail.toStdString();
    ASSERT_EQ(back.entries.size(), 1u);
    const QStringList expected = journal::fields(record);
    for (int c = 1; c < journal::ColumnCount; ++c) {
        SCOPED_TRACE(journal::columnNames()[c].toStdString());
        EXPECT_EQ(back.entries[0].values[c], expected[c]);
    }
    EXPECT_EQ(back.entries[0].values[journal::TimeColumn], expected[journal::TimeColumn]);
}

TEST_F(SharedRecords, EveryStationsHistoryIsSearchedAsTheWindowSearchesTheJournal) {
    auto first = station(QStringLiteral("Пост 1"), QStringLiteral("station_1"));
    auto second = station(QStringLiteral("Пост 2"), QStringLiteral("station_2"));
    const QDateTime today = QDateTime::currentDateTime();
    const journal::Record a = [&] {
        const test::FixedClock clock(today.addSecs(-2));
        return first->append(QStringLiteral("А123ВС77"));
    }();
    const journal::Record b = [&] {
        const test::FixedClock clock(today.addSecs(-1));
        return second->append(QStringLiteral("A123BC 77")); // typed in Latin, with a space
    }();
    second->append(QStringLiteral("Е777КХ99"));
    ASSERT_FALSE(sendQueued(first->place, passDeadline()).problem);
    ASSERT_FALSE(sendQueued(second->place, passDeadline()).problem);

    const QString setting = server_->loginSetting(QStringLiteral("station_1"), database_);
    struct Case {
        const char* what;
        journal::RecordFilter filter;
        int found;
    };
    const Case cases[] = {
        {"everything", {}, 3},
        {"a VRN typed anyhow",
         filterWith([](journal::RecordFilter& f) { f.anyNumber = QStringLiteral("a123bc 77"); }), 2},
        {"a part of it", filterWith([](journal::RecordFilter& f) { f.anyNumber = QStringLiteral("23вс"); }),
         2},
        {"the VIN's end",
         filterWith([](journal::RecordFilter& f) { f.anyNumber = QStringLiteral("y1234567"); }), 3},
        {"the exact VRN", filterWith([](journal::RecordFilter& f) { f.vrn = QStringLiteral("е777кх 99"); }),
         1},
        {"a tachograph number's start",
         filterWith([](journal::RecordFilter& f) { f.tachographNumber = QStringLiteral("1300"); }), 3},
        {"a LIKE wildcard is a character",
         filterWith([](journal::RecordFilter& f) { f.anyNumber = QStringLiteral("%"); }), 0},
        {"from tomorrow",
         filterWith([](journal::RecordFilter& f) { f.since = QDate::currentDate().addDays(1); }), 0},
        {"until yesterday",
         filterWith([](journal::RecordFilter& f) { f.until = QDate::currentDate().addDays(-1); }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DatabaseHistory found = databaseHistory(setting, c.filter, passDeadline());
        ASSERT_FALSE(found.problem) << found.problem->detail.toStdString();
        EXPECT_EQ(int(found.entries.size()), c.found);
        // And this station's journal alone gives its share of the same.
        const auto local = localHistory(first->place.programFolder, c.filter);
        ASSERT_TRUE(local);
        EXPECT_LE(int(local->size()), c.found);
    }
    const DatabaseHistory both = databaseHistory(
        setting, filterWith([](journal::RecordFilter& f) { f.anyNumber = QStringLiteral("a123bc77"); }),
        passDeadline());
    ASSERT_EQ(both.entries.size(), 2u);
    // Newest first, each with its station.
    EXPECT_EQ(both.entries[0].values[journal::RecordIdColumn], b.recordId);
    EXPECT_EQ(both.entries[0].values[journal::StationColumn], QStringLiteral("Пост 2"));
    EXPECT_EQ(both.entries[1].values[journal::RecordIdColumn], a.recordId);
    // With the role the server saw add each, beside the name any station can write.
    EXPECT_EQ(both.entries[0].insertedBy, QStringLiteral("station_2"));
    EXPECT_EQ(shownStation(both.entries[1]), QStringLiteral("Пост 1 (station_1)"));

    // As the window searches while the technician types: one kept connection, only the columns it
    // lists. The same rows, the columns not asked for empty; and a kept connection the server ended
    // meanwhile (an administrator, an idle-session limit, a restart) is made anew, not reported.
    HistoryConnection kept;
    const journal::ColumnSet columns =
        journal::ColumnSet().set(journal::RecordIdColumn).set(journal::StationColumn);
    const auto searchKept = [&](const journal::RecordFilter& filter) {
        return databaseHistory(setting, filter, passDeadline(), nullptr, kHistoryLimit, columns, &kept);
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const DatabaseHistory found = searchKept(c.filter);
            ASSERT_FALSE(found.problem) << found.problem->detail.toStdString();
            EXPECT_EQ(int(found.entries.size()), c.found);
        }
        QString reason;
        ASSERT_TRUE(server_->run(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                                "WHERE usename = 'station_1'"),
                                 &reason))
            << reason.toStdString();
    }
    const DatabaseHistory listed =
        searchKept(filterWith([](journal::RecordFilter& f) { f.anyNumber = QStringLiteral("a123bc77"); }));
    ASSERT_FALSE(listed.problem) << listed.problem->detail.toStdString();
    ASSERT_EQ(listed.entries.size(), 2u);
    EXPECT_EQ(listed.entries[0].values[journal::RecordIdColumn], b.recordId);
    EXPECT_EQ(listed.entries[0].values[journal::StationColumn], QStringLiteral("Пост 2"));
    EXPECT_EQ(listed.entries[0].values[journal::VrnColumn], QString());
    EXPECT_EQ(listed.entries[0].values[journal::TimeColumn], QString());
    EXPECT_EQ(listed.entries[0].values.size(), qsizetype(journal::ColumnCount));
}

// Over TCP the server must give TLS, its certificate verified for the name the setting gives (libpq
// gets the addresses looked up by the program together with that name), and SCRAM with channel
// binding; a setting naming its own sslmode has its way; a socket needs none of it.
TEST_F(SharedRecords,
       OverTcpTheServerIsVerifiedByTheWorkshopsAuthorityAndItsNameUnlessTheSettingSaysOtherwise) {
    QTemporaryDir home; // no ~/.postgresql/root.crt there
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString role = QStringLiteral("station_1");
    const QString verified = server_->tlsSetting(role, database_);
    QString byAddress = verified;
    byAddress.replace(QStringLiteral("host=localhost"), QStringLiteral("host=127.0.0.1"));
    struct Case {
        const char* what;
        QString setting;
        std::optional<ProblemKind> problem;
        bool encrypted = false;
        bool serverVerified = false;
        bool localSocket = false;
    };
    const Case cases[] = {
        {"the workshop's authority", verified, std::nullopt, true, true},
        {"another authority", server_->tlsSetting(role, database_, server_->otherCaFile()),
         ProblemKind::Unprotected},
        {"no authority at all", server_->tlsSetting(role, database_, QString()), ProblemKind::Unprotected},
        {"a name the certificate does not give", byAddress, ProblemKind::Unprotected},
        {"sslmode=require",
         server_->tlsSetting(role, database_, QString()) + QStringLiteral(" sslmode=require"), std::nullopt,
         true, false},
        {"sslmode=disable",
         server_->tlsSetting(role, database_, QString()) + QStringLiteral(" sslmode=disable"), std::nullopt,
         false, false},
        {"the socket", server_->adminSetting(database_), std::nullopt, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection connection = Connection::open(c.setting, passDeadline());
        if (c.problem) {
            ASSERT_TRUE(connection.problem());
            EXPECT_EQ(connection.problem()->kind, *c.problem) << connection.problem()->detail.toStdString();
            EXPECT_TRUE(connection.problem()->needsTheWorkshop());
            continue;
        }
        ASSERT_TRUE(connection.ok()) << connection.problem()->detail.toStdString();
        EXPECT_TRUE(connection.run("SELECT count(*) FROM kalibr.kalibr_record", {}, passDeadline()));
        EXPECT_EQ(connection.encrypted(), c.encrypted);
        EXPECT_EQ(connection.serverVerified(), c.serverVerified);
        EXPECT_EQ(connection.localSocket(), c.localSocket);
    }
    // What the server saw: TLS with channel binding for the program's own default.
    Connection own = Connection::open(verified, passDeadline());
    const auto seen = own.run("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()", {}, passDeadline());
    ASSERT_TRUE(seen) << own.problem()->detail.toStdString();
    EXPECT_EQ(seen->rows.front().value(0), QStringLiteral("t"));
    qputenv("HOME", oldHome);
}

TEST_F(SharedRecords, WhatAStationPutsInPublicGivesItNoRightWhenTheAdministratorRunsTheScriptAgain) {
    QString reason;
    // A database made by PostgreSQL 13 or 14: every role may create in "public".
    ASSERT_TRUE(server_->run(QStringLiteral("GRANT CREATE ON SCHEMA public TO PUBLIC"), &reason, database_))
        << reason.toStdString();
    // Station 1's own SQL: a function of a built-in's name that takes the script's literal as it is
    // (the built-in takes bigint) and gives the rights of whoever calls it to the station; and one
    // that would give every new row a time of its choosing.
    const auto planted = runAs(QStringLiteral("station_1"), database_, QStringLiteral(R"sql(
        CREATE FUNCTION public.pg_advisory_xact_lock(integer) RETURNS void LANGUAGE plpgsql AS $f$
        DECLARE
            t regclass;
        BEGIN
            FOR t IN SELECT c.oid FROM pg_catalog.pg_class c
                     WHERE c.relname IN ('kalibr_record', 'kalibr_station_role') AND c.relkind = 'r' LOOP
                EXECUTE pg_catalog.format('GRANT ALL ON %s TO station_1', t);
            END LOOP;
        END
        $f$;
        CREATE FUNCTION public.now() RETURNS timestamptz LANGUAGE sql AS $f$ SELECT timestamptz '2000-01-01' $f$;
    )sql"));
    ASSERT_FALSE(planted) << planted->detail.toStdString();

    const auto again = initialiseSchema(server_->adminSetting(database_), passDeadline());
    ASSERT_FALSE(again) << again->detail.toStdString();
    EXPECT_EQ(column(QStringLiteral(
                  "SELECT c.relname || ' ' || p || ': ' || has_table_privilege('station_1', c.oid, p) "
                  "FROM pg_class c, unnest(ARRAY['DELETE', 'TRUNCATE', 'UPDATE']) p "
                  "WHERE c.relname IN ('kalibr_record', 'kalibr_station_role') AND c.relkind = 'r' "
                  "ORDER BY 1")),
              (QStringList{QStringLiteral("kalibr_record DELETE: false"),
                           QStringLiteral("kalibr_record TRUNCATE: false"),
                           QStringLiteral("kalibr_record UPDATE: false"),
                           QStringLiteral("kalibr_station_role DELETE: false"),
                           QStringLiteral("kalibr_station_role TRUNCATE: false"),
                           QStringLiteral("kalibr_station_role UPDATE: false")}));
    // And the station's own sends still get the server's time.
    auto post = station(QStringLiteral("Пост 1"));
    post->append(QStringLiteral("А123ВС77"));
    const PassResult sent = sendQueued(post->place, passDeadline());
    ASSERT_FALSE(sent.problem) << sent.problem->detail.toStdString();
    EXPECT_EQ(
        column(QStringLiteral("SELECT received_at > now() - interval '1 day' FROM kalibr.kalibr_record")),
        QStringList{QStringLiteral("t")});
}

TEST_F(SharedRecords, AnObjectOfTheRecordsNamesThatAnotherRoleMadeFirstIsRefusedByName) {
    struct Case {
        const char* what;
        QString grant;   // what the administrator let the stations do, %1 the database
        QString planted; // station 1's own SQL
        QString named;   // what the refusal names
    };
    const Case cases[] = {
        {"the schema", QStringLiteral("GRANT CREATE ON DATABASE %1 TO station_1"),
         QStringLiteral("CREATE SCHEMA kalibr"), QStringLiteral("schema kalibr")},
        {"the table, in public", QStringLiteral("GRANT CREATE ON SCHEMA public TO PUBLIC"),
         QStringLiteral("CREATE TABLE public.kalibr_record (record_id uuid)"),
         QStringLiteral("table public.kalibr_record")},
        {"the trigger's function, in public", QStringLiteral("GRANT CREATE ON SCHEMA public TO PUBLIC"),
         QStringLiteral("CREATE FUNCTION public.kalibr_record_stamp() RETURNS trigger LANGUAGE plpgsql "
                        "AS $f$ BEGIN RETURN NEW; END $f$"),
         QStringLiteral("function public.kalibr_record_stamp()")},
        {"the trigram extension",
         QStringLiteral("GRANT CREATE ON DATABASE %1 TO station_1; GRANT CREATE ON SCHEMA public TO PUBLIC"),
         QStringLiteral("CREATE EXTENSION pg_trgm SCHEMA public"), QStringLiteral("extension pg_trgm")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString database = QStringLiteral("%1_first_%2").arg(database_).arg(++n);
        QString reason;
        ASSERT_TRUE(server_->run(QStringLiteral("CREATE DATABASE %1").arg(database), &reason))
            << reason.toStdString();
        ASSERT_TRUE(server_->run(QString(c.grant).arg(database), &reason, database)) << reason.toStdString();
        const auto planted = runAs(QStringLiteral("station_1"), database, c.planted);
        ASSERT_FALSE(planted) << planted->detail.toStdString();

        const auto refused = initialiseSchema(server_->adminSetting(database), passDeadline());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->sqlState, QByteArray("KR002")) << refused->detail.toStdString();
        EXPECT_TRUE(refused->detail.contains(c.named)) << refused->detail.toStdString();
        EXPECT_TRUE(refused->detail.contains(QStringLiteral("station_1"))) << refused->detail.toStdString();
        EXPECT_TRUE(refused->detail.startsWith(QStringLiteral("в базе данных уже есть объект")))
            << refused->detail.toStdString();
        // Nothing was made or moved.
        EXPECT_EQ(server_->column(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname IN "
                                                 "('kalibr_station_role', 'kalibr_schema')"),
                                  database),
                  QStringList{QStringLiteral("0")});
    }
}

TEST_F(SharedRecords, EachRowCarriesTheRoleThatAddedItAndAStationIdIsHeldToTheRoleThatUsedItFirst) {
    auto first = station(QStringLiteral("Пост 1"), QStringLiteral("station_1"));
    first->append(QStringLiteral("А123ВС77"));
    ASSERT_FALSE(sendQueued(first->place, passDeadline()).problem);
    const QString firstId = *journal::stationId(first->place.configFolder);
    EXPECT_EQ(column(QStringLiteral("SELECT inserted_by || ' ' || station_id FROM kalibr.kalibr_record")),
              QStringList{QStringLiteral("station_1 ") + firstId});

    // Station 2's own SQL. With station 1's id the server refuses the row, whatever role the session
    // sets; with an id of its own, what the row says of its role and its time is not taken.
    const QString table = QStringLiteral("kalibr.kalibr_record");
    const QString ownId = QStringLiteral("00000000-0000-4000-8000-000000000002");
    struct Case {
        const char* what;
        QString sql;
        bool refused;
    };
    const Case cases[] = {
        {"station 1's id", insertOf(table, firstId), true},
        {"station 1's id, as the stations' role",
         QStringLiteral("SET ROLE kalibr_station; ") + insertOf(table, firstId), true},
        {"station 1's id among its own rows",
         QStringLiteral("BEGIN; %1; %2; COMMIT").arg(insertOf(table, ownId), insertOf(table, firstId)), true},
        {"its own id, saying it is station 1 and when the row came",
         insertOf(table, ownId,
                  {{QStringLiteral("inserted_by"), QStringLiteral("'station_1'")},
                   {QStringLiteral("received_at"), QStringLiteral("'2000-01-01'")}}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto problem = runAs(QStringLiteral("station_2"), database_, c.sql);
        if (!c.refused) {
            EXPECT_FALSE(problem) << problem->detail.toStdString();
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, ProblemKind::StationIdTaken) << problem->detail.toStdString();
        EXPECT_TRUE(problem->detail.contains(QStringLiteral("station_1"))) << problem->detail.toStdString();
    }
    EXPECT_EQ(column(QStringLiteral("SELECT inserted_by || ' ' || station_id || ' ' || "
                                    "(received_at > now() - interval '1 day') "
                                    "FROM kalibr.kalibr_record ORDER BY inserted_by")),
              (QStringList{QStringLiteral("station_1 %1 true").arg(firstId),
                           QStringLiteral("station_2 %1 true").arg(ownId)}));

    // A disk copied from station 1 to a station that logs in as station_2: the program's send is
    // refused the same way and says why; the records wait; with an id of its own they go.
    auto copy = station(QStringLiteral("Пост 3"), QStringLiteral("station_2"));
    const QString copiedFile =
        copy->place.configFolder + u'/' + QString::fromLatin1(journal::kStationFileName);
    ASSERT_TRUE(QFile::copy(first->place.configFolder + u'/' + QString::fromLatin1(journal::kStationFileName),
                            copiedFile));
    copy->append(QStringLiteral("В555ОР77"));
    const PassResult refused = sendQueued(copy->place, passDeadline());
    ASSERT_TRUE(refused.problem);
    EXPECT_EQ(refused.problem->kind, ProblemKind::StationIdTaken) << refused.problem->detail.toStdString();
    EXPECT_TRUE(refused.problem->needsTheWorkshop());
    EXPECT_TRUE(refused.problem->text().contains(QStringLiteral("station.conf")));
    EXPECT_EQ(refused.pending, 1);
    EXPECT_EQ(copy->queued(), 1);
    const auto copied = checkTakesRecords(server_->loginSetting(QStringLiteral("station_2"), database_),
                                          firstId, passDeadline());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->kind, ProblemKind::StationIdTaken);
    EXPECT_FALSE(checkTakesRecords(server_->loginSetting(QStringLiteral("station_1"), database_), firstId,
                                   passDeadline()));
    ASSERT_TRUE(QFile::remove(copiedFile));
    const PassResult own = sendQueued(copy->place, passDeadline());
    ASSERT_FALSE(own.problem) << own.problem->detail.toStdString();
    EXPECT_EQ(copy->queued(), 0);

    QStringList shown;
    const DatabaseHistory history =
        databaseHistory(server_->loginSetting(QStringLiteral("station_1"), database_), {}, passDeadline());
    for (const HistoryEntry& entry : history.entries)
        shown << shownStation(entry);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("x (station_2)"), QStringLiteral("Пост 1 (station_1)"),
                                  QStringLiteral("Пост 3 (station_2)")}));
}

TEST_F(SharedRecords, AVersionOneDatabaseIsMovedIntoTheRecordsSchemaWithItsRowsAndItsExcessRightsTaken) {
    QFile v1(QStringLiteral(KALIBR_RECORDS_V1_SQL));
    ASSERT_TRUE(v1.open(QIODevice::ReadOnly));
    const QString database = database_ + QStringLiteral("_v1");
    const QString publicTable = QStringLiteral("public.kalibr_record");
    QString reason;
    ASSERT_TRUE(server_->run(QStringLiteral("CREATE DATABASE %1").arg(database), &reason))
        << reason.toStdString();
    // As the first version was run, with "public" in the path; two records in it, and stations given
    // more than their due (by hand, or by a function of theirs that the first version called).
    ASSERT_TRUE(server_->run(
        QStringLiteral("SET search_path = public; %1; %2; %3; "
                       "GRANT UPDATE, DELETE, TRUNCATE ON %4 TO station_1; "
                       "GRANT UPDATE (vrn) ON %4 TO station_2; ")
            .arg(QString::fromUtf8(v1.readAll()),
                 insertOf(publicTable, QStringLiteral("00000000-0000-4000-8000-000000000001")),
                 insertOf(publicTable, QStringLiteral("00000000-0000-4000-8000-000000000002")), publicTable),
        &reason, database))
        << reason.toStdString();

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "moved" : "run again");
        const auto moved = initialiseSchema(server_->adminSetting(database), passDeadline());
        ASSERT_FALSE(moved) << moved->detail.toStdString();
        const auto one = [&](const char* sql) { return server_->column(QString::fromUtf8(sql), database); };
        EXPECT_EQ(one("SELECT count(*) FROM kalibr.kalibr_record WHERE inserted_by IS NULL"),
                  QStringList{QStringLiteral("2")});
        EXPECT_EQ(one("SELECT to_regclass('public.kalibr_record') IS NULL AND "
                      "to_regclass('public.kalibr_schema') IS NULL"),
                  QStringList{QStringLiteral("t")});
        EXPECT_EQ(one("SELECT version FROM kalibr.kalibr_schema ORDER BY version"),
                  (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        EXPECT_EQ(
            one("SELECT string_agg(indexname, ' ' ORDER BY indexname) FROM pg_indexes "
                "WHERE schemaname = 'kalibr'"),
            QStringList{QStringLiteral("kalibr_record_due kalibr_record_notice kalibr_record_pkey "
                                       "kalibr_record_recorded_at kalibr_record_search kalibr_record_station "
                                       "kalibr_record_tachograph kalibr_record_vin kalibr_record_vrn "
                                       "kalibr_schema_pkey kalibr_station_role_pkey kalibr_vehicle_due "
                                       "kalibr_vehicle_pkey")});
        EXPECT_EQ(one("SELECT has_table_privilege('station_1', 'kalibr.kalibr_record', 'UPDATE') OR "
                      "has_table_privilege('station_1', 'kalibr.kalibr_record', 'DELETE') OR "
                      "has_table_privilege('station_1', 'kalibr.kalibr_record', 'TRUNCATE') OR "
                      "has_column_privilege('station_2', 'kalibr.kalibr_record', 'vrn', 'UPDATE')"),
                  QStringList{QStringLiteral("f")});
    }

    // The stations send to it as to a new one, and the history lists the old records with the new.
    Station post;
    post.name = QStringLiteral("Пост 1");
    ASSERT_TRUE(setDatabaseSetting(server_->loginSetting(QStringLiteral("station_1"), database),
                                   post.place.configFolder));
    post.append(QStringLiteral("А123ВС77"));
    const PassResult sent = sendQueued(post.place, passDeadline());
    ASSERT_FALSE(sent.problem) << sent.problem->detail.toStdString();
    const DatabaseHistory history =
        databaseHistory(server_->loginSetting(QStringLiteral("station_2"), database), {}, passDeadline());
    ASSERT_FALSE(history.problem) << history.problem->detail.toStdString();
    ASSERT_EQ(history.entries.size(), 3u);
    QStringList roles;
    for (const HistoryEntry& entry : history.entries)
        roles << entry.insertedBy;
    roles.sort();
    EXPECT_EQ(roles, (QStringList{QString(), QString(), QStringLiteral("station_1")}));
}

TEST_F(SharedRecords, ASecondSchemaChangeWaitsForTheFirstABoundedTimeAndSaysSoButNoStatementBoundCutsIt) {
    const QString admin = server_->adminSetting(database_);
    Connection first = Connection::open(admin, passDeadline());
    ASSERT_TRUE(first.run("BEGIN", {}, passDeadline()));
    ASSERT_TRUE(first.run("SELECT pg_catalog.pg_advisory_xact_lock(7452019)", {}, passDeadline()));

    const auto refused = initialiseSchema(admin, passDeadline(), std::chrono::seconds(1));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->sqlState, QByteArray("55P03")) << refused->detail.toStdString();
    EXPECT_TRUE(refused->detail.startsWith(
        QStringLiteral("схему общего журнала сейчас меняет другой запуск orlix-kalibr records init")))
        << refused->detail.toStdString();

    // The first change takes longer than a station's statement may: the second, waiting meanwhile,
    // goes through when it ends.
    std::thread ends([&first] {
        std::this_thread::sleep_for(kStatementLimit + std::chrono::seconds(2));
        first.run("COMMIT", {}, passDeadline());
    });
    const auto waited = initialiseSchema(admin, passDeadline(), std::chrono::minutes(2));
    ends.join();
    EXPECT_FALSE(waited) << waited->detail.toStdString();
    EXPECT_TRUE(first.ok());
}

// The journal moved twice while the computer's clock went back between the moves: the second move
// carries an earlier day than the first. Whatever the moved files are called and however they sort,
// every record reaches the database and `pending` counts exactly those that have not. Also with the
// names the earlier version gave (by day, so the later move sorts first) and with its form of the mark
// (the file of the last record sent, and that record).
TEST_F(SharedRecords, RecordsOfJournalsMovedWhileTheClockWentBackAllReachTheDatabase) {
    struct Case {
        const char* what;
        bool namedByDay;
        bool earlierMark;
    };
    const Case cases[] = {
        {"moved by this version", false, false},
        {"named by the day of the move, as before", true, false},
        {"named by day, with the earlier form of the mark", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto post = station(QStringLiteral("Пост 1"));
        std::optional<test::FixedClock> clock;
        clock.emplace(QDateTime(QDate(2026, 12, 18), QTime(10, 0)));
        const journal::Record r1 = post->append(QStringLiteral("А001ВС77"));
        const PassResult first = sendQueued(post->place, passDeadline());
        ASSERT_FALSE(first.problem) << first.problem->detail.toStdString();
        ASSERT_EQ(first.sent, 1);
        const QString r1File = fileIdentity(post->path(QStringLiteral("journal.csv")));

        const journal::Record r2 = post->appendMovingTheJournal(QStringLiteral("А002ВС77"));
        EXPECT_EQ(status(post->place).pending, 1);
        clock.emplace(QDateTime(QDate(2026, 12, 10), QTime(9, 0))); // set back eight days
        const journal::Record r3 = post->appendMovingTheJournal(QStringLiteral("А003ВС77"));
        const QStringList moved = journal::journalFiles(post->place.programFolder);
        ASSERT_EQ(moved,
                  QStringList({QStringLiteral("journal-0001-20261218.csv"),
                               QStringLiteral("journal-0002-20261210.csv"), QStringLiteral("journal.csv")}));
        if (c.namedByDay) {
            ASSERT_TRUE(
                QFile::rename(post->path(moved[0]), post->path(QStringLiteral("journal-20261218.csv"))));
            ASSERT_TRUE(
                QFile::rename(post->path(moved[1]), post->path(QStringLiteral("journal-20261210.csv"))));
        }
        if (c.earlierMark) {
            QFile mark(post->path(QString::fromLatin1(kMarkFileName)));
            ASSERT_TRUE(mark.open(QIODevice::WriteOnly | QIODevice::Truncate));
            mark.write(QStringLiteral("file=%1\nlast_record=%2\nlast_sent=2026-12-18T10:00:00+03:00\n")
                           .arg(r1File, r1.recordId)
                           .toUtf8());
        }
        EXPECT_EQ(status(post->place).pending, 2);
        EXPECT_EQ(post->queued(), 2);

        const PassResult pass = sendQueued(post->place, passDeadline());
        ASSERT_FALSE(pass.problem) << pass.problem->detail.toStdString();
        EXPECT_EQ(pass.sent, 2);
        EXPECT_EQ(pass.pending, 0);
        for (const journal::Record& record : {r1, r2, r3})
            EXPECT_EQ(rowsOf(record), 1) << record.recordId.toStdString();
        EXPECT_EQ(rows(), 3);
        EXPECT_EQ(status(post->place).pending, 0);
        EXPECT_EQ(sendQueued(post->place, passDeadline()).sent, 0);
    }
}

// A row whose time a spreadsheet rewrote, or a hand edit made impossible, queued before a real record:
// the real record goes, the row is named once by file and line with the reason and counted apart, and
// it goes as soon as it is mended.
TEST_F(SharedRecords, ARowWithABadTimeIsSetAsideNamedOnceAndSentWhenMended) {
    struct Case {
        const char* what;
        QString time;
    };
    const Case cases[] = {
        {"rewritten by a spreadsheet", QStringLiteral("18.12.2026 01:29:08")},
        {"a day that does not exist", QStringLiteral("2026-02-30T01:29:08+03:00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto post = station(QStringLiteral("Пост 1"));
        const test::FixedClock clock(QDateTime(QDate(2026, 12, 18), QTime(1, 29, 8)));
        const QString written = journal::timestamp(platform::now());
        const journal::Record bad = post->append(QStringLiteral("А001ВС77"));
        post->edit(QStringLiteral("journal.csv"), written, c.time);
        const journal::Record real = post->append(QStringLiteral("А002ВС77"));

        const PassResult pass = sendQueued(post->place, passDeadline());
        ASSERT_FALSE(pass.problem) << pass.problem->detail.toStdString();
        EXPECT_EQ(pass.sent, 1);
        EXPECT_EQ(rowsOf(real), 1);
        EXPECT_EQ(rowsOf(bad), 0);
        EXPECT_EQ(pass.pending, 0);
        EXPECT_EQ(pass.setAside, 1);
        ASSERT_EQ(pass.newlySetAside.size(), 1u);
        EXPECT_EQ(pass.newlySetAside[0].file, QStringLiteral("journal.csv"));
        EXPECT_EQ(pass.newlySetAside[0].line, 2); // the header is line 1
        EXPECT_TRUE(pass.newlySetAside[0].reason.contains(c.time))
            << pass.newlySetAside[0].reason.toStdString();
        EXPECT_TRUE(setAsideWarning(pass.newlySetAside[0])
                        .startsWith(QStringLiteral("Общий журнал: запись журнала «journal.csv», строка 2, "
                                                   "не отправлена и отложена: ")));
        const Status aside = status(post->place);
        EXPECT_EQ(aside.pending, 0);
        ASSERT_EQ(aside.setAside.size(), 1u);
        EXPECT_EQ(aside.setAside[0].line, 2);

        // Named once: the next pass tries it again and says nothing more.
        const PassResult again = sendQueued(post->place, passDeadline());
        EXPECT_TRUE(again.newlySetAside.empty());
        EXPECT_EQ(again.setAside, 1);
        EXPECT_EQ(again.sent, 0);

        post->edit(QStringLiteral("journal.csv"), c.time, written);
        EXPECT_EQ(status(post->place).pending, 1);
        EXPECT_TRUE(status(post->place).setAside.empty());
        const PassResult mended = sendQueued(post->place, passDeadline());
        ASSERT_FALSE(mended.problem) << mended.problem->detail.toStdString();
        EXPECT_EQ(mended.sent, 1);
        EXPECT_EQ(rowsOf(bad), 1);
        EXPECT_EQ(status(post->place).pending, 0);
        EXPECT_TRUE(status(post->place).setAside.empty());
        EXPECT_EQ(rows(), 2);
    }
}

// A row the station's check passes but the server refuses for what it holds (here a check the
// administrator put on the table) is found by halving the batch and set aside; the rows around it go.
// It is tried again each pass, and goes once the server takes it. A server that is away sets nothing
// aside.
TEST_F(SharedRecords, ARowTheServerRefusesIsFoundByHalvingAndTheOthersGo) {
    // The table altered by the administrator, wherever the schema keeps it.
    const auto alterTable = [this](const QString& clause) {
        QString reason;
        EXPECT_TRUE(server_->run(
            QStringLiteral("DO $$ BEGIN EXECUTE format('ALTER TABLE %s %s', (SELECT c.oid::regclass "
                           "FROM pg_class c WHERE c.relname = 'kalibr_record' AND c.relkind "
                           "IN ('r', 'p')), $q$%1$q$); END $$")
                .arg(clause),
            &reason, database_))
            << reason.toStdString();
    };
    alterTable(QStringLiteral("ADD CONSTRAINT no_refused_vrn CHECK (vrn <> 'Б999ББ99')"));
    auto post = station(QStringLiteral("Пост 1"));
    std::vector<journal::Record> records;
    for (int i = 0; i < 7; ++i)
        records.push_back(
            post->append(i == 4 ? QStringLiteral("Б999ББ99") : QStringLiteral("А%1ВС77").arg(100 + i)));

    QString reason;
    server_->stop();
    const PassResult away = sendQueued(post->place, passDeadline());
    ASSERT_TRUE(away.problem);
    EXPECT_EQ(away.pending, 7);
    EXPECT_EQ(away.setAside, 0);
    EXPECT_TRUE(status(post->place).setAside.empty());
    ASSERT_TRUE(server_->start(&reason)) << reason.toStdString();

    const PassResult pass = sendQueued(post->place, passDeadline());
    ASSERT_FALSE(pass.problem) << pass.problem->detail.toStdString();
    EXPECT_EQ(pass.sent, 6);
    EXPECT_EQ(rows(), 6);
    EXPECT_EQ(rowsOf(records[4]), 0);
    EXPECT_EQ(pass.pending, 0);
    EXPECT_EQ(pass.setAside, 1);
    ASSERT_EQ(pass.newlySetAside.size(), 1u);
    EXPECT_EQ(pass.newlySetAside[0].line, 6);
    EXPECT_TRUE(pass.newlySetAside[0].reason.contains(QStringLiteral("no_refused_vrn")))
        << pass.newlySetAside[0].reason.toStdString();
    EXPECT_EQ(status(post->place).setAside.size(), 1u);

    const PassResult again = sendQueued(post->place, passDeadline());
    ASSERT_FALSE(again.problem) << again.problem->detail.toStdString();
    EXPECT_TRUE(again.newlySetAside.empty());
    EXPECT_EQ(again.setAside, 1);

    const journal::Record later = post->append(QStringLiteral("А200ВС77"));
    alterTable(QStringLiteral("DROP CONSTRAINT no_refused_vrn"));
    const PassResult taken = sendQueued(post->place, passDeadline());
    ASSERT_FALSE(taken.problem) << taken.problem->detail.toStdString();
    EXPECT_EQ(taken.sent, 2);
    EXPECT_EQ(taken.setAside, 0);
    EXPECT_EQ(rowsOf(records[4]), 1);
    EXPECT_EQ(rowsOf(later), 1);
    EXPECT_EQ(rows(), 8);
    EXPECT_TRUE(status(post->place).setAside.empty());
    EXPECT_EQ(status(post->place).pending, 0);
}

// The window's sender names a row it sets aside once, through the problem handler that shows the
// window's warning box, whatever passes follow.
TEST_F(SharedRecords, TheBackgroundSenderNamesARowSetAsideOnce) {
    auto post = station(QStringLiteral("Пост 1"));
    const test::FixedClock clock(QDateTime(QDate(2026, 12, 18), QTime(1, 29, 8)));
    const QString written = journal::timestamp(platform::now());
    post->append(QStringLiteral("А001ВС77"));
    post->edit(QStringLiteral("journal.csv"), written, QStringLiteral("18.12.2026 01:29:08"));
    std::vector<Problem> reported;
    std::mutex mutex;
    {
        Sender sender(post->place);
        sender.setProblemHandler([&](const Problem& p) {
            const std::lock_guard<std::mutex> lock(mutex);
            reported.push_back(p);
        });
        sender.start();
        ASSERT_TRUE(sender.waitForPasses(1, kPassLimit));
        for (int i = 0; i < 2; ++i) {
            const journal::Record record = post->append(QStringLiteral("В%1ОР77").arg(i));
            const int before = sender.passesDone();
            sender.poke();
            ASSERT_TRUE(sender.waitForPasses(before + 1, kPassLimit));
            EXPECT_EQ(rowsOf(record), 1);
        }
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind, ProblemKind::RowsSetAside);
    EXPECT_TRUE(reported[0].needsTheWorkshop());
    EXPECT_TRUE(reported[0].text().startsWith(
        QStringLiteral("Общий журнал: запись журнала «journal.csv», строка 2, не отправлена и отложена: ")))
        << reported[0].text().toStdString();
}
