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
