// The journal's chain on real files: each row's digest as the documentation defines it, carried on
// across a move; a row changed, put in or taken out by hand and a file put out of its place named by
// file and line; a torn last row reported as torn; a journal written before the chain read as it was.
#include "journal/chain.h"
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "support/fixedclock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kalibr;
using namespace kalibr::journal;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A calibration whose VRN and country need quoting; n of two digits keeps every row as long as the others.
Record calibration(int n) {
    const DeviceContext device{QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"),
                               QStringLiteral("1234567"), QStringLiteral("0000123456789")};
    CalibrationValues values;
    values.vin = QStringLiteral("XTA210990Y12345%1").arg(n);
    values.vrn = QStringLiteral("А%1;ВС77").arg(n);
    values.country = QStringLiteral("RUS \"Росс.федерац.\"");
    Record record = calibrationWriteRecord(device, values, QStringLiteral("Данные успешно записаны"));
    record.recordId = QStringLiteral("0b3e9c8a-0000-4000-8000-0000000000%1").arg(n);
    record.station = QStringLiteral("Пост 1");
    record.user = QStringLiteral("master");
    return record;
}

// A file's lines without their CR LF; the header is lines[0]. The rows here hold no line break.
QList<QByteArray> linesOf(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last line end
    for (QByteArray& line : lines)
        line.chop(1);
    return lines;
}

QByteArray joined(const QList<QByteArray>& lines) {
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

class ChainedJournal : public ::testing::Test {
public:
    QTemporaryDir dir;
    test::FixedClock now{QDateTime(QDate(2026, 3, 15), QTime(10, 42, 7))};

    QString path(const QString& name) const { return dir.filePath(name); }

    // Nine records, three a file: two moved files and journal.csv.
    void writeNineRecordsInThreeFiles() {
        const qint64 row = chainedLine(kChainSeed, csvLine(fields(calibration(10)))).size();
        const qint64 limit = csvFileStart().size() + 3 * row;
        for (int n = 10; n < 19; ++n)
            ASSERT_TRUE(appendRecord(dir.path(), calibration(n), limit)) << n;
        ASSERT_EQ(journalFiles(dir.path()).size(), 3);
    }

    // Changes the lines of the file named.
    void editLines(const QString& name, const std::function<void(QList<QByteArray>&)>& edit) {
        QList<QByteArray> lines = linesOf(readAll(path(name)));
        edit(lines);
        writeAll(path(name), joined(lines));
    }
};

// The digest recomputed here from the files' bytes alone, as docs/journal.md tells a reader to: the
// previous row's digest in hex, then the row as it stands up to the ";" before its own digest.
TEST_F(ChainedJournal, EachRowChainsFromTheOneBeforeAsDocumentedAcrossTheMoves) {
    writeNineRecordsInThreeFiles();
    QByteArray previous(64, '0');
    int rows = 0;
    for (const QString& name : journalFiles(dir.path())) {
        SCOPED_TRACE(name.toStdString());
        const QList<QByteArray> lines = linesOf(readAll(path(name)));
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[0].endsWith(";Хеш цепочки")) << lines[0].toStdString();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype cut = lines[i].lastIndexOf(';');
            const QByteArray digest = lines[i].mid(cut + 1);
            EXPECT_EQ(
                digest,
                QCryptographicHash::hash(previous + lines[i].left(cut), QCryptographicHash::Sha256).toHex());
            previous = digest;
            ++rows;
        }
    }
    EXPECT_EQ(rows, 9);
    const ChainReport report = verifyJournalChain(dir.path());
    EXPECT_TRUE(report.whole);
    EXPECT_FALSE(report.firstBreak);
    EXPECT_EQ(report.rowsChecked, 9);
    EXPECT_EQ(report.rowsWithoutDigest, 0);
    EXPECT_TRUE(report.tornRows.isEmpty());
    EXPECT_TRUE(report.failure.isEmpty());

    // The digest is the file's, not the record's: the reader gives it apart from the record's columns.
    const auto records = readJournal(dir.path());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 9u);
    EXPECT_EQ(records->back().values.size(), qsizetype(ColumnCount));
    EXPECT_EQ(records->back().values[VrnColumn], QStringLiteral("А18;ВС77"));
    EXPECT_EQ(records->back().digest.toLatin1(), previous);
}

