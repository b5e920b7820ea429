// The journal as the window keeps it, against a simulated tachograph on a pseudo-terminal: one row per
// write whatever its outcome and per search that found the tachograph, none for what sent nothing, and a
// journal that cannot be written warned about after the operation's own result.
#include "app/widgets.h"
#include "journal/chain.h"
#include "journal/csvreader.h"
#include "journal/journalfile.h"
#include "journal/record.h"
#include "platform/programfolder.h"
#include "support/lockholder.h"
#include "support/smalldisk.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;

namespace {

// The caption the journal warning box must carry, compared in the test of a journal that cannot be
// written.
const QString kAttention = QStringLiteral("Внимание!");
// Result texts are compared exactly with both the boxes shown and the journal's result column, so
// a change of wording in the window must be made here too.
const QString kAccepted = QStringLiteral("Данные успешно записаны");
const QString kFailed = QStringLiteral("Произошла ошибка, повторите попытку.");
const QString kFound = QStringLiteral("Устройство обнаружено");
// The port number counted from 1: SetUp selects index kCom - 1, and the rows expect "COM 5", so
// those strings follow any change to it.
constexpr int kCom = 5;

using Row = std::map<QString, QString>;

// Fills every GSM field with values the window accepts; the operator string's password holds a
// semicolon, the journal's separator, so a leak would show either as the word or as a split row.
void fillGsmTab(TForm1& form) {
    form.Edit_IP->setText(QStringLiteral("10.0.0.7"));
    form.Edit_port->setText(QStringLiteral("7755"));
    form.Edit_operator->setText(QStringLiteral("\"internet.mts.ru\",\"mts\",\"s3cret;\""));
    form.Edit_int_send->setText(QStringLiteral("40"));
    form.Edit_int_save->setText(QStringLiteral("5"));
}

// The window with its program folder in a temporary directory, the ports folder empty, the clock fixed.
class WindowJournal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The override is set before the form is built, so the journal the window writes is
        // journalPath(); TearDown restores the previous value only after the form is gone.
        platform::setProgramFolderOverride(folder.path());
        fx = std::make_unique<FormFixture>();
        // Selects the port the simulator serves, so writes go there without a search first.
        fx->form->SelectedPortIndex = kCom - 1;
    }
    void TearDown() override {
        // The form is destroyed before the folder override is put back, the reverse of SetUp.
        fx.reset();
        platform::setProgramFolderOverride(previousFolder_);
    }

    TForm1& form() { return *fx->form; }
    QString journalPath() const { return folder.filePath(QStringLiteral("journal.csv")); }
    // A journal that does not exist or cannot be opened yields empty bytes here rather than
    // failing.
    QByteArray journalBytes() const {
        QFile file(journalPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The records, each by its column names; the header is checked on the way.
    std::vector<Row> records() const {
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
        // returning void.
        const auto file = readCsv(journalBytes());
        EXPECT_TRUE(file);
        if (!file || file->rows.empty())
            return {};
        // The header row is the one a new file starts with, so a file whose header went missing or
        // changed fails here for every test.
        EXPECT_EQ(file->rows.front(), journal::fileColumnNames());
        std::vector<Row> out;
        // Row 0 is the header; records start at row 1.
        for (std::size_t r = 1; r < file->rows.size(); ++r) {
            Row row;
            for (qsizetype i = 0; i < file->rows[r].size(); ++i)
                row[journal::fileColumnNames().value(i)] = file->rows[r][i];
            out.push_back(row);
        }
        return out;
    }

    QTemporaryDir folder;
    PortsFolder ports;
    // Fixed at UTC+3, so every row's time reads 2026-03-15T10:42:07+03:00 whatever the machine's
    // zone.
    FixedClock clock{QDateTime(QDate(2026, 3, 15), QTime(10, 42, 7), Qt::OffsetFromUTC, 3 * 3600)};
    std::unique_ptr<FormFixture> fx;
    // Initialised when the fixture is constructed, which is before SetUp installs the temporary
    // folder.
    const QString previousFolder_ = platform::programFolderOverride(); // restored afterwards
};

} // namespace

