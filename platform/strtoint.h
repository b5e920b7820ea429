#pragma once
// Decimal text to a 32-bit integer, as the inputs are converted where they are used.

#include <QString>
#include <optional>

namespace kalibr {

// An optional sign followed by decimal digits, nothing else, within the 32-bit signed range.
std::optional<int> tryStrToInt(const QString& text);

// As tryStrToInt, but a text that is not a whole number throws ConversionError naming the text.
int StrToInt(const QString& text);

QString conversionErrorMessage(const QString& text);

} // namespace kalibr
