// The settings file's pure format: the table of lines, the bytes written, the lines read
// back, the check of a whole file and the completion of a save name. No widgets here.
#include "settings/settings_file.h"
#include "settings/settings_io.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::settings;

namespace {

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

QStringList initialValues() {
    QStringList values;
    for (int i = 0; i < kLineCount; ++i)
        values << QString();
    values[2] = QStringLiteral("43");
    values[7] = QStringLiteral("       , ");
    values[8] = QStringLiteral("16.02.2025");
    values[9] = QStringLiteral("+0");
    values[10] = QStringLiteral("00");
    values[11] = QStringLiteral("-1");
    return values;
}

QStringList numbered(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("v%1").arg(i);
    if (count > 2)
        lines[2] = QStringLiteral("43");
    if (count > 11)
        lines[11] = QStringLiteral("-1");
    return lines;
}

} // namespace

// The format knows each line by what it holds and how its value is written, no widget.
TEST(SettingsFormat, EachLineHasItsKindOfValue) {
    static_assert(kLineCount == 51);
    static_assert(Vin == 0 && WorkshopNumber == 17 && Company == 18 && SealsTachograph == 50);
    for (int i = 0; i < kLineCount; ++i) {
        ValueKind kind = ValueKind::Text;
        if (i == 2 || i == 11)
            kind = ValueKind::Index;
        else if (i == 7 || i == 8)
            kind = ValueKind::MaskedText;
        else if (i == 9 || i == 10)
            kind = ValueKind::ItemText;
        EXPECT_EQ(valueKind(static_cast<Line>(i)), kind) << "line " << i;
    }
}

TEST(SettingsFormat, InitialValuesGiveExactBytes) {
    QByteArray expected;
    const QStringList values = initialValues();
    for (const QString& v : values)
        expected += v.toLatin1() + "\r\n";
    const QByteArray bytes = encode(values);
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 51);
    EXPECT_EQ(bytes.count('\n'), 51);
    EXPECT_EQ(bytes.count('\r'), 51);
    EXPECT_TRUE(bytes.startsWith("\r\n\r\n43\r\n")); // lines 0 and 1 empty, line 2 "43"
}

TEST(SettingsFormat, CyrillicIsWrittenAsWindows1251WithoutMark) {
    QStringList values = initialValues();
    values[17] = QStringLiteral("РФ1234");
    values[18] = QStringLiteral("ёЁ№");
    values[19] = QStringLiteral("日"); // not in the code page
    const QByteArray bytes = encode(values);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains(bytesOf({0xD0, 0xD4, '1', '2', '3', '4', '\r', '\n'})));
    EXPECT_TRUE(bytes.contains(bytesOf({'\n', 0xB8, 0xA8, 0xB9, '\r', '\n'})));
    EXPECT_TRUE(bytes.contains(QByteArray("\r\n?\r\n")));
}

TEST(SettingsFormat, EncodeNeedsExactly51Values) {
    EXPECT_THROW(encode(QStringList(50)), std::invalid_argument);
    EXPECT_THROW(encode(QStringList(52)), std::invalid_argument);
}

TEST(SettingsFormat, EncodeThenParseGivesTheValuesBack) {
    QStringList values = initialValues();
    for (int i = 0; i < kLineCount; ++i) {
        if (values[i].isEmpty())
            values[i] = QStringLiteral("Значение %1 ёЁ№ abc").arg(i);
    }
    values[50] = QString(); // an empty last line survives
    const CheckResult result = parse(encode(values));
    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    EXPECT_EQ(*result, values);
}

TEST(SettingsFormat, LineEnds) {
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeLines(c.bytes), c.lines) << c.bytes.toStdString();
}

