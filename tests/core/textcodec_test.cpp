// Windows-1251 both ways: every byte's character goes back to that byte, a character the code page
// lacks becomes '?', and a 0x00 byte gives no character.
#include "core/textcodec.h"

#include <gtest/gtest.h>

using namespace kalibr;

TEST(Cp1251, EveryDefinedByteComesBackAndOthersBecomeQuestionMarks) {
    for (int b = 1; b < 256; ++b) {
        const QByteArray byte(1, static_cast<char>(b));
        const QString character = core::fromCp1251(byte);
        ASSERT_EQ(character.size(), 1) << b;
        if (b == 0x98) { // the one byte the code page leaves undefined
            EXPECT_EQ(character, QStringLiteral("?"));
            continue;
        }
        EXPECT_EQ(core::toCp1251(character), byte) << "byte " << b;
    }
    EXPECT_EQ(core::toCp1251(QStringLiteral("Ёё№€ Тест")), QByteArray("\xA8\xB8\xB9\x88 \xD2\xE5\xF1\xF2"));
    EXPECT_EQ(core::toCp1251(QStringLiteral("ĀЀ中😀")), QByteArray("?????")) << "a surrogate pair is two";
    EXPECT_EQ(core::fromCp1251(QByteArray("A\0B", 3)), QStringLiteral("AB"));
}

TEST(Cp1251, FirstCharacterOutsideTheCodePageIsFoundWhole) {
    struct Row {
        QString text;
        QString first;
    };
    const Row rows[] = {
        {QStringLiteral("XTA210990Y1234567"), {}},
        {QStringLiteral("А123ВС77 ёЁ№ «»"), {}},
        {QStringLiteral("?"), {}}, // the question mark is the code page's own
        {QStringLiteral("AӘBß"), QStringLiteral("Ә")},
        {QStringLiteral("Ş"), QStringLiteral("Ş")},
        {QStringLiteral("ab🚚ß"), QStringLiteral("🚚")},                 // a surrogate pair, whole
        {QStringLiteral("x") + QChar(0xD83D), QString(QChar(0xD83D))}, // a lone surrogate
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        EXPECT_EQ(core::firstCharacterOutsideCp1251(r.text), r.first);
        // Exactly the texts without such a character come back from the code page unchanged.
        EXPECT_EQ(core::fromCp1251(core::toCp1251(r.text)) == r.text, r.first.isEmpty());
    }
}
