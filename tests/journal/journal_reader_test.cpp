// Reading the journal back from real files: every value as it was written, the apostrophe that guards a
// cell against spreadsheets taken off only where the writer put it.
#include "journal/chain.h"
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "support/fixedclock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::journal;

namespace {

constexpr int kVrnColumn = 7;

Record recordWithVrn(const QString& vrn) {
    CalibrationValues values;
    values.vin = QStringLiteral("XTA210990Y1234567");
    values.vrn = vrn;
    return calibrationWriteRecord({QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"), {}, {}}, values,
                                  QStringLiteral("Данные успешно записаны"));
}

} // namespace

// A value is read back as it was recorded, a leading apostrophe included (one that was the value's own
// was taken for the writer's guard: "'=x" came back as "=x").
TEST(JournalReader, EveryValueReadsBackAsItWasRecorded) {
    const test::FixedClock clock(QDateTime(QDate(2026, 3, 15), QTime(10, 42, 7)));
    const QString values[] = {
        QStringLiteral("'=x"),      QStringLiteral("=x"),   QStringLiteral("''=x"),
        QStringLiteral("'''@x"),    QStringLiteral("'abc"), QStringLiteral("'"),
        QStringLiteral("''"),       QStringLiteral("'-3"),  QStringLiteral("-3"),
        QStringLiteral("'+A1"),     QStringLiteral("+A1"),  QStringLiteral("@a;b"),
        QStringLiteral("'@a;b"),    QStringLiteral("'\t"),  QStringLiteral("А123ВС77"),
        QStringLiteral("\uFEFFА1"), // a byte-order mark within the file is the value's own character
    };
    QTemporaryDir dir;
    for (const QString& value : values)
        ASSERT_TRUE(appendRecord(dir.path(), recordWithVrn(value)));
    const auto records = readJournal(dir.path());
    ASSERT_TRUE(records) << records.error().toStdString();
    ASSERT_EQ(records->size(), std::size(values));
    // The same when only some columns are kept, as the history reads a long journal; the others are empty.
    const auto some = readJournal(dir.path(), {}, nullptr, ColumnSet().set(kVrnColumn));
    ASSERT_TRUE(some) << some.error().toStdString();
    ASSERT_EQ(some->size(), std::size(values));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(values[i].toStdString());
        EXPECT_EQ((*records)[i].values.value(kVrnColumn), values[i]);
        EXPECT_EQ((*some)[i].values.value(kVrnColumn), values[i]);
        EXPECT_EQ((*records)[i].values.value(2), QStringLiteral("COM 11"));
        EXPECT_EQ((*some)[i].values.value(2), QString());
        EXPECT_EQ((*some)[i].values.size(), qsizetype(ColumnCount));
    }
}

