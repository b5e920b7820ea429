// Appending to journal.csv on real files: the header of a new file only, two processes at once, the move
// of a full journal, and the reason given when a record cannot be kept.
#include "journal/chain.h"
#include "journal/csvreader.h"
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "platform/clock.h"
#include "support/fixedclock.h"
#include "support/lockholder.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kalibr;
using namespace kalibr::journal;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A calibration record whose values make the row need quoting, tagged so a reader can tell whose it is.
Record taggedRecord(const QString& tag) {
    const DeviceContext device{QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"),
                               QStringLiteral("1234567"), QStringLiteral("0000123456789")};
    CalibrationValues values;
    values.vin = QStringLiteral("XTA210990Y1234567");
    values.vrn = QStringLiteral("А1;23\"ВС\"77");
    values.country = QStringLiteral("RUS\r\nвторая строка");
    values.w = QStringLiteral("8000");
    Record record = calibrationWriteRecord(device, values, tag);
    // The same tag makes the same row: its identity from the tag too.
    record.recordId = QUuid::createUuidV5(QUuid(), tag).toString(QUuid::WithoutBraces);
    record.station = QStringLiteral("Пост 1");
    record.user = QStringLiteral("master");
    return record;
}

// Lines as the writer chains them, from `previous` on; `previous` is then the last one's digest.
QByteArray chained(QByteArray& previous, const QList<QByteArray>& lines) {
    QByteArray rows;
    for (const QByteArray& line : lines)
        rows += chainedLine(previous, line, &previous);
    return rows;
}

QByteArray chainedFromSeed(const QList<QByteArray>& lines) {
    QByteArray previous(kChainSeed);
    return chained(previous, lines);
}

class JournalFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::FixedClock now{QDateTime(QDate(2026, 3, 15), QTime(10, 42, 7))};
    QString journalPath() const { return dir.filePath(QString::fromLatin1(kFileName)); }
};

} // namespace

TEST_F(JournalFile, NewFileGetsTheHeaderOnceThenRecordsFollow) {
    ASSERT_TRUE(appendRecord(dir.path(), taggedRecord(QStringLiteral("первая"))));
    ASSERT_TRUE(appendRecord(dir.path(), taggedRecord(QStringLiteral("вторая"))));

    const QByteArray bytes = readAll(journalPath());
    EXPECT_TRUE(bytes.startsWith(csvFileStart()));
    EXPECT_EQ(bytes.count("\xEF\xBB\xBF"), 1);
    EXPECT_EQ(bytes,
              csvFileStart() + chainedFromSeed({csvLine(fields(taggedRecord(QStringLiteral("первая")))),
                                                csvLine(fields(taggedRecord(QStringLiteral("вторая"))))}));
    const auto file = test::readCsv(bytes);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->rows.size(), 3u);
    EXPECT_EQ(file->rows[1][7], QStringLiteral("А1;23\"ВС\"77"));
    EXPECT_EQ(file->rows[2][ResultColumn], QStringLiteral("вторая"));

    // A journal kept from before is appended to as it is, without a second header.
    QFile::remove(journalPath());
    QFile old(journalPath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("\xEF\xBB\xBF"
              "old;row\r\n");
    old.close();
    ASSERT_TRUE(appendLine(dir.path(), "new;row\r\n"));
    EXPECT_EQ(readAll(journalPath()), QByteArray("\xEF\xBB\xBF"
                                                 "old;row\r\n") +
                                          chainedFromSeed({"new;row\r\n"}));
}

