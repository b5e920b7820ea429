/*
 * Finds control characters in job texts and builds the messages that refuse them, and turns a
 * vehicle's number into a file name. firstControlCharacterMessage walks the named texts in order
 * and stops at the first that holds such a character.
 */
#include "fieldtext.h"

#include <algorithm>

namespace kalibr::core {

bool isControlCharacter(QChar c) {
    const char16_t u = c.unicode();
    // Everything below a space, plus U+007F to U+009F.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

std::optional<QChar> firstControlCharacter(const QString& text) {
    const auto found = std::find_if(text.begin(), text.end(), isControlCharacter);
    if (found == text.end())
        return std::nullopt;
    return *found;
}

QString controlCharacterCode(QChar c) {
    // Uppercase hex padded to two digits: TAB gives "код 0x09", DEL "код 0x7F".
    return QStringLiteral("код 0x%1").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0'));
}

QString controlCharacterMessage(const QString& fieldName, QChar c) {
    return QStringLiteral("В поле «%1» есть управляющий символ (%2): его нельзя записать ни в тахограф, ни в "
                          "журнал, ни в сохранённое задание. Уберите его из поля.")
        .arg(fieldName, controlCharacterCode(c));
}

QString firstControlCharacterMessage(std::initializer_list<NamedText> texts) {
    for (const NamedText& named : texts) {
        if (const auto c = firstControlCharacter(*named.text))
            return controlCharacterMessage(named.fieldName, *c);
    }
    return {};
}

QString vehicleFileName(const QString& number) {
    QString name = number;
    bool leading = true;
    for (QChar& c : name) {
        // leading stays true only while every character so far is a dot: "..a" gives "__a", while
        // "a.b" keeps its dot.
        leading = leading && c == u'.';
        if (leading || isControlCharacter(c) || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    // A surrogate pair is never cut in two.
    qsizetype length = std::min<qsizetype>(name.size(), 64);
    // With 70 characters and a high surrogate at index 63, the cut falls at 63 so the pair's
    // halves are never parted.
    if (length > 0 && length < name.size() && name[length - 1].isHighSurrogate())
        --length;
    name.truncate(length);
    return name;
}

} // namespace kalibr::core
