#include "gsm_block.h"

#include "core/strtoint.h"
#include "core/textcodec.h"

#include <algorithm>
#include <stdexcept>

namespace kalibr::device {

namespace {

const QString kAttention = QStringLiteral("Внимание"); // without the exclamation mark

// Zeroes over the field's width, then the text in Windows-1251, cut at the width.
void putText(std::span<std::uint8_t> area, std::size_t offset, std::size_t width, const QString& text) {
    std::fill_n(area.begin() + static_cast<std::ptrdiff_t>(offset), width, std::uint8_t{0x00});
    const QByteArray bytes = core::toCp1251(text);
    const std::size_t count = std::min(width, static_cast<std::size_t>(bytes.size()));
    for (std::size_t i = 0; i < count; ++i)
        area[offset + i] = static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(i)]);
}

std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
}

} // namespace

std::vector<CheckFailure> ValidateGsmIntervals(const GsmFields& fields, const CheckFailureSink& onFailure) {
    std::vector<CheckFailure> failures;
    auto check = [&](const QString& text, int low, int high, const QString& message) {
        const int value = core::StrToInt(text);
        if (value < low || value > high) {
            failures.push_back({message, kAttention});
            if (onFailure)
                onFailure(failures.back());
        }
    };
    check(fields.transferInterval, 10, 2500,
          QStringLiteral("Некорректно введен интервал передачи данных!\n"
                         " Значение должно быть в пределах от 10 до 2500 секунд."));
    check(fields.storageInterval, 5, 1200,
          QStringLiteral("Некорректно введен интервал сохранения данных!\n"
                         " Значение должно быть в пределах от 5 до 1200 секунд."));
    return failures;
}

void PackGsmBlock(const GsmFields& fields, std::span<std::uint8_t> blockArea) {
    namespace o = gsm_offset;
    if (blockArea.size() < kGsmBlockPrefill)
        throw std::length_error("GSM block area shorter than 170 bytes");
    std::fill_n(blockArea.begin(), kGsmBlockPrefill, std::uint8_t{0xFF});
    putText(blockArea, o::ServerAddress, o::ServerAddressSize, fields.serverAddress);
    putText(blockArea, o::ServerPort, o::ServerPortSize, fields.serverPort);
    putText(blockArea, o::ConnectionString, o::ConnectionStringSize, fields.connectionString);
    blockArea[o::TransferInterval] = lowByte(core::StrToInt(fields.transferInterval) / 10);
    blockArea[o::StorageInterval] = lowByte(core::StrToInt(fields.storageInterval) / 5);
}

bool IsGsmReplyValid(std::span<const std::uint8_t> reply) {
    return reply.size() >= kGsmReplyFieldsEnd && reply[0] == 0x02 && reply[1] == 0x50;
}

GsmFields UnpackGsmReply(std::span<const std::uint8_t> reply) {
    namespace o = gsm_offset;
    if (reply.size() < o::ReplyData + o::StorageInterval + 1)
        throw std::length_error("GSM read reply shorter than 77 bytes");
    auto text = [&](std::size_t offset, std::size_t width) {
        return core::fromCp1251(reply.data() + o::ReplyData + offset, width);
    };
    GsmFields fields;
    fields.serverAddress = text(o::ServerAddress, o::ServerAddressSize);
    fields.serverPort = text(o::ServerPort, o::ServerPortSize);
    fields.connectionString = text(o::ConnectionString, o::ConnectionStringSize);
    fields.transferInterval = QString::number(reply[o::ReplyData + o::TransferInterval] * 10);
    fields.storageInterval = QString::number(reply[o::ReplyData + o::StorageInterval] * 5);
    return fields;
}

} // namespace kalibr::device
