// The shared records without a server: the search key every face compares numbers by, the database
// setting that never keeps or shows a password, the station's name and id, and which kept job file a
// record opens.
#include "journal/journalreader.h"
#include "journal/searchkey.h"
#include "journal/station.h"
#include "records/history.h"
#include "records/setting.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

using namespace kalibr;

// A filter that asks one thing (designated initialisers would have to name every member).
template <class Set> journal::RecordFilter filterWith(Set set) {
    // Starts from a default-constructed filter and lets the lambda set one member, so every other
    // member keeps its default; the cases in TheJournalFilterComparesByKey expect those defaults
    // to reject nothing.
    journal::RecordFilter filter;
    set(filter);
    return filter;
}

// sameNumber compares a stored number with a typed query after dropping spaces and tabs and
// ignoring case. It also treats each Cyrillic letter that has a Latin look-alike as that Latin
// letter, so "a123bc 77" finds "А123ВС77", while Д/D and И/N stay different.
TEST(SearchKey, SpacesCaseAndLookAlikeLettersDoNotCount) {
    struct Case {
        const char* value;
        const char* query;
        bool same;
    };
    // Each case holds the stored value, the query and whether they must count as the same number;
    // the Cyrillic and Latin letters are written directly in UTF-8 source.
    const Case cases[] = {
        {"А123ВС77", "a123bc 77", true},
        {"А123ВС77", "А123ВС77", true},
        {"А123ВС77", "a 1 2 3 b c 7 7", true},
        {"А123ВС77", "A123BC77", true},
        {"A123BC77", "а123вс77", true}, // Latin written, Cyrillic typed
        // Every pair of look-alikes, both ways and in both cases.
        {"АВЕКМНОРСТУХ", "abekmhopctyx", true},
        {"ABEKMHOPCTYX", "авекмнорстух", true},
        // Letters that only look alike in small print, or not at all, stay apart.
        {"Д123", "D123", false},
        {"И123", "N123", false},
        {"А123ВС77", "А123ВС78", false},
        {"XTA210990Y1234567", "xta210990y1234567", true},
        {"XTA210990Y1234567", "ХТА210990У1234567", true}, // a VIN typed on a Russian keyboard
        {"12345678", " 1234 5678\t", true},
    };
    // SCOPED_TRACE puts the pair being compared into any failure message, so a failing case can be
    // told apart from the others in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.query);
        // fromUtf8 is needed because the table holds raw UTF-8 bytes, and the Cyrillic letters
        // would be misread under any other decoding.
        EXPECT_EQ(journal::sameNumber(QString::fromUtf8(c.value), QString::fromUtf8(c.query)), c.same);
    }
    // The query becomes "23BC" once its space is dropped and its case is ignored, and that run
    // sits inside the plate, so a partial number is found by numberContains.
    EXPECT_TRUE(journal::numberContains(QStringLiteral("А123ВС77"), QStringLiteral("23 bc")));
    // numberStartsWith matches only from the first character: "1234" opens "12345678", but "2345"
    // starts one place in and is refused on the next line.
    EXPECT_TRUE(journal::numberStartsWith(QStringLiteral("12345678"), QStringLiteral("1234")));
    EXPECT_FALSE(journal::numberStartsWith(QStringLiteral("12345678"), QStringLiteral("2345")));
    // A query of spaces alone asks nothing.
    EXPECT_TRUE(journal::sameNumber(QStringLiteral("А123ВС77"), QStringLiteral("   ")));
}

