// The journal's rows: what each operation puts in which column, the masked connection string, the time
// with its offset, and the CSV quoting that keeps a row one row in a spreadsheet.
#include "journal/csvreader.h"
#include "journal/record.h"
#include "platform/clock.h"
#include "support/fixedclock.h"
#include "support/localzone.h"

#include <gtest/gtest.h>

#include <map>

using namespace kalibr;
using namespace kalibr::journal;

namespace {

std::map<QString, QString> byColumn(const Record& record) {
    const QStringList names = columnNames();
    const QStringList values = fields(record);
    EXPECT_EQ(names.size(), values.size());
    std::map<QString, QString> row;
    for (qsizetype i = 0; i < names.size() && i < values.size(); ++i)
        row[names[i]] = values[i];
    return row;
}

const DeviceContext kDevice{QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"),
                            QStringLiteral("1234567"), QStringLiteral("0000123456789")};

} // namespace

TEST(JournalMask, HidesLoginAndPasswordWhateverTheShapeAndKnowsItsOwnMaskAgain) {
    struct Case {
        const char* sent;
        const char* journaled;
        const char* emptied; // as a job from the shared records opens: the same parts, nothing in them
    };
    const Case cases[] = {
        {R"("internet.mts.ru","mts","mts")", R"("internet.mts.ru","***","***")",
         R"("internet.mts.ru","","")"},
        // The "По умолчанию" text has a space behind it, the field's hint a space after the first comma.
        {R"("internet.mts.ru","mts","mts" )", R"("internet.mts.ru","***","***" )",
         R"("internet.mts.ru","","" )"},
        {R"("apn", "login","password")", R"("apn", "***","***")", R"("apn", "","")"},
        // An empty login or password hides nothing and stays visibly empty.
        {R"("internet","","")", R"("internet","","")", R"("internet","","")"},
        {R"("internet.tele2.ru","","")", R"("internet.tele2.ru","","")", R"("internet.tele2.ru","","")"},
        {R"("internet","","secret")", R"("internet","","***")", R"("internet","","")"},
        // The preset of "Другой..." is a space in quotes: something was sent, so it is masked.
        {R"(" "," "," ")", R"(" ","***","***")", R"(" ","","")"},
        {"", "", ""},
        {R"("internet")", R"("internet")", R"("internet")"},
        {"apn,login,password", "apn,***,***", "apn,,"},
        {R"("apn","login")", R"("apn","***")", R"("apn","")"},
        {R"("apn","login","password","extra")", R"("apn","***","***","***")", R"("apn","","","")"},
        // A comma inside a password, or unbalanced quotes, must not let any of it through.
        {R"("apn","user","pa,ss")", R"("apn","***","***,***")", R"("apn","",",")"},
        {R"("apn","user","pass)", R"("apn","***","***)", R"("apn","",")"},
        {R"(apn","user","pass)", R"(apn","***","***)", R"(apn","",")"},
        {R"("apn";"user";"pass")", R"("apn";"user";"pass")",
         R"("apn";"user";"pass")"}, // not our separator: nothing to tell apart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        const QString sent = QString::fromUtf8(c.sent), journaled = QString::fromUtf8(c.journaled);
        EXPECT_EQ(maskConnectionString(sent), journaled);
        EXPECT_EQ(device::withoutLoginAndPassword(sent), QString::fromUtf8(c.emptied));
        // Whatever was masked is known again as masked, so that the GSM write refuses to send it.
        EXPECT_EQ(device::holdsMask(journaled), journaled != sent);
        EXPECT_FALSE(device::holdsMask(sent));
    }
}

