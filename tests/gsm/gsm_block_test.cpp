// The interval checks, the 104-byte GSM block and the read reply.
#include "core/errors.h"
#include "core/fieldtext.h"
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "device/gsm_block.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace kalibr;
using namespace kalibr::device;

namespace {

// The failure an out-of-range transfer interval gives. Its caption is "Внимание" without the
// exclamation mark that the text, address and port checks put in theirs, so the tables below must
// compare the caption as well as the text.
const CheckFailure kTransfer{QStringLiteral("Некорректно введен интервал передачи данных!\n"
                                            " Значение должно быть в пределах от 10 до 2500 секунд."),
                             QStringLiteral("Внимание")};
const CheckFailure kStorage{QStringLiteral("Некорректно введен интервал сохранения данных!\n"
                                           " Значение должно быть в пределах от 5 до 1200 секунд."),
                            QStringLiteral("Внимание")};

// Builds fields whose address, port and connection string all pass the checks, so only the two
// intervals given here decide the outcome. The aggregate order is address, port, connection
// string, transfer interval, storage interval.
GsmFields fields(const QString& send, const QString& save) {
    return {QStringLiteral("198.51.100.100"), QStringLiteral("7755"),
            QStringLiteral("\"internet\",\"\",\"\""), send, save};
}

using Area = std::array<std::uint8_t, 217>;

// Pre-fills all 217 bytes with 0xAA before packing. Any byte still 0xAA afterwards was never
// written by PackGsmBlock; the fill test uses this to show the packer stops at byte 170.
Area packed(const GsmFields& f) {
    Area area;
    area.fill(0xAA); // what an earlier calibration block might have left
    PackGsmBlock(f, area);
    return area;
}

// Copies count bytes starting at offset. Callers must keep offset + count within the 217-byte
// area.
std::vector<std::uint8_t> bytesOf(const Area& area, std::size_t offset, std::size_t count) {
    return {area.begin() + static_cast<std::ptrdiff_t>(offset),
            area.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

// A read reply carrying the block from its byte 5 on.
std::array<std::uint8_t, kGsmReadReplyBytes> replyWith(const Area& block) {
    // Zero-initialised, so byte 4 and everything after the copied block read as 0x00. Only the
    // 0x02 0x50 header and bytes 2 and 3 are set by hand, then the first kGsmBlockSize bytes of
    // the block go in from byte 5. Block offset n therefore lands at reply byte n + 5.
    std::array<std::uint8_t, kGsmReadReplyBytes> reply{};
    reply[0] = 0x02;
    reply[1] = 0x50;
    reply[2] = 0x68;
    reply[3] = 0xB9;
    for (std::size_t i = 0; i < kGsmBlockSize; ++i)
        reply[5 + i] = block[i];
    return reply;
}

} // namespace

// Both bounds are inclusive: 10 and 2500, and 5 and 1200, pass, while 9, 2501, 4 and 1201 fail.
// The two checks are independent; when both fail, the transfer failure comes first, as in the
// "9"/"4" and "0"/"0" rows.
TEST(GsmChecks, IntervalBoundsAreInclusiveAndBothChecksRun) {
    struct Row {
        const char* send;
        const char* save;
        std::vector<CheckFailure> expected;
    };
    const Row rows[] = {
        {"10", "5", {}},
        {"2500", "1200", {}},
        {"9", "5", {kTransfer}},
        {"2501", "5", {kTransfer}},
        {"10", "4", {kStorage}},
        {"10", "1201", {kStorage}},
        {"60", "1500", {kStorage}},
        {"9", "4", {kTransfer, kStorage}},
        {"0", "0", {kTransfer, kStorage}},
    };
    // The trace tags each failure with its send/save pair, because the expected lists alone do not
    // say which row broke.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.send) + "/" + r.save);
        EXPECT_EQ(ValidateGsmIntervals(fields(QString::fromLatin1(r.send), QString::fromLatin1(r.save))),
                  r.expected);
    }
}

// An interval that is not a number gives a failure with an empty caption and its third member set
// to true. In the second call it follows the ordinary transfer failure for "9", so an earlier
// interval failure is kept ahead of it.
TEST(GsmChecks, AnIntervalThatIsNoNumberEndsTheChecksAsTheLastFatalFailure) {
    EXPECT_EQ(ValidateGsmIntervals(fields({}, QStringLiteral("5"))),
              (std::vector<CheckFailure>{{core::conversionErrorMessage(QString()), {}, true}}));
    EXPECT_EQ(ValidateGsmIntervals(fields(QStringLiteral("9"), QStringLiteral("5s"))),
              (std::vector<CheckFailure>{kTransfer,
                                         {core::conversionErrorMessage(QStringLiteral("5s")), {}, true}}));
}

// Each row carries a pointer to a GsmFields text member, so one loop can plant the bad value in
// the address, the port or the connection string. Only the first character outside code page 1251
// is named: in the third row "Ә" comes before the truck emoji, while in the fourth the emoji is
// the only offender.
TEST(GsmChecks, ATextWithACharacterOutsideTheCodePageIsNamedAndRefused) {
    struct Row {
        const char* field;
        QString GsmFields::*text;
        QString value;
        QString character;
    };
    const Row rows[] = {
        {"IP адресс", &GsmFields::serverAddress, QStringLiteral("10.0.0.ß"), QStringLiteral("ß")},
        {"Порт", &GsmFields::serverPort, QStringLiteral("77Ş5"), QStringLiteral("Ş")},
        {"Строка подключения", &GsmFields::connectionString, QStringLiteral("\"Әинтернет\"🚚"),
         QStringLiteral("Ә")},
        {"Строка подключения", &GsmFields::connectionString, QStringLiteral("\"internet\" 🚚"),
         QStringLiteral("🚚")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value.toStdString());
        GsmFields f = fields(QStringLiteral("40"), QStringLiteral("5"));
        // Assigns through the pointer to member, replacing just the one text under test in the
        // otherwise valid fields.
        f.*r.text = r.value;
        EXPECT_EQ(
            ValidateGsmIntervals(f),
            (std::vector<CheckFailure>{{core::outsideCp1251Message(QString::fromUtf8(r.field), r.character),
                                        QStringLiteral("Внимание!")}}));
    }
    // An interval failure comes alone: the texts are looked at once the intervals pass.
    GsmFields f = fields(QStringLiteral("9"), QStringLiteral("5"));
    // "ß" alone would give a character failure, but with a transfer interval of 9 it must not
    // appear at all.
    f.serverAddress = QStringLiteral("ß");
    EXPECT_EQ(ValidateGsmIntervals(f), std::vector<CheckFailure>{kTransfer});
}

// Fifty characters is the field's width. QString::size counts UTF-16 units, and each Cyrillic
// letter here is one unit, so "пароль1234567890" keeps the text at exactly 50.
TEST(GsmChecks, AConnectionStringLongerThanItsFieldIsRefusedNamingItsLengthAndTheWidth) {
    GsmFields f = fields(QStringLiteral("40"), QStringLiteral("5"));
    f.connectionString = QStringLiteral("\"internet.beeline.ru\",\"beeline\",\"пароль1234567890\"");
    // Guards the premise that the first string sits exactly at the limit, so the empty result
    // below really proves 50 is accepted.
    ASSERT_EQ(f.connectionString.size(), 50);
    EXPECT_EQ(ValidateGsmIntervals(f), std::vector<CheckFailure>{});

    f.connectionString = QStringLiteral("\"internet.beeline.ru\",\"beeline\",\"пароль12345678901\"");
    const CheckFailure overlong{
        QStringLiteral(
            "Слишком длинный текст в поле «Строка подключения»: длина 51, а тахограф хранит в этом "
            "поле не больше 50 символов!\n Сократите его: тахограф получил бы только первые 50 "
            "символов."),
        QStringLiteral("Внимание!")};
    EXPECT_EQ(ValidateGsmIntervals(f), std::vector<CheckFailure>{overlong});
    // Before the address and port checks, as the character check.
    f.serverAddress = QStringLiteral("10.0.0");
    f.serverPort = QStringLiteral("0");
    // Unlike an interval failure, the length failure does not stop the later checks: the address
    // and port failures follow it, in that order.
    EXPECT_EQ(ValidateGsmIntervals(f),
              (std::vector<CheckFailure>{overlong,
                                         {serverAddressMessage(f.serverAddress), QStringLiteral("Внимание!")},
                                         {serverPortMessage(f.serverPort), QStringLiteral("Внимание!")}}));
}

// The rows trace the rules. The address must be four dot-separated decimal numbers from 0 to 255
// with leading zeros allowed, but no spaces, no names and no fifth or missing part. The port must
// be a plain decimal number from 1 to 65535, again allowing leading zeros, but with no sign, no
// spaces and no letter O in place of a zero. The last two rows show that each check can fail on
// its own.
TEST(GsmChecks, TheServerAddressAndPortMustBeOnesTheTachographCanUse) {
    struct Row {
        const char* address;
        const char* port;
        bool addressGood;
        bool portGood;
    };
    const Row rows[] = {
        {"192.168.100.10", "7755", true, true},
        {"0.0.0.0", "1", true, true},
        {"255.255.255.255", "65535", true, true},
        {"010.000.001.001", "00080", true, true},
        {"256.1.1.1", "65536", false, false},
        {"10.0.0", "0", false, false},
        {"10.0.0.1.5", "99999", false, false},
        {"10.0..1", "", false, false},
        {"", "-80", false, false},
        {"server.example", "80 ", false, false},
        {" 10.0.0.1", "+80", false, false},
        {"10.0.0.1 ", "8O", false, false},
        {"1234.0.0.1", "7755", false, true},
        {"10.0.0.1", "77 55", true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.address) + " / " + r.port);
        GsmFields f = fields(QStringLiteral("40"), QStringLiteral("5"));
        f.serverAddress = QString::fromLatin1(r.address);
        f.serverPort = QString::fromLatin1(r.port);
        // The expected list is built in check order, with the address failure before the port
        // failure.
        std::vector<CheckFailure> expected;
        if (!r.addressGood)
            expected.push_back({serverAddressMessage(f.serverAddress), QStringLiteral("Внимание!")});
        if (!r.portGood)
            expected.push_back({serverPortMessage(f.serverPort), QStringLiteral("Внимание!")});
        EXPECT_EQ(ValidateGsmIntervals(f), expected);
    }
    // Each message quotes the entered text inside «», so the user sees exactly what was refused.
    EXPECT_EQ(serverAddressMessage(QStringLiteral("10.0.0")),
              QStringLiteral("Некорректно введён IP адрес сервера: «10.0.0»!\n"
                             " Нужны четыре числа от 0 до 255 через точку, например 192.168.100.10."));
    EXPECT_EQ(serverPortMessage(QStringLiteral("99999")),
              QStringLiteral("Некорректно введён порт сервера: «99999»!\n"
                             " Значение должно быть в пределах от 1 до 65535."));
}