// RecordFilter::matches is checked on one record, one filter member at a time, with the same
// number folding as sameNumber.
TEST(SearchKey, TheJournalFilterComparesByKey) {
    journal::ReadRecord record;
    // Thirty empty columns make sure every column the filter reads exists. Column 0 holds the
    // time, 4 the tachograph number, 6 the VIN and 7 the VRN.
    record.values = QStringList(30, QString());
    // The record's day is 15 March 2026. The date cases below show since and until both include
    // that day, and 14 and 16 March leave it out.
    record.values[0] = QStringLiteral("2026-03-15T10:42:07+03:00");
    record.values[4] = QStringLiteral("13000042");
    record.values[6] = QStringLiteral("XTA210990Y1234567");
    record.values[7] = QStringLiteral("А123ВС77");
    struct Case {
        const char* what;
        journal::RecordFilter filter;
        bool matches;
    };
    // vrn and vin must match the whole number ("a123bc" alone fails), tachographNumber matches
    // only from its start ("1300" passes, "0042" fails), and anyNumber matches a run inside any of
    // the numbers, such as "y123" inside the VIN.
    const Case cases[] = {
        {"vrn look-alike", filterWith([](journal::RecordFilter& f) { f.vrn = QStringLiteral("a123bc 77"); }),
         true},
        {"vrn part is no vrn", filterWith([](journal::RecordFilter& f) { f.vrn = QStringLiteral("a123bc"); }),
         false},
        {"vin", filterWith([](journal::RecordFilter& f) { f.vin = QStringLiteral("xta210990y1234567"); }),
         true},
        {"tachograph from its start",
         filterWith([](journal::RecordFilter& f) { f.tachographNumber = QStringLiteral("1300"); }), true},
        {"tachograph not from its start",
         filterWith([](journal::RecordFilter& f) { f.tachographNumber = QStringLiteral("0042"); }), false},
        {"any number holds",
         filterWith([](journal::RecordFilter& f) { f.anyNumber = QStringLiteral("23вс7"); }), true},
        {"any number in the VIN",
         filterWith([](journal::RecordFilter& f) { f.anyNumber = QStringLiteral("y123"); }), true},
        {"any number in none",
         filterWith([](journal::RecordFilter& f) { f.anyNumber = QStringLiteral("999"); }), false},
        {"from its day", filterWith([](journal::RecordFilter& f) { f.since = QDate(2026, 3, 15); }), true},
        {"until its day", filterWith([](journal::RecordFilter& f) { f.until = QDate(2026, 3, 15); }), true},
        {"until the day before", filterWith([](journal::RecordFilter& f) { f.until = QDate(2026, 3, 14); }),
         false},
        {"from the day after", filterWith([](journal::RecordFilter& f) { f.since = QDate(2026, 3, 16); }),
         false},
    };
    // Each filter is checked against the same record, so a failure here comes from that one filter
    // member.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.filter.matches(record), c.matches);
    }
}

