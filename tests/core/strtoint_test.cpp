// The program's number conversion: what it accepts, and how its message quotes what it refuses.
#include "core/errors.h"
#include "core/strtoint.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace kalibr;

// Each text goes through tryStrToInt, which gives a value or nothing. The cases cover both bounds
// of int, one past the top, signs, surrounding spaces, a fraction and a hex prefix; only plain
// signed decimals within range come back as numbers.
TEST(StrToInt, AcceptsSignedDecimalWithinTheRangeOnly) {
    struct Case {
        const char* text;
        // An empty optional means the text must be refused.
        std::optional<int> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"-17", -17},
        {"+8000", 8000},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"٣", std::nullopt}, // a digit of another script is not one of ours
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::tryStrToInt(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(StrToInt, MessageQuotesAShortTextWholeAndAnOverlongOneShortened) {
    try {
        core::StrToInt(QStringLiteral("восемь"));
        // Reached only if StrToInt returned instead of throwing ConversionError.
        FAIL();
    } catch (const core::ConversionError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("«восемь» не является целым числом"));
    }
    // 40 sevens and then 32727 letters make 32767 characters; the expected message quotes only the
    // first 40, followed by an ellipsis.
    const QString pasted = QString(40, u'7') + QString(32727, u'x');
    try {
        core::StrToInt(pasted);
        FAIL();
    } catch (const core::ConversionError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("«%1…» не является целым числом").arg(QString(40, u'7')));
    }
    // A text of exactly 40 characters comes back unchanged, while the longer one above keeps just
    // 40 and gains an ellipsis.
    EXPECT_EQ(core::quotedInMessage(QString(40, u'a')), QString(40, u'a'));
}