// The transfer byte is the seconds divided by ten with the remainder dropped, and the storage byte
// is the seconds divided by five. So 45 gives 4 and reads back as "40", 7 gives 1 and reads back
// as "5", and 2500 and 1200 give 250 and 240.
TEST(GsmBlock, IntervalsAreSentInUnitsOfTenAndFiveSeconds) {
    struct Row {
        const char* send;
        const char* save;
        std::uint8_t sendByte, saveByte;
        const char* sendBack;
        const char* saveBack;
    };
    const Row rows[] = {
        {"45", "7", 4, 1, "40", "5"},
        {"2500", "1200", 250, 240, "2500", "1200"},
        {"10", "5", 1, 1, "10", "5"},
        {"40", "5", 4, 1, "40", "5"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.send);
        const Area area = packed(fields(QString::fromLatin1(r.send), QString::fromLatin1(r.save)));
        EXPECT_EQ(area[70], r.sendByte);
        EXPECT_EQ(area[71], r.saveByte);
        // Runs the packed area through a whole read reply, so the byte offsets used by packing and
        // unpacking are checked against each other.
        const GsmFields back = UnpackGsmReply(replyWith(area));
        EXPECT_EQ(back.transferInterval, QString::fromLatin1(r.sendBack));
        EXPECT_EQ(back.storageInterval, QString::fromLatin1(r.saveBack));
    }
}

