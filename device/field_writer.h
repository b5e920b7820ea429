#pragma once
// Writing the fields of a block that is sent to the tachograph: texts in Windows-1251 padded to
// their width, numbers by their low bytes. The calibration block and the GSM block share it.

#include "core/textcodec.h"

#include "core/captions.h"
#include "device/check_failure.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace kalibr::device {

// The padding byte over the field's width, then the text in Windows-1251, cut at the width.
inline void putText(std::span<std::uint8_t> area, std::size_t offset, std::size_t width, const QString& text,
                    std::uint8_t padding) {
    std::fill_n(area.begin() + static_cast<std::ptrdiff_t>(offset), width, padding);
    const QByteArray bytes = core::toCp1251(text);
    const std::size_t count = std::min(width, static_cast<std::size_t>(bytes.size()));
    for (std::size_t i = 0; i < count; ++i)
        area[offset + i] = static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(i)]);
}

// A text field of a block: the name the window shows for it, its text and its width in bytes.
struct FieldText {
    QString fieldName;
    const QString* text;
    std::size_t width;
};

// The box for a text longer than its field: it names the field, the text's length and the width.
inline QString overlongTextMessage(const QString& fieldName, qsizetype length, std::size_t width) {
    return QStringLiteral(
               "Слишком длинный текст в поле «%1»: длина %2, а тахограф хранит в этом поле не "
               "больше %3 символов!\n Сократите его: тахограф получил бы только первые %3 символов.")
        .arg(fieldName)
        .arg(length)
        .arg(width);
}

// One failure for every text longer than its field, in the order given. putText would cut such a
// text at the width, and the tachograph would hold a value nobody typed.
inline void checkTextWidths(CheckFailures& failures, std::initializer_list<FieldText> fields) {
    for (const FieldText& field : fields) {
        // One byte a character in Windows-1251, the field's code page.
        const qsizetype length = core::toCp1251(*field.text).size();
        if (static_cast<std::size_t>(length) > field.width)
            failures.push_back(
                {overlongTextMessage(field.fieldName, length, field.width), core::attentionCaption()});
    }
}

inline std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
}

} // namespace kalibr::device