// setDatabaseSetting must refuse a password however it is written, and shownSetting must mask a
// password in any shape, even a malformed one.
TEST(DatabaseSetting, APasswordIsNeverKeptNorShown) {
    // A fresh temporary config folder, removed when the test ends, so records.conf can exist only
    // if this test writes it.
    QTemporaryDir config;
    // A password in the setting is refused, and nothing is written.
    for (const char* setting :
         {"host=db user=st password=secret dbname=kalibr", "postgresql://st:secret@db/kalibr",
          "postgresql://db/kalibr?password=secret"}) {
        SCOPED_TRACE(setting);
        // The three settings carry the password as a keyword, as the URI's user info and as a URI
        // query parameter.
        const auto kept = records::setDatabaseSetting(QString::fromUtf8(setting), config.path());
        // ASSERT stops the loop on a success, before error() is read from a result that holds a
        // value.
        ASSERT_FALSE(kept);
        // The refusal message must name .pgpass.
        EXPECT_TRUE(kept.error().contains(QStringLiteral(".pgpass")));
        // A refused setting writes nothing: records.conf is still missing.
        EXPECT_FALSE(QFile::exists(config.filePath(QStringLiteral("records.conf"))));
    }
    // Shown masked whatever its shape, also when libpq cannot read it.
    struct Case {
        const char* setting;
        const char* shown;
    };
    // The masking must hold for a quoted value with a space, a backslash-escaped space, an
    // unclosed quote elsewhere in the line, and URI user info or query parameters; a bare word is
    // shown as a service name.
    const Case cases[] = {
        {"host=db password=secret dbname=kalibr", "host=db password=*** dbname=kalibr"},
        {"host=db password='se cret' dbname=kalibr", "host=db password=*** dbname=kalibr"},
        {"postgresql://st:secret@db/kalibr", "postgresql://st:***@db/kalibr"},
        {"postgresql://db/kalibr?sslmode=require&password=secret&x=1",
         "postgresql://db/kalibr?sslmode=require&password=***&x=1"},
        {"host=db password=se\\ cret dbname=kalibr", "host=db password=*** dbname=kalibr"},
        {"host=db password=secret dbname='unclosed", "host=db password=*** dbname='unclosed"},
        {"postgresql://st:secret@db:5432/kalibr?x", "postgresql://st:***@db:5432/kalibr?x"},
        {"kalibr", "service=kalibr"},
        {"service=kalibr", "service=kalibr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const QString shown = records::shownSetting(QString::fromUtf8(c.setting));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        // Each case is also checked for the literal password, so a mask that leaves any part of it
        // shown still fails.
        EXPECT_FALSE(shown.contains(QStringLiteral("secret")));
    }
}

// A missing records.conf reads as an empty setting, not as an error; the result is dereferenced
// directly for that reason.
TEST(DatabaseSetting, KeptInRecordsConfAndEmptyForNone) {
    QTemporaryDir config;
    // The config folder is fresh here, so this is the no-file case.
    EXPECT_EQ(*records::databaseSetting(config.path()), QString());
    ASSERT_TRUE(records::setDatabaseSetting(QStringLiteral("host=db.example user=station_1 dbname=kalibr"),
                                            config.path()));
    EXPECT_EQ(*records::databaseSetting(config.path()),
              QStringLiteral("host=db.example user=station_1 dbname=kalibr"));
    // A bare word is kept as it is, and connectionString turns it into "service=kalibr".
    ASSERT_TRUE(records::setDatabaseSetting(QStringLiteral("kalibr"), config.path()));
    EXPECT_EQ(records::connectionString(*records::databaseSetting(config.path())),
              QStringLiteral("service=kalibr"));
    // A setting libpq cannot read is refused with libpq's reason.
    EXPECT_FALSE(records::setDatabaseSetting(QStringLiteral("host=db nosuchoption=1"), config.path()));
    // A setting that holds a newline is refused.
    EXPECT_FALSE(records::setDatabaseSetting(QStringLiteral("host=db\ndbname=x"), config.path()));
    // An empty setting is accepted, and afterwards the setting reads as empty again.
    ASSERT_TRUE(records::setDatabaseSetting(QString(), config.path()));
    EXPECT_EQ(*records::databaseSetting(config.path()), QString());
}

// The station id must be made only once, even when several threads ask for it together. The name
// follows the host name until one is set and after it is cleared.
TEST(Station, ItsIdIsMadeOnceEvenByManyAtOnceAndItsNameIsTheHostsUntilNamed) {
    QTemporaryDir config;
    // This folder inside the temporary directory does not exist yet, so no name or id is stored at
    // first.
    const QString folder = config.filePath(QStringLiteral("velmor-orlix-kalibr"));
    EXPECT_EQ(journal::stationName(folder), journal::hostName());
    // Eight threads ask for the id at the same moment on a folder with no id yet; if each of them
    // made its own id, the set below would hold more than one value.
    std::vector<std::future<QString>> askers;
    for (int i = 0; i < 8; ++i)
        askers.push_back(std::async(std::launch::async, [&folder] {
            const auto id = journal::stationId(folder);
            // A failed call gives an empty string, which would show up either as a second distinct
            // id or as a null UUID below.
            return id ? *id : QString();
        }));
    std::set<QString> ids;
    for (auto& asker : askers)
        ids.insert(asker.get());
    // All eight answers are the same id.
    ASSERT_EQ(ids.size(), 1u);
    // The shared id must parse as a UUID.
    EXPECT_FALSE(QUuid::fromString(*ids.begin()).isNull());

    ASSERT_TRUE(journal::nameStation(QStringLiteral("Пост 2"), folder));
    EXPECT_EQ(journal::stationName(folder), QStringLiteral("Пост 2"));
    EXPECT_EQ(*journal::stationId(folder), *ids.begin()); // the name changes, the id stays
    // A name with a line break is refused.
    EXPECT_FALSE(journal::nameStation(QStringLiteral("two\nlines"), folder));
    // An empty name clears the stored name, and the host name is shown again while the id stays.
    ASSERT_TRUE(journal::nameStation(QString(), folder));
    EXPECT_EQ(journal::stationName(folder), journal::hostName());
    EXPECT_EQ(*journal::stationId(folder), *ids.begin());
}

// records.conf and station.conf as hands or another program may leave them: each fault is named, and
// nothing of the file is used until it is mended (a NUL once cut the setting before its sslmode).
TEST(SettingFiles, AControlCharacterAnUnknownKeyOrAValueTooLongIsNamedAndTheFileNotUsed) {
    // Each case pairs a faulty records.conf with a station.conf that has the same fault, and gives
    // the text the error must contain (in Russian, as the program reports it).
    struct Case {
        const char* what;
        QByteArray recordsConf;
        QByteArray stationConf;
        const char* named;
    };
    // A valid id line, so in each station.conf case the fault lies in the line added after it, or
    // in the id line itself being repeated.
    const QByteArray id = "id=0b7c5d2e-8f61-4a53-9d1e-2f6a7c3b4e5d\n";
    const Case cases[] = {
        {"NUL", QByteArray("database=host=db user=station_1") + '\0' + " sslmode=verify-full\n",
         id + "name=Пост" + '\0' + " 1\n", "управляющий символ (код 0x00)"},
        {"escape", "database=host=db\x1b[2J user=station_1\n", id + "name=Пост\x1b 1\n", "код 0x1B"},
        {"unknown key", "database=host=db user=station_1\nsslmode=disable\n", id + "nmae=Пост 1\n",
         "неизвестный ключ"},
        {"too long", "database=host=db options=" + QByteArray(5000, 'x') + "\n",
         id + "name=" + QByteArray(101, 'x') + "\n", "длиннее"},
        {"twice", "database=host=db\ndatabase=host=other\n", id + id, "повторён"},
        {"no key=value", "[kalibr]\ndatabase=host=db\n", id + "Пост 1\n", "нет «ключ=значение»"},
        {"not UTF-8", "database=host=db user=st\xff\xfe\n", id + "name=\xc0\xaf\n", "не в кодировке UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps one case's files from being read by the next.
        QTemporaryDir config;
        QFile records(config.filePath(QStringLiteral("records.conf")));
        ASSERT_TRUE(records.open(QIODevice::WriteOnly));
        records.write(c.recordsConf);
        records.close();
        // A records.conf with any of these faults gives an error, not a setting, and the error
        // names the file and the fault.
        const auto setting = records::databaseSetting(config.path());
        // The streamed value is printed only when the assertion fails, that is, when a setting was
        // returned.
        ASSERT_FALSE(setting) << setting->toStdString();
        EXPECT_TRUE(setting.error().contains(QStringLiteral("records.conf")))
            << setting.error().toStdString();
        EXPECT_TRUE(setting.error().contains(QString::fromUtf8(c.named))) << setting.error().toStdString();

        QFile station(config.filePath(QStringLiteral("station.conf")));
        ASSERT_TRUE(station.open(QIODevice::WriteOnly));
        station.write(c.stationConf);
        station.close();
        // station.conf with the same fault makes stationId fail with an error that names that file
        // and the fault.
        const auto stationId = journal::stationId(config.path());
        ASSERT_FALSE(stationId) << stationId->toStdString();
        EXPECT_TRUE(stationId.error().contains(QStringLiteral("station.conf")))
            << stationId.error().toStdString();
        EXPECT_TRUE(stationId.error().contains(QString::fromUtf8(c.named)))
            << stationId.error().toStdString();
        // The name from a bad station.conf is not used; the host name is shown instead.
        EXPECT_EQ(journal::stationName(config.path()), journal::hostName());
        // Naming the station does not write over a file it could not read: its id stays for mending.
        EXPECT_FALSE(journal::nameStation(QStringLiteral("Пост 2"), config.path()));
        // The file still holds exactly the bytes written before, so the refused nameStation call
        // did not touch it.
        station.open(QIODevice::ReadOnly);
        EXPECT_EQ(station.readAll(), c.stationConf);
    }
    // The files as the program writes them, comments and CR LF line ends included, are read.
    QTemporaryDir config;
    // A setting written by the program reads back unchanged.
    ASSERT_TRUE(records::setDatabaseSetting(QStringLiteral("host=db user=station_1"), config.path()));
    EXPECT_EQ(*records::databaseSetting(config.path()), QStringLiteral("host=db user=station_1"));
    QFile station(config.filePath(QStringLiteral("station.conf")));
    ASSERT_TRUE(station.open(QIODevice::WriteOnly));
    // id.trimmed() drops the id line's "\n", so each line ends in CR LF, and the "#" line is a
    // comment to skip.
    station.write("# station\r\n" + id.trimmed() + "\r\nname=Пост 1\r\n");
    station.close();
    EXPECT_EQ(journal::stationName(config.path()), QStringLiteral("Пост 1"));
    EXPECT_EQ(*journal::stationId(config.path()), QStringLiteral("0b7c5d2e-8f61-4a53-9d1e-2f6a7c3b4e5d"));
}

// What a setting that names an sslmode of its own leaves unprotected, in words; nothing for the
// program's own default, for verify-full and for a Unix socket. A service's sslmode is the setting's.
TEST(DatabaseSetting, SaysWhatItsOwnSslmodeLeavesUnprotected) {
    // The services file defines "plain" with sslmode=disable and "checked" with no sslmode, so a
    // service name can be checked against what it sets.
    QTemporaryDir folder;
    QFile services(folder.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write("[plain]\nhost=db.example\nsslmode=disable\n[checked]\nhost=db.example\n");
    services.close();
    qputenv("PGSERVICEFILE", QFile::encodeName(services.fileName()));
    struct Case {
        const char* setting;
        const char* says; // nullptr: nothing
    };
    // No sslmode and verify-full say nothing. disable, prefer/allow, require and verify-ca each
    // have their own words. A socket path as host, or no host at all, says nothing. A host
    // together with hostaddr still warns.
    const Case cases[] = {
        {"host=db.example dbname=kalibr user=station_1", nullptr},
        {"host=db.example sslrootcert=/etc/kalibr/ca.crt", nullptr},
        {"host=db.example sslmode=verify-full", nullptr},
        {"host=db.example sslmode=disable", "не шифруется"},
        {"postgresql://station_1@db.example/kalibr?sslmode=disable", "не шифруется"},
        {"host=db.example sslmode=prefer", "не обязательно"},
        {"host=db.example sslmode=allow", "не обязательно"},
        {"host=db.example sslmode=require", "не проверяется"},
        {"host=db.example sslmode=verify-ca", "не сверяется"},
        {"host=/run/postgresql sslmode=disable", nullptr},
        {"sslmode=disable", nullptr}, // no host: the socket
        {"host=db.example hostaddr=192.0.2.7 sslmode=disable", "не шифруется"},
        {"plain", "не шифруется"},
        {"service=checked", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // An empty result means the setting leaves nothing unprotected.
        const QString said = records::unprotectedBySetting(QString::fromUtf8(c.setting));
        if (c.says)
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
        else
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    }
    qunsetenv("PGSERVICEFILE");
}

// "Открыть задание" reads a file in jobs/ only for this station's own record, and only when the file is
// that record's: another station's job, or another vehicle's, may carry the same name (the time and the
// VRN). Without a database the job is then not there to open.
TEST(KeptJob, AFileOfTheRecordsNameIsOpenedOnlyForThisStationsOwnRecordOfTheSameVehicle) {
    // The program folder holds jobs/ and the config folder is separate, so the kept job and the
    // station's settings do not share a folder.
    QTemporaryDir program, config;
    ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("jobs")));
    // The file name is built from the time and the VRN, so another station's job or another
    // vehicle's can carry the same name.
    const QString name = QStringLiteral("2026-12-15_09-30-05_А123ВС77.txt");
    // A full job, kLineCount lines, is written in settings::encode's form, so a file that opens
    // can be compared line by line.
    QStringList job(settings::kLineCount, QString());
    job[settings::CountryIndex] = job[settings::OperatorIndex] = QStringLiteral("-1");
    job[settings::Vin] = QStringLiteral("XTA210990Y0000001");
    job[settings::Vrn] = QStringLiteral("А123ВС77");
    // The file keeps the GSM login and password in full; the record keeps them masked.
    job[settings::ConnectionString] = QStringLiteral("\"internet\",\"gsmuser\",\"gsmSecret123\"");
    job[settings::ServerAddress] = QStringLiteral("192.168.100.10");
    job[settings::ServerPort] = QStringLiteral("9000");
    job[settings::Owner] = QStringLiteral("this station's file");
    {
        QFile file(QDir(program.path()).filePath(QStringLiteral("jobs/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings::encode(job));
    }
    const QString calibration = journal::operationName(journal::Operation::CalibrationWrite);
    const QString gsm = journal::operationName(journal::Operation::GsmWrite);
    // The record's connection string with login and password both shown as ***; a GSM write opens
    // the file only when this matches the file's connection string masked the same way.
    const QString maskedConnection = QStringLiteral("\"internet\",\"***\",\"***\"");
    // The exact mismatch text is expected, with the file name filled in.
    const QString mismatch = QStringLiteral("Файл задания «%1» в папке jobs/ не относится к этой записи: "
                                            "автомобиль или настройки GSM в нём другие.")
                                 .arg(name);
    // Another station's record gets this message even when the vehicle matches.
    const QString notSaved = QStringLiteral("Задание этой записи не сохранено.");
    struct Case {
        const char* what;
        bool local;
        QString operation, vin, vrn, ip, connection;
        QString failure; // empty: the file opens
    };
    const Case cases[] = {
        {"own record, its vehicle",
         true,
         calibration,
         job[settings::Vin],
         QStringLiteral("a123bc 77"),
         {},
         {},
         {}},
        {"own record, another VIN",
         true,
         calibration,
         QStringLiteral("XTA210990Y0000002"),
         job[settings::Vrn],
         {},
         {},
         mismatch},
        {"own record, another VRN",
         true,
         calibration,
         job[settings::Vin],
         QStringLiteral("А123ВС78"),
         {},
         {},
         mismatch},
        {"another station's record, same vehicle",
         false,
         calibration,
         job[settings::Vin],
         job[settings::Vrn],
         {},
         {},
         notSaved},
        {"own GSM write, its settings",
         true,
         gsm,
         {},
         {},
         job[settings::ServerAddress],
         maskedConnection,
         {}},
        {"own GSM write, another login",
         true,
         gsm,
         {},
         {},
         job[settings::ServerAddress],
         QStringLiteral("\"internet\",\"***\",\"\""),
         mismatch},
    };
    // Each case builds one journal entry that names the same kept file and changes only what the
    // case tests.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records::HistoryEntry entry;
        entry.values = QStringList(journal::ColumnCount, QString());
        entry.values[journal::OperationColumn] = c.operation;
        entry.values[journal::VinColumn] = c.vin;
        entry.values[journal::VrnColumn] = c.vrn;
        entry.values[journal::GsmIpColumn] = c.ip;
        // A port is given only together with an address, which matches the GSM cases.
        entry.values[journal::GsmPortColumn] = c.ip.isEmpty() ? QString() : job[settings::ServerPort];
        entry.values[journal::GsmConnectionStringColumn] = c.connection;
        // Each entry gets a new record id, so no case shares a record with another.
        entry.values[journal::RecordIdColumn] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry.values[journal::KeptJobColumn] = name;
        // jobKept says a job was saved for this record; local says the record is this station's
        // own.
        entry.jobKept = true;
        entry.local = c.local;
        // The call gets a deadline five seconds from now, and the separate config folder holds no
        // database setting.
        const auto opened = records::keptJobLines(
            program.path(), QString(), entry, records::Clock::now() + std::chrono::seconds(5), config.path());
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(opened) << opened.error().toStdString();
            // The lines opened equal the job as written, with the unmasked GSM login and password,
            // and no notice comes with them.
            EXPECT_EQ(opened->lines, job);
            EXPECT_TRUE(opened->notice.isEmpty());
        } else {
            ASSERT_FALSE(opened);
            // A refusal gives exactly the expected message.
            EXPECT_EQ(opened.error(), c.failure);
        }
    }
}