TEST_F(WindowJournal, ASearchAndTheWritesAfterItAreRecordedWithTheIdentityRead) {
    // The simulator reports tachograph number 12345678, which the search reads and the two writes
    // after it reuse.
    TachographSim sim(ports, kCom, {QStringLiteral("--number"), QStringLiteral("12345678")});
    form().Search_Button->click();
    waitForOperation(form());
    fillCalibrationTab(form(), QStringLiteral("-3"));
    fillGsmTab(form());
    form().Write_Kalibr_Button->click();
    waitForOperation(form());
    form().Write_GSM_Button->click();
    waitForOperation(form());

    const std::vector<Row> rows = records();
    // One row each, in order: the search, the calibration write, the GSM write.
    ASSERT_EQ(rows.size(), 3u);
    const QString device = ports.entry(kCom);
    // The identity columns are the same on all three rows, because the search read them before
    // either write.
    for (const Row& row : rows) {
        EXPECT_EQ(row.at(QStringLiteral("Дата и время")), QStringLiteral("2026-03-15T10:42:07+03:00"));
        EXPECT_EQ(row.at(QStringLiteral("COM-порт")), QStringLiteral("COM 5"));
        EXPECT_EQ(row.at(QStringLiteral("Устройство")), device);
        // The number itself, where the label adds "  В формате ФБУ: …" to it.
        EXPECT_EQ(row.at(QStringLiteral("Номер тахографа")), QStringLiteral("12345678"));
        EXPECT_EQ(row.at(QStringLiteral("Номер блока СКЗИ")), form().sLabel_nkm_num->text());
    }
    EXPECT_TRUE(form().sLabel_tach_num->text().startsWith(QStringLiteral("12345678  В формате ФБУ: ")));
    // Without this, the block-number check above would pass with both sides empty.
    EXPECT_FALSE(rows[0].at(QStringLiteral("Номер блока СКЗИ")).isEmpty());

    EXPECT_EQ(rows[0].at(QStringLiteral("Операция")), QStringLiteral("Поиск тахографа"));
    EXPECT_EQ(rows[0].at(QStringLiteral("Найденный порт")), QStringLiteral("COM 5"));
    EXPECT_EQ(rows[0].at(QStringLiteral("Результат")), kFound);
    // A search row leaves the calibration and GSM columns empty.
    EXPECT_EQ(rows[0].at(QStringLiteral("VIN")), QString());

    // The country column holds the list item's text with its whitespace simplified.
    const Row expectedCalibration = {
        {QStringLiteral("Операция"), QStringLiteral("Запись калибровки")},
        {QStringLiteral("VIN"), QStringLiteral("XTA210990Y1234567")},
        {QStringLiteral("Госномер"), QStringLiteral("А123ВС77")},
        {QStringLiteral("Страна"), TForm1::countryItems().at(43).simplified()},
        {QStringLiteral("W"), QStringLiteral("8000")},
        {QStringLiteral("K"), QStringLiteral("8000")},
        {QStringLiteral("L"), QStringLiteral("3250")},
        {QStringLiteral("Размер шин"), QStringLiteral("315/80R22.5")},
        {QStringLiteral("Скорость"), QStringLiteral("90")},
        {QStringLiteral("Одометр"), QStringLiteral("0012345,6")},
        {QStringLiteral("Следующая калибровка"), QStringLiteral("15.03.2025")},
        {QStringLiteral("Сдвиг времени"), QStringLiteral("-03:30")},
        {QStringLiteral("Номер мастерской"), QStringLiteral("РФ0042")},
        {QStringLiteral("Номер СКЗИ в перечне"), form().sEdit_skzi_fbu_num->text()},
        {QStringLiteral("IP адрес"), QString()},
        {QStringLiteral("Найденный порт"), QString()},
        {QStringLiteral("Результат"), kAccepted},
    };
    // The loop checks only the listed columns; the rest of the row is not compared.
    for (const auto& [column, value] : expectedCalibration)
        EXPECT_EQ(rows[1].at(column), value) << column.toStdString();

    const Row expectedGsm = {
        {QStringLiteral("Операция"), QStringLiteral("Запись настроек GSM")},
        {QStringLiteral("IP адрес"), QStringLiteral("10.0.0.7")},
        {QStringLiteral("Порт сервера"), QStringLiteral("7755")},
        {QStringLiteral("Строка подключения"), QStringLiteral("\"internet.mts.ru\",\"***\",\"***\"")},
        {QStringLiteral("Интервал передачи"), QStringLiteral("40")},
        {QStringLiteral("Интервал хранения"), QStringLiteral("5")},
        {QStringLiteral("VIN"), QString()},
        {QStringLiteral("Результат"), kAccepted},
    };
    for (const auto& [column, value] : expectedGsm)
        EXPECT_EQ(rows[2].at(column), value) << column.toStdString();
    // The password went to the tachograph, not into the file.
    EXPECT_FALSE(journalBytes().contains("s3cret"));
    // The GSM settings, password included, were sent exactly once.
    EXPECT_EQ(sim.requests(QStringLiteral("gsm_write")).size(), 1u);
}