TEST(SettingsFormat, ByteOrderMarkSelectsTheEncoding) {
    const QString text = QStringLiteral("ООО Тахо\r\nИванов И.И.\r\n");
    const QStringList expected = {QStringLiteral("ООО Тахо"), QStringLiteral("Иванов И.И.")};

    EXPECT_EQ(decodeLines("\xEF\xBB\xBF" + text.toUtf8()), expected);

    QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        le.append(static_cast<char>(u & 0xFF)).append(static_cast<char>(u >> 8));
        be.append(static_cast<char>(u >> 8)).append(static_cast<char>(u & 0xFF));
    }
    EXPECT_EQ(decodeLines(le), expected);
    EXPECT_EQ(decodeLines(be), expected);

    // No mark: Windows-1251, unless the bytes are valid UTF-8 holding a character beyond ASCII.
    EXPECT_EQ(decodeLines(bytesOf({0xCE, 0xCE, 0xCE, ' ', 0xD2, 0xE0, 0xF5, 0xEE})),
              QStringList{QStringLiteral("ООО Тахо")});
    EXPECT_EQ(decodeLines(QStringLiteral("ООО Тахо").toUtf8()), QStringList{QStringLiteral("ООО Тахо")});
    const struct {
        QByteArray bytes;
        FileEncoding encoding;
    } encodings[] = {
        {"", FileEncoding::Cp1251},
        {"ASCII\r\n", FileEncoding::Cp1251},
        {QStringLiteral("Тахо").toUtf8(), FileEncoding::Utf8},
        {"\xEF\xBB\xBF" + QStringLiteral("Тахо").toUtf8(), FileEncoding::Utf8Mark},
        {QByteArray("\xFF\xFE"
                    "a\0",
                    4),
         FileEncoding::Utf16LE},
        {QByteArray("\xFE\xFF\0"
                    "a",
                    4),
         FileEncoding::Utf16BE},
        {bytesOf({0xD2, 0xE0, 0xF5, 0xEE}), FileEncoding::Cp1251},
        {bytesOf({0xC4, 0xB9}), FileEncoding::Utf8},               // "Д№" in Windows-1251 is "Ĺ" in UTF-8
        {bytesOf({0xC0, 0xAF}), FileEncoding::Cp1251},             // overlong: no UTF-8
        {bytesOf({0xED, 0xA0, 0x80}), FileEncoding::Cp1251},       // a surrogate: no UTF-8
        {bytesOf({0xF4, 0x90, 0x80, 0x80}), FileEncoding::Cp1251}, // beyond U+10FFFF: no UTF-8
        {bytesOf({0xD0, 0x90, 0xD0}), FileEncoding::Cp1251},       // cut at the end: no UTF-8
    };
    for (const auto& e : encodings)
        EXPECT_EQ(fileEncoding(e.bytes), e.encoding) << e.bytes.toHex().toStdString();
}

TEST(SettingsFormat, LoneCrAndLoneLfFilesParseLikeCrLf) {
    QStringList values = initialValues();
    values[0] = QStringLiteral("VIN");
    values[50] = QStringLiteral("2");
    const QByteArray crlf = encode(values);
    QByteArray cr = crlf, lf = crlf;
    cr.replace("\r\n", "\r");
    lf.replace("\r\n", "\n");
    for (const QByteArray& bytes : {crlf, cr, lf}) {
        const CheckResult result = parse(bytes);
        ASSERT_TRUE(result.ok()) << result.error().toStdString();
        EXPECT_EQ(*result, values);
    }
}

TEST(SettingsFormat, LinesAfter50AreIgnored) {
    const QStringList lines = numbered(60);
    const CheckResult result = check(lines);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->size(), 51);
    EXPECT_EQ(result->last(), QStringLiteral("v50"));
}

TEST(SettingsFormat, MissingLineIsRefusedNamingIt) {
    {
        const CheckResult result = check(numbered(50));
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.error().contains(QStringLiteral("нет строки 51 (строки считаются с 1)")))
            << result.error().toStdString();
        EXPECT_TRUE(result.error().contains(QStringLiteral("строк в файле: 50, а нужно 51")));
    }
    {
        const CheckResult result = check({});
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.error().contains(QStringLiteral("нет строки 1 ")));
        EXPECT_TRUE(result.error().contains(QStringLiteral("строк в файле: 0")));
    }
    {
        const CheckResult result = check(numbered(30));
        EXPECT_TRUE(result.error().contains(QStringLiteral("нет строки 31 ")));
        EXPECT_TRUE(result.error().contains(QStringLiteral("ни одно поле не изменено")));
    }
}