// A journal that the next record would take past the limit moves to the name numbered one past the
// highest moved file's, never over a file already there, and the new journal starts with its header. The
// number orders the moves: a clock set back gives a later move an earlier day, never an earlier place.
TEST_F(JournalFile, FullJournalMovesAsideWithoutOverwritingAndStartsAfresh) {
    const QByteArray line = csvLine(fields(taggedRecord(QStringLiteral("r"))));
    // Three records fit, the fourth does not.
    const qint64 limit = csvFileStart().size() + 3 * chainedLine(kChainSeed, line).size();
    QFile kept(dir.filePath(QStringLiteral("journal-0003-20260320.csv")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("moved by hand\r\n");
    kept.close();
    QFile byDay(dir.filePath(QStringLiteral("journal-20260401.csv"))); // moved before the numbers
    ASSERT_TRUE(byDay.open(QIODevice::WriteOnly));
    byDay.close();

    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(appendRecord(dir.path(), taggedRecord(QStringLiteral("r")), limit)) << i;

    EXPECT_EQ(readAll(kept.fileName()), QByteArray("moved by hand\r\n"));
    // The chain starts from the seed after files that are no journal, and goes on across the moves.
    QByteArray previous(kChainSeed);
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("journal-0004-20260315.csv"))),
              csvFileStart() + chained(previous, {line, line, line}));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("journal-0005-20260315.csv"))),
              csvFileStart() + chained(previous, {line, line, line}));
    const QByteArray lastFull = previous;
    EXPECT_EQ(readAll(journalPath()), csvFileStart() + chained(previous, {line}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5);

    // The day of the move names it, not the day of the records; a day before the last move's too.
    test::FixedClock earlier(QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    const QByteArray earlierLine = csvLine(fields(taggedRecord(QStringLiteral("r"))));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(appendRecord(dir.path(), taggedRecord(QStringLiteral("r")), limit));
    previous = lastFull;
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("journal-0006-20260301.csv"))),
              csvFileStart() + chained(previous, {line, earlierLine, earlierLine}));
    EXPECT_EQ(
        journalFiles(dir.path()),
        QStringList({QStringLiteral("journal-20260401.csv"), QStringLiteral("journal-0003-20260320.csv"),
                     QStringLiteral("journal-0004-20260315.csv"), QStringLiteral("journal-0005-20260315.csv"),
                     QStringLiteral("journal-0006-20260301.csv"), QStringLiteral("journal.csv")}));
}

// Two copies of the program append 1000 records each at the same moment. Every row must come out whole,
// every record exactly once and in its own process's order, one header per file, also while the journal
// is moved aside every few records under both of them (where two unlocked movers would pick the same
// name, or one would move the file the other has just started).
TEST_F(JournalFile, TwoProcessesAppendingAtOnceNeverBreakARow) {
    constexpr int kPerProcess = 1000;
    const qint64 limits[] = {kRotateAbove, 4 * 1024};
    for (const qint64 limit : limits) {
        SCOPED_TRACE(limit);
        QTemporaryDir folder;
        pid_t children[2];
        for (int p = 0; p < 2; ++p) {
            children[p] = fork();
            ASSERT_GE(children[p], 0);
            if (children[p] == 0) {
                // Records of different lengths, so that a torn or interleaved write cannot line up.
                const QString padding(p == 0 ? 3 : 40, u'x');
                for (int i = 0; i < kPerProcess; ++i)
                    if (!appendRecord(folder.path(),
                                      taggedRecord(QStringLiteral("%1-%2-%3").arg(p).arg(i).arg(padding)),
                                      limit))
                        _exit(1);
                _exit(0);
            }
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }

        // Moved journals are listed in the order they were moved; the current one comes last.
        const QStringList files = journalFiles(folder.path());
        if (limit == kRotateAbove)
            EXPECT_EQ(files.size(), 1);
        else
            EXPECT_GT(files.size(), 3);

        int next[2] = {0, 0};
        for (const QString& name : files) {
            SCOPED_TRACE(name.toStdString());
            const QByteArray bytes = readAll(folder.filePath(name));
            EXPECT_LE(bytes.size(), limit);
            const auto file = test::readCsv(bytes);
            ASSERT_TRUE(file);
            EXPECT_TRUE(file->hasMark);
            ASSERT_FALSE(file->rows.empty());
            EXPECT_EQ(file->rows[0], fileColumnNames());
            for (size_t r = 1; r < file->rows.size(); ++r) {
                const QStringList& row = file->rows[r];
                ASSERT_EQ(row.size(), fileColumnNames().size()) << r;
                const QStringList tag = row[ResultColumn].split(u'-');
                ASSERT_EQ(tag.size(), 3) << row[ResultColumn].toStdString();
                const int p = tag[0].toInt();
                ASSERT_TRUE(p == 0 || p == 1);
                EXPECT_EQ(tag[1].toInt(), next[p]) << "process " << p;
                next[p] = tag[1].toInt() + 1;
                EXPECT_EQ(row[7], QStringLiteral("А1;23\"ВС\"77"));
            }
        }
        EXPECT_EQ(next[0], kPerProcess);
        EXPECT_EQ(next[1], kPerProcess);
        // Each record chained from the one written before it, whichever process wrote either, also
        // across the moves.
        const ChainReport chain = verifyJournalChain(folder.path());
        EXPECT_TRUE(chain.whole) << (chain.firstBreak ? chainBreakText(*chain.firstBreak).toStdString() : "");
        EXPECT_EQ(chain.rowsChecked, 2 * kPerProcess);
    }
}

