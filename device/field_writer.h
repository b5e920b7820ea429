#pragma once
// Writing the fields of a block that is sent to the tachograph: texts in Windows-1251 padded to
// their width, numbers by their low bytes. The calibration block and the GSM block share it.

#include "core/textcodec.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

inline std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
}

} // namespace kalibr::device