TEST(GsmBlock, TextsArePaddedWithZeroBytesAndTheRestIsFill) {
    const Area area = packed(fields(QStringLiteral("40"), QStringLiteral("5")));
    const std::vector<std::uint8_t> address = {'1', '9', '8', '.', '5', '1', '.', '1',
                                               '0', '0', '.', '1', '0', '0', 0};
    EXPECT_EQ(bytesOf(area, 0, 15), address);
    EXPECT_EQ(bytesOf(area, 15, 5), (std::vector<std::uint8_t>{'7', '7', '5', '5', 0}));
    // "internet","","" is 16 characters: 34 zero bytes follow it.
    std::vector<std::uint8_t> connection(50, 0x00);
    const char* text = "\"internet\",\"\",\"\"";
    for (std::size_t i = 0; i < 16; ++i)
        connection[i] = static_cast<std::uint8_t>(text[i]);
    EXPECT_EQ(bytesOf(area, 20, 50), connection);
    // Bytes 72 to 169 are set to 0xFF by the packer whatever was there before.
    EXPECT_EQ(bytesOf(area, 72, 170 - 72), std::vector<std::uint8_t>(170 - 72, 0xFF));
    // From byte 170 on, the packer writes nothing, so the 0xAA pre-fill survives.
    EXPECT_EQ(bytesOf(area, 170, 217 - 170), std::vector<std::uint8_t>(217 - 170, 0xAA));
}