// The reason the technician reads when the record cannot be kept, from the real failure each time.
TEST_F(JournalFile, RecordNotKeptSaysWhy) {
    // A folder the program's user may not write to. As root, the attempt is made as "nobody", for whom
    // the permissions count.
    {
        QTemporaryDir readOnly;
        ASSERT_EQ(chmod(QFile::encodeName(readOnly.path()).constData(), 0555), 0);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            if (geteuid() == 0 && setuid(65534) != 0)
                _exit(2);
            const QByteArray reason = appendLine(readOnly.path(), "row\r\n").warningText().toUtf8();
            _exit(write(pipeFds[1], reason.constData(), reason.size()) == reason.size() ? 0 : 3);
        }
        close(pipeFds[1]);
        QByteArray reason;
        char buffer[512];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            reason.append(buffer, n);
        close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(QString::fromUtf8(reason),
                  QStringLiteral("Запись о работе не сохранена в журнале %1: нет прав на запись.")
                      .arg(QDir(readOnly.path()).filePath(QStringLiteral("journal.csv"))));
        chmod(QFile::encodeName(readOnly.path()).constData(), 0700);
    }

    struct Case {
        const char* name;
        std::function<QString(const QTemporaryDir&)> prepare; // gives the folder to append to
        const char* reason;
    };
    const Case cases[] = {
        // Only a regular file is appended to: a device or a FIFO in the journal's place is refused at
        // once (a FIFO without a reader held the open, and with it the window, for ever).
        {"a device in the journal's place",
         [](const QTemporaryDir& d) {
             QFile::link(QStringLiteral("/dev/full"), d.filePath(QStringLiteral("journal.csv")));
             return d.path();
         },
         "на месте файла журнала находится не обычный файл, а канал или устройство"},
        {"a FIFO without a reader in the journal's place",
         [](const QTemporaryDir& d) {
             mkfifo(QFile::encodeName(d.filePath(QStringLiteral("journal.csv"))).constData(), 0644);
             return d.path();
         },
         "на месте файла журнала находится не обычный файл, а канал или устройство"},
        {"folder missing", [](const QTemporaryDir& d) { return d.filePath(QStringLiteral("нет такой")); },
         "папка не найдена"},
        {"a folder in the journal's place",
         [](const QTemporaryDir& d) {
             QDir(d.path()).mkdir(QStringLiteral("journal.csv"));
             return d.path();
         },
         "на месте файла журнала находится папка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const AppendResult result = appendLine(c.prepare(folder), "row\r\n");
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.reason(), QString::fromUtf8(c.reason));
        EXPECT_TRUE(result.warningText().contains(result.path()));
    }
}