TEST_F(WindowJournal, EveryWriteIsRecordedWithTheResultTheTechnicianSaw) {
    struct Case {
        const char* name;
        const char* mode; // nullptr: no tachograph behind the port at all
    };
    // Each case runs both writes: a tachograph that accepts, one that refuses, and a port with
    // nothing behind it.
    for (const Case& c :
         {Case{"accepted", "normal"}, Case{"refused", "refuse"}, Case{"port absent", nullptr}}) {
        SCOPED_TRACE(c.name);
        // Each case starts without a journal, so the two rows counted are this case's own.
        QFile::remove(journalPath());
        fx->messages.clear();
        // Left empty in the "port absent" case, so nothing answers on the port.
        std::optional<TachographSim> sim;
        if (c.mode)
            sim.emplace(ports, kCom, QStringList{QStringLiteral("--mode"), QString::fromLatin1(c.mode)});
        fillCalibrationTab(form(), QStringLiteral("-3"));
        fillGsmTab(form());
        form().Write_Kalibr_Button->click();
        waitForOperation(form());
        form().Write_GSM_Button->click();
        waitForOperation(form());

        // The result column holds the texts of the boxes shown, one line each.
        ASSERT_FALSE(fx->messages.shown.empty());
        const QStringList shown = fx->messages.texts();
        // The boxes are split in half, the first half from the calibration write and the second
        // from the GSM write; with two boxes shown, box 0 is the calibration result and box 1 the
        // GSM result.
        const QString calibrationSeen = shown.mid(0, shown.size() / 2).join(u'\n');
        const QString gsmSeen = shown.mid(shown.size() / 2).join(u'\n');
        // Only the accepting tachograph ends with kAccepted; a refusal and an absent port both end
        // with kFailed.
        EXPECT_TRUE(calibrationSeen.endsWith(c.mode && QByteArray(c.mode) == "normal" ? kAccepted : kFailed));

        const std::vector<Row> rows = records();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].at(QStringLiteral("Операция")), QStringLiteral("Запись калибровки"));
        // The result column holds the boxes' texts joined one per line, exactly as shown.
        EXPECT_EQ(rows[0].at(QStringLiteral("Результат")), calibrationSeen);
        EXPECT_EQ(rows[0].at(QStringLiteral("VIN")), QStringLiteral("XTA210990Y1234567"));
        EXPECT_EQ(rows[1].at(QStringLiteral("Операция")), QStringLiteral("Запись настроек GSM"));
        EXPECT_EQ(rows[1].at(QStringLiteral("Результат")), gsmSeen);
        EXPECT_EQ(rows[1].at(QStringLiteral("Строка подключения")),
                  QStringLiteral("\"internet.mts.ru\",\"***\",\"***\""));
        for (const Row& row : rows) {
            EXPECT_EQ(row.at(QStringLiteral("COM-порт")), QStringLiteral("COM 5"));
            EXPECT_EQ(row.at(QStringLiteral("Устройство")), ports.entry(kCom));
            // Nothing was read from a tachograph in this window yet.
            EXPECT_EQ(row.at(QStringLiteral("Номер тахографа")), QString());
            EXPECT_EQ(row.at(QStringLiteral("Номер блока СКЗИ")), QString());
        }
    }
}

