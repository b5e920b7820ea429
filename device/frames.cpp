#include "frames.h"

#include "core/textcodec.h"

#include <algorithm>

namespace kalibr::device {
namespace {

// Header, payload and checksum at the start of out; returns the frame's length.
std::size_t writeFrame(std::span<std::uint8_t> out, std::uint8_t command,
                       std::span<const std::uint8_t> payload) {
    out[0] = FrameStart;
    out[1] = FrameMarker;
    out[2] = static_cast<std::uint8_t>(payload.size());
    out[3] = command;
    out[4] = 0x00;
    std::copy(payload.begin(), payload.end(), out.begin() + FrameHeaderSize);
    const std::size_t checksumAt = FrameHeaderSize + payload.size();
    out[checksumAt] = FrameChecksum(out.first(checksumAt));
    return checksumAt + 1;
}

QString textAt(const TIdentityArea& reply, std::size_t offset, std::size_t size) {
    return core::fromCp1251(reply.data() + offset, size);
}

} // namespace

std::uint8_t FrameChecksum(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return static_cast<std::uint8_t>(~sum);
}

void BuildRequestFrame(TFrameBuffer& frame, const TBlockArea& block, RequestKind kind) {
    frame.fill(0);
    const RequestSpec& request = Request(kind);
    writeFrame(frame, request.command, std::span(block).first(request.payloadBytes));
}

bool IsDeviceReply(std::span<const std::uint8_t> reply) {
    return reply.size() >= 2 && reply[0] == FrameStart && reply[1] == FrameMarker;
}

bool IsIdentityReplyValid(std::span<const std::uint8_t> reply) {
    return IsDeviceReply(reply) && reply.size() >= IdentityReplyBytes;
}

WriteResult JudgeWriteReply(std::span<const std::uint8_t> reply) {
    const bool accepted = reply.size() > WriteReplyStatusOffset && reply[0] == FrameStart &&
                          reply[WriteReplyStatusOffset] == 0x00;
    return accepted ? WriteResult::Accepted : WriteResult::Failed;
}

QString WriteResultMessage(WriteResult result) {
    return result == WriteResult::Accepted ? WriteAcceptedText() : ExchangeFailedText();
}

TDeviceIdentity DecodeDeviceIdentity(const TIdentityArea& reply) {
    return {
        textAt(reply, IdentityNumberOffset, IdentityNumberSize),
        textAt(reply, IdentityFbuOffset, IdentityFbuSize),
        textAt(reply, SkziNumberTailOffset, SkziNumberPartSize),
        textAt(reply, SkziNumberHeadOffset, SkziNumberPartSize),
    };
}

QString TachographNumberText(const TDeviceIdentity& identity) {
    return identity.tachographNumber + QStringLiteral("  В формате ФБУ: ") + identity.fbuText;
}

QString SkziNumberText(const TDeviceIdentity& identity) {
    return identity.skziNumberHead + QLatin1Char('-') + identity.skziNumberTail;
}

std::optional<QString> SkziListNumber(const QString& skziNumberText) {
    std::optional<QString> number;
    for (const auto& p : SkziPatterns)
        if (skziNumberText.contains(p.pattern))
            number = p.listNumber.toString();
    return number;
}

QString PortOpenErrorText() {
    return QStringLiteral("Ошибка открытия порта");
}
QString DeviceFoundText() {
    return QStringLiteral("Устройство обнаружено");
}
QString DeviceNotFoundText() {
    return QStringLiteral("Устройство не найдено");
}
QString WriteAcceptedText() {
    return QStringLiteral("Данные успешно записаны");
}
QString ExchangeFailedText() {
    return QStringLiteral("Произошла ошибка, повторите попытку.");
}
QString IdentityUnreadText() {
    return QStringLiteral("Тахограф найден, но прочитать его данные не удалось. Повторите поиск.");
}

} // namespace kalibr::device