// A full disk in the middle of a record: the reason, and the journal as it was, without the part of the
// record that did fit; with room again the next record follows the old rows on a line of its own.
TEST_F(JournalFile, FullDiskKeepsTheJournalAsItWas) {
    test::SmallDisk disk(16 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot.toStdString();
    ASSERT_TRUE(appendRecord(disk.path(), taggedRecord(QStringLiteral("первая"))));
    const QByteArray before = readAll(disk.filePath(QString::fromLatin1(kFileName)));
    disk.fill();

    // Longer than what is left of the journal's last page, so that a part of it is written first.
    const QString longTag(3000, u'ж');
    const AppendResult full = appendRecord(disk.path(), taggedRecord(longTag));
    EXPECT_FALSE(full.ok());
    EXPECT_EQ(full.reason(), QStringLiteral("на диске нет места"));
    EXPECT_EQ(readAll(disk.filePath(QString::fromLatin1(kFileName))), before);

    disk.free();
    ASSERT_TRUE(appendRecord(disk.path(), taggedRecord(QStringLiteral("вторая"))));
    EXPECT_EQ(readAll(disk.filePath(QString::fromLatin1(kFileName))),
              before + chainedLine(*lastChainDigest(before),
                                   csvLine(fields(taggedRecord(QStringLiteral("вторая"))))));
}

// A last row cut short by a crash or a power cut, in a plain field or inside a quoted one: the next
// record is ended off from it and comes out as a whole row of its own. Also when that next record moves
// the journal aside: the torn row is ended in the moved file first (it stayed open there for good).
TEST_F(JournalFile, ATornLastLineDoesNotSwallowTheNextRecord) {
    // The next record chains from the whole row before the torn one, in the same file or the moved one.
    QByteArray digest;
    const QByteArray whole =
        chainedLine(kChainSeed, csvLine(fields(taggedRecord(QStringLiteral("целая")))), &digest);
    const QByteArray next = chainedLine(digest, csvLine(fields(taggedRecord(QStringLiteral("следующая")))));
    const qsizetype insideQuotes = whole.indexOf("\"А1") + 3; // inside the quoted VRN
    struct Case {
        const char* name;
        QByteArray torn;
    };
    const Case cases[] = {
        {"cut in a plain field", whole.left(30)},
        {"cut inside a quoted field", whole.left(insideQuotes)},
        {"cut between CR and LF", whole.left(whole.size() - 1)},
    };
    const QString moved = dir.filePath(QStringLiteral("journal-0001-20260315.csv"));
    for (const bool moves : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (moves ? ", the next record moves the journal" : ""));
            QFile::remove(journalPath());
            QFile::remove(moved);
            QFile file(journalPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const QByteArray before = csvFileStart() + whole + c.torn;
            file.write(before);
            file.close();

            // A limit the torn journal is just under: the next record takes it over.
            const qint64 limit = moves ? before.size() + 1 : kRotateAbove;
            ASSERT_TRUE(appendRecord(dir.path(), taggedRecord(QStringLiteral("следующая")), limit));
            const QByteArray torn = readAll(moves ? moved : journalPath());
            EXPECT_TRUE(torn.startsWith(before));
            const auto csv = test::readCsv(torn);
            ASSERT_TRUE(csv) << "the torn row is ended: " << torn.right(40).toStdString();
            EXPECT_EQ(csv->rows[1][ResultColumn], QStringLiteral("целая"));
            if (moves) {
                EXPECT_TRUE(torn.endsWith("\r\n")) << torn.right(40).toStdString();
                EXPECT_LE(torn.size() - before.size(), 3) << "only the ending is added";
                EXPECT_EQ(csv->rows.size(), 3u);
                EXPECT_EQ(readAll(journalPath()), csvFileStart() + next);
            } else {
                EXPECT_TRUE(torn.endsWith("\r\n" + next)) << torn.right(next.size() + 4).toStdString();
                ASSERT_EQ(csv->rows.size(), 4u);
                EXPECT_EQ(csv->rows[3].mid(0, ColumnCount),
                          fields(taggedRecord(QStringLiteral("следующая"))));
            }
        }
    }

    // A whole journal gets nothing between its rows.
    QFile::remove(journalPath());
    QFile::remove(moved);
    ASSERT_TRUE(appendRecord(dir.path(), taggedRecord(QStringLiteral("целая"))));
    ASSERT_TRUE(appendRecord(dir.path(), taggedRecord(QStringLiteral("следующая"))));
    EXPECT_EQ(readAll(journalPath()), csvFileStart() + whole + next);
}