TEST_F(WindowJournal, WhatSentNothingOrFoundNothingIsNotRecorded) {
    // No tachograph on any port: the search finds nothing.
    form().Search_Button->click();
    waitForOperation(form());
    ASSERT_FALSE(fx->messages.shown.empty());
    // The search's first box reports that nothing was found, and a failed search adds no row.
    EXPECT_TRUE(fx->messages.shown.front().text.startsWith(QStringLiteral("Устройство не найдено")));

    // Refused by the checks before any port was opened.
    TachographSim sim(ports, kCom);
    // The calibration tab is left unfilled, so the window's checks refuse the write before any
    // port is opened.
    form().Write_Kalibr_Button->click();
    waitForOperation(form());
    fillGsmTab(form());
    // A letter O in place of a zero makes the interval invalid.
    form().Edit_int_send->setText(QStringLiteral("4O"));
    form().Write_GSM_Button->click();
    waitForOperation(form());
    // No request of any kind reached the simulator.
    EXPECT_TRUE(sim.requests().empty());

    // No operation qualified for a row, so the journal file was never even created.
    EXPECT_FALSE(QFile::exists(journalPath()));
}

TEST_F(WindowJournal, AJournalThatCannotBeWrittenIsWarnedAboutAfterTheResult) {
    struct Case {
        const char* name;
        std::function<void(const QString& journal)> spoil;
        const char* reason;
    };
    // Each case puts something that is not a regular file at the journal's path: a folder, a link
    // to a device, and a FIFO that nobody reads.
    const Case cases[] = {
        {"a folder in its place", [](const QString& journal) { QDir().mkdir(journal); },
         "на месте файла журнала находится папка"},
        {"a device in its place",
         [](const QString& journal) { QFile::link(QStringLiteral("/dev/full"), journal); },
         "на месте файла журнала находится не обычный файл, а канал или устройство"},
        {"a FIFO without a reader in its place",
         [](const QString& journal) { mkfifo(QFile::encodeName(journal).constData(), 0644); },
         "на месте файла журнала находится не обычный файл, а канал или устройство"},
    };
    TachographSim sim(ports, kCom);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left: the folder is removed here, and the link or FIFO by
        // the next line.
        QDir(journalPath()).removeRecursively();
        QFile::remove(journalPath());
        c.spoil(journalPath());

        // A write: its result box, then the warning.
        fx->messages.clear();
        fillCalibrationTab(form(), QStringLiteral("-3"));
        form().Write_Kalibr_Button->click();
        waitForOperation(form());
        // Exactly two boxes: the write's own result first, then the warning about the journal.
        ASSERT_EQ(fx->messages.shown.size(), 2u);
        EXPECT_EQ(fx->messages.shown[0].text, kAccepted);
        // The result box has no icon, so only the warning is marked as one.
        EXPECT_EQ(fx->messages.shown[0].icon, platform::MessageIcon::None);
        const platform::Message warning = fx->messages.shown[1];
        EXPECT_EQ(warning.caption, kAttention);
        EXPECT_EQ(warning.icon, platform::MessageIcon::Warning);
        EXPECT_TRUE(warning.text.contains(journalPath())) << warning.text.toStdString();
        EXPECT_TRUE(warning.text.contains(QString::fromUtf8(c.reason))) << warning.text.toStdString();

        // A search: the tachograph is found, listed and read all the same; the warning comes last.
        fx->messages.clear();
        form().Search_Button->click();
        waitForOperation(form());
        ASSERT_EQ(fx->messages.shown.size(), 2u);
        EXPECT_EQ(fx->messages.shown[0].text, kFound);
        // A search reports the journal's failure with the same text as a write.
        EXPECT_EQ(fx->messages.shown[1].text, warning.text);
        EXPECT_EQ(form().sComboBox_port->currentText(), QStringLiteral("COM 5"));
        EXPECT_FALSE(form().sLabel_tach_num->text().isEmpty());
    }
    // One block write per case: a journal that cannot be written does not stop the write itself.
    EXPECT_EQ(sim.requests(QStringLiteral("write")).size(), std::size(cases));
}

