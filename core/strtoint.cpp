/*
 * Parses decimal text strictly into an int, sign optional and nothing but digits after it.
 * StrToInt uses that parse and throws ConversionError with a message quoting the text, shortened
 * by quotedInMessage.
 */
#include "strtoint.h"

#include "errors.h"

#include <limits>

namespace kalibr::core {

std::optional<int> tryStrToInt(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text and a sign alone both fail.
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    // The negative limit is 2147483648, so "-2147483648" parses while "+2147483648" does not.
    const long long limit =
        negative ? -static_cast<long long>(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked after every digit, so value never exceeds the limit times ten plus nine and the
        // long long cannot overflow, however many leading zeros come first.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

QString quotedInMessage(const QString& text) {
    if (text.size() <= kQuotedTextLimit)
        return text;
    // A 41-character text becomes its first 40 characters and "…".
    return text.left(kQuotedTextLimit) + QStringLiteral("…");
}

QString conversionErrorMessage(const QString& text) {
    return QStringLiteral("«%1» не является целым числом").arg(quotedInMessage(text));
}

int StrToInt(const QString& text) {
    if (const auto value = tryStrToInt(text))
        return *value;
    throw ConversionError(conversionErrorMessage(text));
}

} // namespace kalibr::core