// PackGsmBlock cuts overlong texts instead of refusing them. The 16-character address loses its
// trailing '1' to fit 15 bytes, and "655351" loses its '1' to fit 5. A full-width text gets no
// terminating zero, so the next field follows straight on.
TEST(GsmBlock, FiftyCharacterConnectionStringFillsItsFieldAndLongerTextsAreCut) {
    GsmFields f = fields(QStringLiteral("40"), QStringLiteral("5"));
    f.connectionString = QStringLiteral("\"internet.beeline.ru\",\"beeline\",\"beeline\"123456789");
    ASSERT_EQ(f.connectionString.size(), 50);
    f.serverAddress = QStringLiteral("255.255.255.2551");
    f.serverPort = QStringLiteral("655351");
    const Area area = packed(f);
    // toLatin1 gives the exact wire bytes here only because this connection string is plain ASCII.
    const QByteArray expected = f.connectionString.toLatin1();
    EXPECT_EQ(bytesOf(area, 20, 50), std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(area[70], 4); // the interval right behind it, no 0x00 between
    EXPECT_EQ(bytesOf(area, 0, 20),
              (std::vector<std::uint8_t>{'2', '5', '5', '.', '2', '5', '5', '.', '2', '5',
                                         '5', '.', '2', '5', '5', '6', '5', '5', '3', '5'}));
}

// Byte 20 holds the opening quote, so byte 21 is the first letter. The full round trip comparing
// equal shows that UnpackGsmReply decodes code page 1251 back to the same text.
TEST(GsmBlock, CyrillicConnectionStringGoesOutInWindows1251AndComesBack) {
    GsmFields f = fields(QStringLiteral("60"), QStringLiteral("10"));
    f.connectionString = QStringLiteral("\"точка\",\"логин\",\"пароль\"");
    const Area area = packed(f);
    EXPECT_EQ(area[21], 0xF2); // т
    EXPECT_EQ(UnpackGsmReply(replyWith(area)), f);
}

TEST(GsmReply, ZeroBytesGiveNoCharacterAndTheTextBehindThemFollows) {
    std::array<std::uint8_t, kGsmReadReplyBytes> reply{};
    reply[0] = 0x02;
    reply[1] = 0x50;
    const char address[15] = {'1', '0', 0, '.', '0', '.', 0, 0, '0', '.', '1', 0, 0, 0, 0};
    for (std::size_t i = 0; i < 15; ++i)
        reply[5 + i] = static_cast<std::uint8_t>(address[i]);
    reply[20] = 0;
    reply[21] = '8';
    reply[22] = '0';
    reply[25] = 0;
    reply[26] = '"';
    reply[27] = 0xE0; // а
    reply[28] = '"';
    reply[74] = 'x'; // the field's last byte still belongs to it
    reply[75] = 250;
    reply[76] = 240;
    reply[77] = 'z'; // behind the data: not read
    const GsmFields f = UnpackGsmReply(reply);
    EXPECT_EQ(f.serverAddress, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(f.serverPort, QStringLiteral("80"));
    EXPECT_EQ(f.connectionString, QStringLiteral("\"а\"x"));
    EXPECT_EQ(f.transferInterval, QStringLiteral("2500"));
    EXPECT_EQ(f.storageInterval, QStringLiteral("1200"));
}

TEST(GsmReply, ControlBytesInTheTextsAreNotTakenIntoTheFields) {
    GsmFields sent = fields(QStringLiteral("40"), QStringLiteral("5"));
    sent.serverAddress = QStringLiteral("10.0.0.1");
    sent.serverPort = QStringLiteral("7755");
    sent.connectionString = QStringLiteral("\"internet\",\"\",\"\"");
    Area area = packed(sent);
    // Line breaks, a tab, DEL and other bytes below 0x20 among the characters of each text.
    area[2] = 0x0D;
    area[3] = 0x0A;
    area[9] = 0x01; // in the address's zero padding
    area[16] = 0x09;
    area[20 + 16] = 0x0D; // right behind the connection string
    area[20 + 17] = 0x0A;
    area[20 + 18] = 'x';
    area[20 + 19] = 0x1F;
    area[20 + 20] = 0x7F; // DEL: read, it could never be written back
    const GsmFields back = UnpackGsmReply(replyWith(area));
    EXPECT_EQ(back.serverAddress, QStringLiteral("10.0.1")); // its 3rd and 4th characters replaced
    EXPECT_EQ(back.serverPort, QStringLiteral("755"));
    EXPECT_EQ(back.connectionString, sent.connectionString + QStringLiteral("x"));
    // A second net over all three texts: no character the shared isControlCharacter test flags may
    // remain.
    for (const QString& text : {back.serverAddress, back.serverPort, back.connectionString}) {
        for (const QChar c : text)
            EXPECT_FALSE(core::isControlCharacter(c)) << text.toStdString();
    }
}

// A reply is accepted only if its first two bytes are exactly 0x02 0x50 and it is long enough. An
// all-zero buffer, standing for no answer, is refused like any wrong header.
TEST(GsmReply, OnlyAReplyStarting0250IsAccepted) {
    std::array<std::uint8_t, kGsmReadReplyBytes> reply{};
    EXPECT_FALSE(isGsmReplyValid(reply)); // no answer
    reply[0] = 0x02;
    reply[1] = 0x51;
    EXPECT_FALSE(isGsmReplyValid(reply));
    reply[0] = 0x03;
    reply[1] = 0x50;
    EXPECT_FALSE(isGsmReplyValid(reply));
    reply[0] = 0x02;
    EXPECT_TRUE(isGsmReplyValid(reply));
    // cut off before the storage interval, byte 76
    EXPECT_FALSE(isGsmReplyValid(std::span(reply).first(kGsmReplyFieldsEnd - 1)));
    // A reply that ends right after the fields is enough; no byte past kGsmReplyFieldsEnd is
    // required.
    EXPECT_TRUE(isGsmReplyValid(std::span(reply).first(kGsmReplyFieldsEnd)));
}