// A full disk: the result box, then the warning with the reason; the journal keeps what it held.
TEST_F(WindowJournal, AFullDiskIsWarnedAboutAfterTheResult) {
    // A 16 KiB file system; the test is skipped where one cannot be mounted.
    SmallDisk disk(16 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot.toStdString();
    // Switched after the form already exists; the warning naming the path on the small disk shows
    // the journal path is looked up at write time.
    platform::setProgramFolderOverride(disk.path());
    TachographSim sim(ports, kCom);
    // The disk is filled only now, just before the write.
    disk.fill();
    fillCalibrationTab(form(), QStringLiteral("-3"));
    form().Write_Kalibr_Button->click();
    waitForOperation(form());
    // The accepted job cannot be kept in jobs/ on that disk either: its warning comes last.
    const QStringList texts = fx->messages.texts();
    ASSERT_EQ(texts.size(), 3) << texts.join(u'\n').toStdString();
    EXPECT_EQ(texts.mid(0, 2),
              (QStringList{kAccepted,
                           QStringLiteral("Запись о работе не сохранена в журнале %1: на диске нет места.")
                               .arg(disk.filePath(QStringLiteral("journal.csv")))}));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("Задание не сохранено в папке заданий: ")))
        << texts[2].toStdString();
    // A size of 0 also holds if the file was never created; either way, no partial header or row
    // remains on the disk.
    EXPECT_EQ(QFileInfo(disk.filePath(QStringLiteral("journal.csv"))).size(), 0);
}

// A search whose identity read then failed: the row's result carries the identity box's text after
// "Устройство обнаружено", and the identity columns keep the one read before.
TEST_F(WindowJournal, ASearchWhoseIdentityReadFailedRecordsWhatTheTechnicianWasTold) {
    {
        // The first search, in its own scope, reads 12345678; this simulator is gone once the
        // block ends.
        TachographSim sim(ports, kCom, {QStringLiteral("--number"), QStringLiteral("12345678")});
        form().Search_Button->click();
        waitForOperation(form());
    }
    // A second simulator on the same port answers the search but cuts off the identity read.
    TachographSim cut(ports, kCom, {QStringLiteral("--mode"), QStringLiteral("identity-cut")});
    fx->messages.clear();
    form().Search_Button->click();
    waitForOperation(form());
    const QStringList shown = fx->messages.texts();
    // Two boxes: "found", then the text of the failed identity read.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], kFound);

    const std::vector<Row> rows = records();
    // Both searches found the tachograph, so each gets a row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at(QStringLiteral("Результат")), shown.join(u'\n'));
    // The number from the first search stays, since the second read nothing new.
    EXPECT_EQ(rows[1].at(QStringLiteral("Номер тахографа")), QStringLiteral("12345678"));
    EXPECT_EQ(rows[1].at(QStringLiteral("Найденный порт")), QStringLiteral("COM 5"));
}