TEST_F(ChainedJournal, AHandChangeIsNamedByTheFileAndLineWhereTheChainBreaks) {
    struct Case {
        const char* what;
        // Changes the files (named by their place in journalFiles(), oldest first); gives the file (by
        // that place, as it is listed after the change) and line of the break.
        std::function<std::pair<int, int>(ChainedJournal&, const QStringList&)> change;
        const char* reason; // a part of the reason
    };
    const Case cases[] = {
        {"a value changed in the newest file",
         [](ChainedJournal& t, const QStringList& files) {
             t.editLines(files[2], [](QList<QByteArray>& l) { l[2].replace("ВС77", "ВС78"); });
             return std::pair{2, 3};
         },
         "строка изменена"},
        {"a value changed in the oldest file's first row",
         [](ChainedJournal& t, const QStringList& files) {
             t.editLines(files[0], [](QList<QByteArray>& l) { l[1].replace("master", "другой"); });
             return std::pair{0, 2};
         },
         "не начинается от её начального значения"},
        {"a row put in: a copy of the row before",
         [](ChainedJournal& t, const QStringList& files) {
             t.editLines(files[1], [](QList<QByteArray>& l) { l.insert(3, l[2]); });
             return std::pair{1, 4};
         },
         "строка вставлена"},
        {"a row taken out of the middle of a file",
         [](ChainedJournal& t, const QStringList& files) {
             t.editLines(files[1], [](QList<QByteArray>& l) { l.removeAt(2); });
             return std::pair{1, 3};
         },
         "перед ней удалены строки"},
        {"the last row of a moved file taken out",
         [](ChainedJournal& t, const QStringList& files) {
             t.editLines(files[0], [](QList<QByteArray>& l) { l.removeLast(); });
             return std::pair{1, 2};
         },
         "не продолжает цепочку от последней строки файла"},
        {"the two moved files put out of their order",
         [](ChainedJournal& t, const QStringList& files) {
             const QString aside = t.path(QStringLiteral("aside"));
             EXPECT_TRUE(QFile::rename(t.path(files[0]), aside));
             EXPECT_TRUE(QFile::rename(t.path(files[1]), t.path(files[0])));
             EXPECT_TRUE(QFile::rename(aside, t.path(files[1])));
             return std::pair{0, 2}; // the newer rows, now first, chain from the file now after them
         },
         "не начинается от её начального значения"},
        {"a moved file taken out",
         [](ChainedJournal& t, const QStringList& files) {
             EXPECT_TRUE(QFile::remove(t.path(files[1])));
             return std::pair{1, 2};
         },
         "не продолжает цепочку от последней строки файла"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        writeNineRecordsInThreeFiles();
        ASSERT_TRUE(verifyJournalChain(dir.path()).whole);
        const auto [file, line] = c.change(*this, journalFiles(dir.path()));
        const QStringList files = journalFiles(dir.path());
        const ChainReport report = verifyJournalChain(dir.path());
        EXPECT_FALSE(report.whole);
        ASSERT_TRUE(report.firstBreak);
        EXPECT_EQ(report.firstBreak->file, files.value(file));
        EXPECT_EQ(report.firstBreak->line, line);
        EXPECT_TRUE(report.firstBreak->reason.contains(QString::fromUtf8(c.reason)))
            << report.firstBreak->reason.toStdString();
        EXPECT_EQ(report.firstBreak->recordedAt,
                  QStringLiteral("2026-03-15T10:42:07") + timestamp(platform::now()).mid(19));
        EXPECT_TRUE(report.tornRows.isEmpty());
    }
}

// A crash leaves a row cut short at the end; it is reported as the reader reports it, never as a break,
// and the next record, which ends it, chains from the row before it.
TEST_F(ChainedJournal, ATornLastRowIsReportedAsTornNotAsABreak) {
    struct Case {
        const char* what;
        qsizetype keep; // bytes of the row that reached the disk, from its end when negative
    };
    const Case cases[] = {
        {"cut in a plain field", 40},
        {"cut inside a quoted field", 110},
        {"cut within the digest", -20},
        {"cut before the line end", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        ASSERT_TRUE(appendRecord(dir.path(), calibration(10)));
        ASSERT_TRUE(appendRecord(dir.path(), calibration(11)));
        const QString journal = path(QString::fromLatin1(kFileName));
        const QByteArray before = readAll(journal);
        const QByteArray row = chainedLine(*lastChainDigest(before), csvLine(fields(calibration(12))));
        writeAll(journal, before + row.left(c.keep >= 0 ? c.keep : row.size() + c.keep));

        const bool whole = c.keep == -2; // the row and its digest all there: only its line end is missing
        ChainReport report = verifyJournalChain(dir.path());
        EXPECT_TRUE(report.whole);
        EXPECT_FALSE(report.firstBreak);
        EXPECT_EQ(report.tornRows, whole ? QStringList() : QStringList{tornRowWarning({"journal.csv", 4})});

        ASSERT_TRUE(appendRecord(dir.path(), calibration(13)));
        report = verifyJournalChain(dir.path());
        EXPECT_TRUE(report.whole);
        EXPECT_FALSE(report.firstBreak) << chainBreakText(*report.firstBreak).toStdString();
        EXPECT_EQ(report.rowsChecked, whole ? 4 : 3);
        EXPECT_EQ(report.tornRows, whole ? QStringList() : QStringList{tornRowWarning({"journal.csv", 4})});
    }
}

// A journal written before the chain: its rows read as before, without a digest, and are no break; the
// first record after the update moves it aside and starts the chain from the seed.
TEST_F(ChainedJournal, RowsWrittenBeforeTheChainReadAsBeforeAndTheChainStartsAfterThem) {
    const QString journal = path(QString::fromLatin1(kFileName));
    writeAll(journal, QByteArrayLiteral("\xEF\xBB\xBF") + csvLine(columnNames()) +
                          csvLine(fields(calibration(10))) + csvLine(fields(calibration(11))));
    auto records = readJournal(dir.path());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(records->front().values, fields(calibration(10)));
    EXPECT_TRUE(records->front().digest.isEmpty());
    EXPECT_TRUE(verifyJournalChain(dir.path()).whole);

    ASSERT_TRUE(appendRecord(dir.path(), calibration(12)));
    ASSERT_EQ(journalFiles(dir.path()).size(), 2);
    EXPECT_EQ(readAll(journal), csvFileStart() + chainedLine(kChainSeed, csvLine(fields(calibration(12)))));
    const ChainReport report = verifyJournalChain(dir.path());
    EXPECT_TRUE(report.whole);
    EXPECT_EQ(report.rowsChecked, 1);
    EXPECT_EQ(report.rowsWithoutDigest, 2);
    records = readJournal(dir.path());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ(records->back().values, fields(calibration(12)));
}

} // namespace