TEST(JournalRecord, EachOperationFillsItsOwnColumnsOnly) {
    test::LocalZone zone("Europe/Moscow");
    test::FixedClock now(QDateTime(QDate(2026, 3, 15), QTime(10, 42, 7)));

    const CalibrationValues calibration{QStringLiteral("XTA210990Y1234567"),
                                        QStringLiteral("А123ВС77"),
                                        QStringLiteral("RUS"),
                                        QStringLiteral("8000"),
                                        QStringLiteral("8000"),
                                        QStringLiteral("3200"),
                                        QStringLiteral("315/80R22.5"),
                                        QStringLiteral("90"),
                                        QStringLiteral("0123456,7"),
                                        QStringLiteral("15.03.2029"),
                                        QStringLiteral("+3"),
                                        QStringLiteral("00"),
                                        QStringLiteral("1")};
    auto row =
        byColumn(calibrationWriteRecord(kDevice, calibration, QStringLiteral("Данные успешно записаны")));
    EXPECT_EQ(row[QStringLiteral("Дата и время")], QStringLiteral("2026-03-15T10:42:07+03:00"));
    EXPECT_EQ(row[QStringLiteral("Операция")], QStringLiteral("Запись калибровки"));
    EXPECT_EQ(row[QStringLiteral("COM-порт")], QStringLiteral("COM 11"));
    EXPECT_EQ(row[QStringLiteral("Устройство")], QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(row[QStringLiteral("Номер тахографа")], QStringLiteral("1234567"));
    EXPECT_EQ(row[QStringLiteral("Номер блока СКЗИ")], QStringLiteral("0000123456789"));
    EXPECT_EQ(row[QStringLiteral("Госномер")], QStringLiteral("А123ВС77"));
    EXPECT_EQ(row[QStringLiteral("L")], QStringLiteral("3200"));
    EXPECT_EQ(row[QStringLiteral("Одометр")], QStringLiteral("0123456,7"));
    EXPECT_EQ(row[QStringLiteral("Номер СКЗИ в перечне")], QStringLiteral("1"));
    EXPECT_EQ(row[QStringLiteral("Результат")], QStringLiteral("Данные успешно записаны"));
    for (const char* gsmColumn : {"IP адрес", "Порт сервера", "Строка подключения", "Найденный порт"})
        EXPECT_EQ(row[QString::fromUtf8(gsmColumn)], QString()) << gsmColumn;

    const GsmValues gsm{QStringLiteral("198.51.100.100"), QStringLiteral("7755"),
                        QStringLiteral("\"internet.mts.ru\",\"mts\",\"mts\""), QStringLiteral("40"),
                        QStringLiteral("5")};
    row = byColumn(gsmWriteRecord(kDevice, gsm, QStringLiteral("Произошла ошибка, повторите попытку.")));
    EXPECT_EQ(row[QStringLiteral("Операция")], QStringLiteral("Запись настроек GSM"));
    EXPECT_EQ(row[QStringLiteral("IP адрес")], QStringLiteral("198.51.100.100"));
    EXPECT_EQ(row[QStringLiteral("Порт сервера")], QStringLiteral("7755"));
    EXPECT_EQ(row[QStringLiteral("Строка подключения")],
              QStringLiteral("\"internet.mts.ru\",\"***\",\"***\""));
    EXPECT_EQ(row[QStringLiteral("Интервал передачи")], QStringLiteral("40"));
    EXPECT_EQ(row[QStringLiteral("Интервал хранения")], QStringLiteral("5"));
    EXPECT_EQ(row[QStringLiteral("VIN")], QString());

    row = byColumn(searchRecord(kDevice, QStringLiteral("COM 11"), QStringLiteral("Тахограф найден")));
    EXPECT_EQ(row[QStringLiteral("Операция")], QStringLiteral("Поиск тахографа"));
    EXPECT_EQ(row[QStringLiteral("Найденный порт")], QStringLiteral("COM 11"));
    EXPECT_EQ(row[QStringLiteral("Номер тахографа")], QStringLiteral("1234567"));
    EXPECT_EQ(row[QStringLiteral("IP адрес")], QString());
    EXPECT_EQ(row[QStringLiteral("VIN")], QString());
}

TEST(JournalRecord, TimeCarriesItsOffsetFromUtc) {
    struct Case {
        int offsetSeconds;
        const char* text;
    };
    const Case cases[] = {
        {3 * 3600, "2026-01-02T03:04:05+03:00"},
        {0, "2026-01-02T03:04:05+00:00"}, // not "Z": every row of the column alike
        {-(3 * 3600 + 30 * 60), "2026-01-02T03:04:05-03:30"},
        {5 * 3600 + 45 * 60, "2026-01-02T03:04:05+05:45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(timestamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, c.offsetSeconds)),
                  QString::fromUtf8(c.text));
    }
    // Local time across a change of the zone's offset: the offset of that moment, not of today.
    test::LocalZone zone("Europe/Berlin");
    EXPECT_EQ(timestamp(QDateTime(QDate(2026, 1, 15), QTime(12, 0))),
              QStringLiteral("2026-01-15T12:00:00+01:00"));
    EXPECT_EQ(timestamp(QDateTime(QDate(2026, 7, 15), QTime(12, 0))),
              QStringLiteral("2026-07-15T12:00:00+02:00"));
}

TEST(JournalCsv, QuotesOnlyWhatWouldSplitTheRow) {
    struct Case {
        const char* value;
        const char* written;
    };
    const Case cases[] = {
        {"А123ВС77", "А123ВС77"},
        {"А12;3ВС", "\"А12;3ВС\""},
        {"ООО \"Тахосервис\"", "\"ООО \"\"Тахосервис\"\"\""},
        {"Москва,\r\nул. Ленина", "\"Москва,\r\nул. Ленина\""},
        {"строка\nвторая", "\"строка\nвторая\""},
        {"\"", "\"\"\"\""},
        {"", ""},
        {"с запятой, но без точки с запятой", "с запятой, но без точки с запятой"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(csvLine({QStringLiteral("a"), value, QStringLiteral("b")}),
                  QByteArray("a;") + QByteArray(c.written) + QByteArray(";b\r\n"));
        // And a spreadsheet reads the same value back, in a row of its own.
        const auto file = test::readCsv(csvLine({value}) + csvLine({QStringLiteral("next")}));
        ASSERT_TRUE(file);
        ASSERT_EQ(file->rows.size(), 2u);
        EXPECT_EQ(file->rows[0], QStringList{value});
    }
}

TEST(JournalCsv, ACellASpreadsheetCouldRunAsAFormulaIsWrittenAsText) {
    struct Case {
        const char* value;
        const char* written;
    };
    const Case cases[] = {
        // What a spreadsheet would evaluate: an apostrophe in front.
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+7(495)1234567", "'+7(495)1234567"},
        {"-2+3", "'-2+3"},
        {"+A1", "'+A1"},
        {"-", "'-"},
        {"+3,", "'+3,"},
        {"-.5", "'-.5"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=1;2", "\"'=1;2\""},
        // A value that starts with the apostrophe a reader would take for the guard gets one more, so
        // that it reads back as itself; any other apostrophe stays as it is.
        {"'=x", "''=x"},
        {"''@x", "'''@x"},
        {"'abc", "'abc"},
        {"'-3", "'-3"},
        // Plain numbers and times with a sign, and signs or "=" later in the text: as they are.
        {"-3", "-3"},
        {"+03:00", "+03:00"},
        {"-03:30", "-03:30"},
        {"+12,5", "+12,5"},
        {"-0.75", "-0.75"},
        {"А123ВС77", "А123ВС77"},
        {"a=b", "a=b"},
        {"1-2", "1-2"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(csvLine({QStringLiteral("a"), value}), QByteArray("a;") + QByteArray(c.written) + "\r\n");
    }
}

TEST(JournalCsv, NewFileStartsWithTheMarkAndTheRussianHeader) {
    const auto file = test::readCsv(csvFileStart());
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->hasMark);
    ASSERT_EQ(file->rows.size(), 1u);
    EXPECT_EQ(file->rows[0], columnNames() << QStringLiteral("Хеш цепочки"));
    EXPECT_EQ(file->rows[0].front(), QStringLiteral("Дата и время"));
    EXPECT_EQ(file->rows[0][ResultColumn], QStringLiteral("Результат"));
    EXPECT_EQ(file->rows[0][KeptJobColumn], QStringLiteral("Сохранённое задание"));
}