// The journal records what the block carried where it differs from what was typed: intervals in whole
// units of 10 s and 5 s, the country an empty list sends (0xFF, "the rest of the world"), the numbers
// as the block took them.
TEST_F(WindowJournal, RecordsWhatWasSentNotWhatWasTyped) {
    TachographSim sim(ports, kCom);
    fillCalibrationTab(form(), QStringLiteral("+3"));
    // Index -1 leaves the country list empty; the row shows the country the block carried instead.
    form().sComboBox_country->setCurrentIndex(-1);
    // A leading zero that the block drops: the journal shows 8000.
    form().sEdit_W->setText(QStringLiteral("08000"));
    form().Write_Kalibr_Button->click();
    waitForOperation(form());
    fillGsmTab(form());
    // Rounded down to whole units as sent: 45 s is 4 units of 10 s, so 40 is recorded, and 7 s is
    // 1 unit of 5 s, so 5.
    form().Edit_int_send->setText(QStringLiteral("45"));
    form().Edit_int_save->setText(QStringLiteral("7"));
    form().Write_GSM_Button->click();
    waitForOperation(form());
    // Both writes were accepted, so the rows hold what the block actually received.
    ASSERT_EQ(fx->messages.texts(), (QStringList{kAccepted, kAccepted}));

    const std::vector<Row> rows = records();
    ASSERT_EQ(rows.size(), 2u);
    const auto block = sim.requests(QStringLiteral("write"));
    // Exactly one calibration block reached the simulator.
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(rows[0].at(QStringLiteral("Страна")), QStringLiteral("WLD Ост.часть мир"));
    EXPECT_EQ(rows[0].at(QStringLiteral("W")), QStringLiteral("8000"));
    EXPECT_EQ(rows[0].at(QStringLiteral("K")), QStringLiteral("8000"));
    EXPECT_EQ(rows[0].at(QStringLiteral("Следующая калибровка")), QStringLiteral("15.03.2025"));
    EXPECT_EQ(rows[0].at(QStringLiteral("Сдвиг времени")), QStringLiteral("+03:30"));
    EXPECT_EQ(rows[1].at(QStringLiteral("Интервал передачи")), QStringLiteral("40"));
    EXPECT_EQ(rows[1].at(QStringLiteral("Интервал хранения")), QStringLiteral("5"));
}

// Another copy of the program holds journal.csv for 10 s: the result box comes within the bound, the
// window handling its events meanwhile, then the warning that the journal is busy.
TEST_F(WindowJournal, AJournalHeldElsewhereDelaysTheResultAtMostTheBound) {
    TachographSim sim(ports, kCom);
    // The lock is held for 10 s, longer than the window is allowed to wait.
    LockHolder holder(journalPath(), std::chrono::seconds(10));
    ASSERT_TRUE(holder.locked());

    bool timerRan = false;
    // Fires after 100 ms only if the window's event loop keeps running while it waits for the
    // lock.
    QTimer::singleShot(100, [&timerRan] { timerRan = true; });
    bool timerRanBeforeTheBox = false;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration untilTheBox{};
    // Records the time and the timer's state when the first box appears; a zero duration means no
    // box has been shown yet.
    fx->messages.whileShown = [&](const platform::Message&) {
        if (untilTheBox == std::chrono::steady_clock::duration{}) {
            untilTheBox = std::chrono::steady_clock::now() - start;
            timerRanBeforeTheBox = timerRan;
        }
    };
    fillCalibrationTab(form(), QStringLiteral("-3"));
    form().Write_Kalibr_Button->click();
    waitForOperation(form());
    // The lock is released only after the operation has finished.
    holder.stop();

    ASSERT_EQ(fx->messages.texts(),
              (QStringList{kAccepted,
                           QStringLiteral("Запись о работе не сохранена в журнале %1: файл журнала занят.")
                               .arg(journalPath())}));
    // The box comes no earlier than the wait limit and well before the 10 s hold would end.
    EXPECT_GE(untilTheBox, journal::kLockWaitLimit);
    EXPECT_LT(untilTheBox, std::chrono::seconds(8)) << "the box came before the other copy let go";
    EXPECT_TRUE(timerRanBeforeTheBox) << "the window handled its events while it waited";
    // The lock delayed only the journal row; the block was still written once.
    EXPECT_EQ(sim.requests(QStringLiteral("write")).size(), 1u);
}