TEST(SettingsFormat, IndexLinesMustBeWholeNumbers) {
    struct Case {
        int line;
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {2, "43", true},   {2, "+43", true}, {2, "-1", true},    {2, "99", true},   {2, "-7", true},
        {2, "abc", false}, {2, "", false},   {2, " 43", false},  {2, "4.3", false}, {2, "99999999999", false},
        {11, "0", true},   {11, "x", false}, {11, "1,5", false},
    };
    for (const Case& c : cases) {
        QStringList lines = numbered(51);
        lines[c.line] = QString::fromUtf8(c.text);
        const CheckResult result = check(lines);
        EXPECT_EQ(result.ok(), c.ok) << c.line << " '" << c.text << "'";
        if (c.ok)
            continue;
        EXPECT_TRUE(result.error().contains(
            QStringLiteral("в строке %1 (строки считаются с 1) должно быть целое число").arg(c.line + 1)))
            << result.error().toStdString();
        if (*c.text)
            EXPECT_TRUE(result.error().contains(QStringLiteral("«%1»").arg(QString::fromUtf8(c.text))));
        else
            EXPECT_TRUE(result.error().contains(QStringLiteral("пуста")));
    }
}

TEST(SettingsFormat, OtherLinesAreTakenAsTheyAre) {
    QStringList lines = numbered(51);
    lines[9] = QStringLiteral("-11");
    lines[10] = QStringLiteral("05");
    lines[49] = QStringLiteral("много");
    lines[14] = QStringLiteral("порт");
    const CheckResult result = check(lines);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, lines);
}

TEST(SettingsFormat, FirstFaultInLineOrderIsReported) {
    QStringList lines = numbered(20);
    lines[2] = QStringLiteral("abc");
    EXPECT_TRUE(check(lines).error().contains(QStringLiteral("в строке 3 ")));
    lines[2] = QStringLiteral("43");
    lines[11] = QStringLiteral("?");
    EXPECT_TRUE(check(lines).error().contains(QStringLiteral("в строке 12 ")));
    lines[11] = QStringLiteral("1");
    EXPECT_TRUE(check(lines).error().contains(QStringLiteral("нет строки 21 ")));
}