// Another process holds the journal's lock: for 10 s the record gives up after the bound with "файл
// журнала занят", or as soon as the program is asked to end; for a moment the record waits and is kept.
TEST_F(JournalFile, ALockHeldElsewhereIsWaitedForAtMostTheBound) {
    using Clock = std::chrono::steady_clock;

    test::LockHolder holder(journalPath(), std::chrono::seconds(10));
    ASSERT_TRUE(holder.locked());
    const auto start = Clock::now();
    const AppendResult result = appendLine(dir.path(), "row\r\n");
    const auto waited = Clock::now() - start;
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.reason(), QStringLiteral("файл журнала занят"));
    EXPECT_GE(waited, kLockWaitLimit);
    EXPECT_LT(waited, std::chrono::seconds(8)) << "given up well before the holder lets go";

    // The program's end (a signal, the window closed) ends the wait at its next step, long before the
    // bound would: the record is not kept, and the reason says why.
    platform::StopSource stop;
    std::thread ender([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.requestStop(SIGTERM);
    });
    const AppendResult stopped =
        appendLine(dir.path(), "row\r\n", kRotateAbove, platform::StopToken(stop), std::chrono::seconds(60));
    ender.join();
    EXPECT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.reason(), QStringLiteral("файл журнала занят, а программа завершается"));
    holder.stop();
    EXPECT_TRUE(readAll(journalPath()).isEmpty());

    // A lock held for a moment: waited for, and the record kept after the holder's end.
    test::LockHolder briefHolder(journalPath(), std::chrono::milliseconds(300));
    ASSERT_TRUE(briefHolder.locked());
    EXPECT_TRUE(appendLine(dir.path(), "row\r\n"));
    EXPECT_EQ(readAll(journalPath()), csvFileStart() + chainedFromSeed({"row\r\n"}));
}

// A copy of the program stopped while it holds the lock (Ctrl+Z, a debugger) and twenty records given
// up meanwhile: one thread and one descriptor wait for the lock between them, not one each. Once the
// holder is gone the waiting thread ends too, and records are kept again.
TEST_F(JournalFile, AStoppedLockHolderCostsOneWaitingThreadAndDescriptorHoweverManyRecordsGiveUp) {
    const auto count = [](const char* folder) {
        return QDir(QString::fromLatin1(folder))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
            .size();
    };
    const auto threads = [&] { return count("/proc/self/task"); };
    const auto descriptors = [&] { return count("/proc/self/fd"); };
    ASSERT_TRUE(appendLine(dir.path(), "first\r\n"));
    const qsizetype threadsBefore = threads();
    const qsizetype descriptorsBefore = descriptors();

    test::LockHolder holder(journalPath(), std::chrono::minutes(10));
    ASSERT_TRUE(holder.locked());
    holder.suspend();
    for (int record = 0; record < 20; ++record) {
        SCOPED_TRACE(record);
        const AppendResult result =
            appendLine(dir.path(), "row\r\n", kRotateAbove, {}, std::chrono::milliseconds(20));
        EXPECT_EQ(result.reason(), QStringLiteral("файл журнала занят"));
        EXPECT_LE(threads(), threadsBefore + 1);
        EXPECT_LE(descriptors(), descriptorsBefore + 1);
    }

    holder.stop();
    for (int look = 0; look < 1000 && threads() > threadsBefore; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(threads(), threadsBefore) << "the waiting thread ends with the holder";
    EXPECT_EQ(descriptors(), descriptorsBefore);
    EXPECT_TRUE(appendLine(dir.path(), "last\r\n"));
    EXPECT_EQ(readAll(journalPath()), csvFileStart() + chainedFromSeed({"first\r\n", "last\r\n"}));
}
