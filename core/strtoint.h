#pragma once
// Decimal text to a 32-bit integer, as the inputs are converted where they are used.

#include <QString>
#include <optional>

namespace kalibr::core {

// An optional sign followed by decimal digits, nothing else, within the 32-bit signed range.
std::optional<int> tryStrToInt(const QString& text);

// As tryStrToInt, but a text that is not a whole number throws ConversionError naming the text.
int StrToInt(const QString& text);

QString conversionErrorMessage(const QString& text);

// A text as messages quote it: whole up to kQuotedTextLimit characters, else its start and "…", so
// that a pasted page or a file's overlong line cannot grow a message box past the screen.
inline constexpr qsizetype kQuotedTextLimit = 40;
QString quotedInMessage(const QString& text);

} // namespace kalibr::core