TEST(SettingsFormat, SaveNameCompletion) {
    struct Case {
        const char* chosen;
        const char* saved;
    };
    const Case cases[] = {
        {"job", "job.txt"},
        {"job.txt", "job.txt"},
        {"job.TXT", "job.TXT.txt"},
        {"job.Txt", "job.Txt.txt"},
        {"job.dat", "job.dat.txt"},
        {"job.txt.bak", "job.txt.bak.txt"},
        {"job.", "job..txt"},
        {"a.b/job", "a.b/job.txt"},
        {"a.b/job.txt", "a.b/job.txt"},
        {"/home/user/jobs.2024/КАМАЗ А123", "/home/user/jobs.2024/КАМАЗ А123.txt"},
        {"/home/user/jobs.2024/КАМАЗ.txt", "/home/user/jobs.2024/КАМАЗ.txt"},
        {"/tmp/x.txt/job", "/tmp/x.txt/job.txt"},
        {".txt", ".txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(completeSaveName(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.saved)) << c.chosen;
}

TEST(SettingsFormat, DialogFiltersAndMessages) {
    EXPECT_EQ(saveDialogFilter(), QStringLiteral("Текстовые|*.txt"));
    EXPECT_EQ(openDialogFilter(), QStringLiteral("Текстовые файлы|*.txt"));
    EXPECT_EQ(fileNotFoundMessage(), QStringLiteral("Файл не найден"));
}

// A file is read into exactly the values it holds, or refused naming the line and what is wrong: a byte
// Windows-1251 has no character for, a NUL, bytes that are no UTF-8 or UTF-16 after that mark. Before,
// 0x98 came in as "?", a NUL was dropped (a 14-character VIN from a 15-byte line), and a bad UTF
// sequence was replaced in silence.
TEST(SettingsFormat, BytesThatAreNoCharacterRefuseTheFileNamingTheLine) {
    const auto utf16le = [](const QString& text) {
        QByteArray out("\xFF\xFE", 2);
        for (QChar c : text)
            out.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
        return out;
    };
    const auto job = [](int line, const QByteArray& bytes, const QByteArray& mark = {}) {
        QByteArray out = mark;
        for (int i = 0; i < kLineCount; ++i) {
            out += i == line ? bytes : (i == 2 || i == 11 ? QByteArray("1") : QByteArray("v"));
            out += "\r\n";
        }
        return out;
    };
    // The same job as text, for UTF-16: line 1 starts with a high surrogate that no low one follows.
    QString jobText = QString::fromLatin1(job(-1, {}));
    jobText.replace(3, 1, QChar(0xD800));
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* said; // what the message says after the line
    };
    const Case cases[] = {
        {"0x98 in Windows-1251",
         job(0, "XTA2109\x98"
                "0Y1234567"),
         "в строке 1 (строки считаются с 1) есть байт 0x98, которому в кодировке Windows-1251 не "
         "соответствует "
         "никакой символ."},
        {"a NUL in Windows-1251", job(4, QByteArray("XTA21099\0Y123456", 16)),
         "в строке 5 (строки считаются с 1) есть нулевой байт (код 0x00)"},
        {"a cut UTF-8 sequence", job(18, "ООО Тахо\xD0", "\xEF\xBB\xBF"),
         "в строке 19 (строки считаются с 1) есть байты, которые не читаются как UTF-8"},
        {"an overlong UTF-8 sequence", job(20, "\xC0\xAF", "\xEF\xBB\xBF"),
         "в строке 21 (строки считаются с 1) есть байты, которые не читаются как UTF-8"},
        {"a NUL in UTF-8", job(7, QByteArray("12\0", 3), "\xEF\xBB\xBF"),
         "в строке 8 (строки считаются с 1) есть нулевой байт"},
        {"a lone surrogate in UTF-16", utf16le(jobText),
         "в строке 2 (строки считаются с 1) есть байты, которые не читаются как UTF-16"},
        {"an odd last byte in UTF-16", utf16le(QString::fromLatin1(job(-1, {}).chopped(2))) + "x",
         "файл в кодировке UTF-16 обрывается посреди символа"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckResult result = parse(c.bytes);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().startsWith(
            QStringLiteral("Файл настроек не загружен, ни одно поле не изменено: ")));
        EXPECT_TRUE(result.error().contains(QString::fromUtf8(c.said))) << result.error().toStdString();
    }

    // The same bytes in a line after the 51st are not read, and refuse nothing.
    QByteArray later = job(-1, {});
    later += "\x98\r\n";
    EXPECT_TRUE(parse(later).ok());
    // Every other byte of Windows-1251 is a character and comes in as it is, control characters too.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98 && b != '\r' && b != '\n')
            all.append(static_cast<char>(b));
    const DecodedFile decoded = decodeFile(all);
    EXPECT_FALSE(decoded.fault);
    ASSERT_EQ(decoded.lines.size(), 1);
    EXPECT_EQ(decoded.lines[0].size(), all.size());
    // A mark in the middle of a UTF-8 file is a character of its line, not dropped.
    EXPECT_EQ(decodeLines("\xEF\xBB\xBF"
                          "a\r\n\xEF\xBB\xBF"
                          "b"),
              (QStringList{"a", QStringLiteral("\uFEFFb")}));
}

// A job is read in the encoding it was written in. Without a mark, bytes that are valid UTF-8 holding a
// character beyond ASCII are UTF-8, as a script on Linux writes a job; Windows-1251 reads as it always
// did; a file that is neither is refused naming the line. Before, a UTF-8 job without a mark was read as
// Windows-1251: the VRN "А123ВС77" came in as "Рђ123Р’РЎ77", passed every check and was sent.
TEST(SettingsFormat, EachJobIsReadInTheEncodingItWasWrittenIn) {
    QStringList values = numbered(kLineCount);
    values[1] = QStringLiteral("А123ВС77");                         // the VRN
    values[17] = QStringLiteral("РФ0042");                          // the workshop number
    values[19] = QStringLiteral("г. Москва, ул. Ленина, д. 1 «Б»"); // the address
    const auto joined = [](const QStringList& lines) { return lines.join(QStringLiteral("\r\n")) + "\r\n"; };
    const QByteArray utf8 = joined(values).toUtf8();
    QStringList oneLetter = numbered(kLineCount);
    oneLetter[34] = QStringLiteral("Иванов");
    QStringList beyond = numbered(kLineCount);
    beyond[34] = QStringLiteral("Müller 🚚"); // no Windows-1251 character: read, refused later by the checks
    QStringList ascii = numbered(kLineCount);
    ascii[1] = QStringLiteral("A123BC77");
    // Windows-1251 text whose symbols are UTF-8 continuation bytes: "Д№" (C4 B9) alone would be valid UTF-8.
    QStringList symbols = numbered(kLineCount);
    symbols[18] = QStringLiteral("ООО «Тахо» № 5, ёЁ, Д№");
    QByteArray cp1251Then98 = encode(values);
    cp1251Then98.insert(cp1251Then98.indexOf("\r\n", cp1251Then98.indexOf("\xD0\xD4")), "\x98");
    QByteArray utf8With98 = utf8;
    utf8With98.insert(utf8With98.indexOf("\r\n", utf8With98.indexOf("\xD0\xA0\xD0\xA4")), "\x98");
    QByteArray utf16NoMark;
    for (const QChar c : joined(values))
        utf16NoMark.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));

    const struct {
        const char* what;
        QByteArray bytes;
        QStringList values;  // what is read, or
        const char* refusal; // what the refusal says
    } cases[] = {
        {"UTF-8 without a mark", utf8, values, nullptr},
        {"UTF-8 without a mark, one Cyrillic word", joined(oneLetter).toUtf8(), oneLetter, nullptr},
        {"UTF-8 without a mark, characters Windows-1251 lacks", joined(beyond).toUtf8(), beyond, nullptr},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8, values, nullptr},
        {"Windows-1251", encode(values), values, nullptr},
        {"Windows-1251 with symbols", encode(symbols), symbols, nullptr},
        {"ASCII alone", encode(ascii), ascii, nullptr},
        {"neither: Windows-1251 with a byte it lacks",
         cp1251Then98,
         {},
         "в строке 18 (строки считаются с 1) есть байт 0x98"},
        {"neither: UTF-8 with a byte that cuts it",
         utf8With98,
         {},
         "в строке 18 (строки считаются с 1) есть байт 0x98"},
        {"neither: UTF-16 without a mark",
         utf16NoMark,
         {},
         "в строке 1 (строки считаются с 1) есть нулевой байт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckResult result = parse(c.bytes);
        if (c.refusal) {
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error().contains(QString::fromUtf8(c.refusal)))
                << result.error().toStdString();
        } else {
            ASSERT_TRUE(result.ok()) << result.error().toStdString();
            EXPECT_EQ(*result, c.values);
        }
    }
}