// A row that is not whole is set apart with the line it starts on, and every whole record around it is
// read (one open quote made the whole journal unreadable, "кавычка не закрыта").
TEST(JournalReader, ARowThatIsNotWholeIsNamedByItsLineAndTheRestIsRead) {
    const test::FixedClock clock(QDateTime(QDate(2026, 3, 15), QTime(10, 42, 7)));
    // Rows as the writer writes them, with a digest as their last field (its chain is not read here).
    const auto row = [](const Record& record) { return chainedLine(kChainSeed, csvLine(fields(record))); };
    const QByteArray a = row(recordWithVrn(QStringLiteral("A;1")));
    const QByteArray b = row(recordWithVrn(QStringLiteral("B;2")));
    Record twoLines = recordWithVrn(QStringLiteral("C;3"));
    twoLines.result = QStringLiteral("Ошибка открытия порта\nПроизошла ошибка, повторите попытку.");
    const QByteArray c = row(twoLines);
    const QByteArray cutInQuotes = b.left(b.indexOf(";\"B") + 3);
    const QByteArray start = csvFileStart();
    const QByteArray header = fileColumnNames().join(u';').toUtf8();

    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList vrns; // of the whole records, in order
        std::vector<int> tornLines;
    };
    const Case cases[] = {
        {"a whole journal", start + a + b, {QStringLiteral("A;1"), QStringLiteral("B;2")}, {}},
        {"a quote left open at the end", start + a + cutInQuotes, {QStringLiteral("A;1")}, {3}},
        {"cut in a plain field at the end", start + a + b.left(30), {QStringLiteral("A;1")}, {3}},
        {"a torn row the writer ended, then a record",
         start + cutInQuotes + "\"\r\n" + a,
         {QStringLiteral("A;1")},
         {2}},
        {"a line break inside a field counts as a line",
         start + c + a + cutInQuotes,
         {QStringLiteral("C;3"), QStringLiteral("A;1")},
         {5}},
        {"two rows run together by an older writer",
         start + b.left(30) + a + b,
         {QStringLiteral("B;2")},
         {2}},
        {"a header cut short by a crash",
         "\xEF\xBB\xBF" + header.left(30) + "\r\n" + a,
         {QStringLiteral("A;1")},
         {1}},
        {"an empty line is no record",
         start + a + "\r\n" + b,
         {QStringLiteral("A;1"), QStringLiteral("B;2")},
         {}},
        {"a header alone", start, {}, {}},
        {"a row without its digest, or cut within it",
         start + csvLine(fields(recordWithVrn(QStringLiteral("B;2")))) + a.chopped(12) + "\r\n" + a,
         {QStringLiteral("A;1")},
         {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = parseJournal(QStringLiteral("journal.csv"), c.bytes);
        ASSERT_TRUE(read) << read.error().toStdString();
        QStringList vrns;
        for (const ReadRecord& record : read->records) {
            EXPECT_EQ(record.file, QStringLiteral("journal.csv"));
            vrns << record.values.value(kVrnColumn);
        }
        EXPECT_EQ(vrns, c.vrns);
        std::vector<int> lines;
        for (const TornRow& row : read->torn) {
            EXPECT_EQ(row.file, QStringLiteral("journal.csv"));
            lines.push_back(row.line);
        }
        EXPECT_EQ(lines, c.tornLines);
    }
    EXPECT_EQ(
        tornRowWarning({QStringLiteral("journal-20260315.csv"), 7}),
        QStringLiteral("Запись журнала «journal-20260315.csv», строка 7, оборвана сбоем или отключением "
                       "питания и не показана."));

    // A file whose first row is no header is still no journal.
    const auto other = parseJournal(QStringLiteral("journal.csv"), "a;b;c\r\n1;2;3\r\n");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(),
              QStringLiteral(
                  "Файл журнала «journal.csv» не читается как таблица: первая строка не заголовок журнала."));
}

// The moved files are listed in the order they were moved, whatever the day in their names: those moved
// by day before the moves were numbered first, then the numbered ones by their number (also past four
// digits), journal.csv last; other names are not the journal's.
TEST(JournalReader, FilesAreListedInTheOrderTheyWereMoved) {
    QTemporaryDir folder;
    const QStringList names = {
        QStringLiteral("journal.csv"),
        QStringLiteral("journal-10000-20250101.csv"),
        QStringLiteral("journal-0002-20260101.csv"),
        QStringLiteral("journal-20260315-2.csv"),
        QStringLiteral("journal-0001-20261218.csv"),
        QStringLiteral("journal-9999-20270101.csv"),
        QStringLiteral("journal-20260315.csv"),
        QStringLiteral("journal-20251201.csv"),
        QStringLiteral("journal-copy.csv"),
        QStringLiteral("journal-20260315-2.csv.bak"),
    };
    for (const QString& name : names) {
        QFile file(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(
        journalFiles(folder.path()),
        QStringList({QStringLiteral("journal-20251201.csv"), QStringLiteral("journal-20260315.csv"),
                     QStringLiteral("journal-20260315-2.csv"), QStringLiteral("journal-0001-20261218.csv"),
                     QStringLiteral("journal-0002-20260101.csv"), QStringLiteral("journal-9999-20270101.csv"),
                     QStringLiteral("journal-10000-20250101.csv"), QStringLiteral("journal.csv")}));
    EXPECT_EQ(movedFileName(7, QStringLiteral("20261218")), QStringLiteral("journal-0007-20261218.csv"));
    EXPECT_EQ(movedFileNumber(QStringLiteral("journal-0007-20261218.csv")), 7);
    EXPECT_EQ(movedFileNumber(QStringLiteral("journal-20261218-7.csv")), 0);
}
