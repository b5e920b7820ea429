// The record's identity columns: a record id, the station's name, the user's login and the kept job's
// file, after the 26 columns of before; and the journals written before them, read as they are and
// moved aside before the first longer row.
#include "journal/chain.h"
#include "journal/csvreader.h"
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "journal/record.h"
#include "journal/station.h"
#include "support/fixedclock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <set>

using namespace kalibr;
using namespace kalibr::journal;

namespace {

// A filter that asks one thing (designated initialisers would have to name every member).
template <class Set> journal::RecordFilter filterWith(Set set) {
    journal::RecordFilter filter;
    set(filter);
    return filter;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

Record searchAt(const QString& vrn) {
    return searchRecord({QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"), vrn, QString()},
                        QStringLiteral("COM 11"), QStringLiteral("Устройство обнаружено"));
}

// The user's configuration folder of the test's own, where the station's name is kept.
class StationFolder {
public:
    StationFolder() {
        previous_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    }
    ~StationFolder() { qputenv("XDG_CONFIG_HOME", previous_); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

} // namespace

TEST(RecordIdentity, EachRecordHasItsOwnIdTheStationsNameAndTheUsersLogin) {
    const StationFolder config;
    const Record first = searchAt(QStringLiteral("1"));
    const Record second = searchAt(QStringLiteral("2"));
    EXPECT_FALSE(QUuid::fromString(first.recordId).isNull());
    EXPECT_NE(first.recordId, second.recordId);
    EXPECT_EQ(first.station, hostName()); // not named yet
    EXPECT_EQ(first.user, userLogin());
    EXPECT_FALSE(first.user.isEmpty());
    EXPECT_TRUE(first.keptJob.isEmpty());

    ASSERT_TRUE(nameStation(QStringLiteral("Пост 2")));
    Record named = searchAt(QStringLiteral("3"));
    named.keptJob = QStringLiteral("2026-03-15_10-42-07_А123ВС77.txt");
    const QStringList values = fields(named);
    ASSERT_EQ(values.size(), 30);
    ASSERT_EQ(columnNames().size(), 30);
    // The 26 columns of before keep their places; the identity follows them.
    EXPECT_EQ(columnNames().mid(0, 26), columnNamesBeforeIdentity());
    EXPECT_EQ(columnNames().mid(26),
              (QStringList{QStringLiteral("Идентификатор записи"), QStringLiteral("Станция"),
                           QStringLiteral("Пользователь"), QStringLiteral("Сохранённое задание")}));
    EXPECT_EQ(values[RecordIdColumn], named.recordId);
    EXPECT_EQ(values[StationColumn], QStringLiteral("Пост 2"));
    EXPECT_EQ(values[UserColumn], userLogin());
    EXPECT_EQ(values[KeptJobColumn], QStringLiteral("2026-03-15_10-42-07_А123ВС77.txt"));
}

TEST(RecordIdentity, AJournalOfTheShorterRowsIsReadAsItIsAndMovedAsideBeforeTheFirstLongerRow) {
    const StationFolder config;
    const test::FixedClock clock(QDateTime(QDate(2026, 3, 15), QTime(10, 42, 7)));
    QTemporaryDir folder;
    const QString journalPath = folder.filePath(QString::fromLatin1(kFileName));
    // A journal as the program wrote it before: its header and rows of 26 columns.
    const QStringList oldRow = fields(searchAt(QStringLiteral("12345678"))).mid(0, 26);
    const QByteArray old =
        QByteArrayLiteral("\xEF\xBB\xBF") + csvLine(columnNamesBeforeIdentity()) + csvLine(oldRow);
    {
        QFile file(journalPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    const auto before = readJournal(folder.path());
    ASSERT_TRUE(before) << before.error().toStdString();
    ASSERT_EQ(before->size(), 1u);
    EXPECT_EQ(before->front().value(QStringLiteral("Номер тахографа")), QStringLiteral("12345678"));
    EXPECT_EQ(before->front().value(QStringLiteral("Идентификатор записи")), QString());

    const Record record = searchAt(QStringLiteral("87654321"));
    ASSERT_TRUE(appendRecord(folder.path(), record));
    // The old file moved whole under the first number and the day of the move, the new one with one
    // header of its own.
    EXPECT_EQ(readAll(folder.filePath(QStringLiteral("journal-0001-20260315.csv"))), old);
    EXPECT_EQ(readAll(journalPath), csvFileStart() + chainedLine(kChainSeed, csvLine(fields(record))));
    const auto csv = test::readCsv(readAll(journalPath));
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->rows.size(), 2u);

    // The next record goes on in the new file; both read back in order, the old row's cells empty.
    ASSERT_TRUE(appendRecord(folder.path(), searchAt(QStringLiteral("11111111"))));
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("journal*.csv")}, QDir::Files).size(), 2);
    const auto after = readJournal(folder.path());
    ASSERT_TRUE(after) << after.error().toStdString();
    ASSERT_EQ(after->size(), 3u);
    EXPECT_EQ((*after)[0].values.size(), 30); // the identity cells added, empty
    EXPECT_EQ((*after)[0].value(QStringLiteral("Станция")), QString());
    EXPECT_EQ((*after)[1].value(QStringLiteral("Идентификатор записи")), record.recordId);
    EXPECT_EQ((*after)[2].value(QStringLiteral("Номер тахографа")), QStringLiteral("11111111"));
    // The look-alike search reads the old rows as well.
    EXPECT_EQ(readJournal(folder.path(), filterWith([](journal::RecordFilter& f) {
                              f.tachographNumber = QStringLiteral("1234 5678");
                          }))
                  ->size(),
              1u);
}