// Rewriting some lines keeps the file's own encoding, the one it is read in: a UTF-8 job without a mark
// stays UTF-8 (before, a new value went in as Windows-1251 bytes among UTF-8 ones), and every other
// encoding stays as it was. The result reads back with the new values and every other line unchanged.
TEST(SettingsFormat, RewritingLinesKeepsTheFilesEncoding) {
    QStringList values = numbered(kLineCount);
    values[1] = QStringLiteral("А123ВС77");
    values[19] = QStringLiteral("г. Москва");
    const QString connection = QStringLiteral("\"internet\",\"гость\",\"пароль\"");
    QStringList expected = values;
    expected[12] = connection;
    expected[13] = QStringLiteral("10.0.0.1");
    const QByteArray utf8 = (values.join(QStringLiteral("\r\n")) + "\r\n").toUtf8();
    QByteArray utf16le("\xFF\xFE", 2);
    for (const QChar c : values.join(QStringLiteral("\n")) + u'\n')
        utf16le.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    const struct {
        const char* what;
        QByteArray bytes;
        QByteArray rewritten; // the whole file after the rewrite
    } cases[] = {
        {"UTF-8 without a mark", utf8, (expected.join(QStringLiteral("\r\n")) + "\r\n").toUtf8()},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8,
         "\xEF\xBB\xBF" + (expected.join(QStringLiteral("\r\n")) + "\r\n").toUtf8()},
        {"Windows-1251", encode(values), encode(expected)},
        {"UTF-16 LE", utf16le, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rewritten = replaceLines(c.bytes, {{12, connection}, {13, QStringLiteral("10.0.0.1")}});
        ASSERT_TRUE(rewritten.ok()) << rewritten.error().toStdString();
        if (!c.rewritten.isEmpty()) {
            EXPECT_EQ(*rewritten, c.rewritten);
        }
        const CheckResult read = parse(*rewritten);
        ASSERT_TRUE(read.ok()) << read.error().toStdString();
        EXPECT_EQ(*read, expected);
    }
}
