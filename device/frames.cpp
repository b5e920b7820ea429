/*
 * Builds the request frames of the tachograph's serial protocol and judges its replies, each as a
 * function of its arguments alone. BuildRequestFrame looks up the kind's command and payload size
 * in the request table, copies that many bytes of the block area behind the 5-byte header and
 * closes the frame with frameChecksum. A reply is judged by its 02 50 start, by whether it repeats
 * the frame just sent, or by the write status byte. The identity reply's four fixed areas are
 * decoded from Windows-1251 into TDeviceIdentity.
 */
#include "frames.h"

#include "core/textcodec.h"

#include <algorithm>

namespace kalibr::device {
namespace {

// Header, payload and checksum at the start of out; returns the frame's length.
std::size_t writeFrame(std::span<std::uint8_t> out, std::uint8_t command,
                       std::span<const std::uint8_t> payload) {
    out[0] = kFrameStart;
    out[1] = kFrameMarker;
    // The payload size cast to one byte: the calibration block's 217 bytes give 0xD9 and the GSM
    // block's 104 give 0x68, as in the diagrams.
    out[2] = static_cast<std::uint8_t>(payload.size());
    out[3] = command;
    out[4] = 0x00;
    std::copy(payload.begin(), payload.end(), out.begin() + kFrameHeaderSize);
    const std::size_t checksumAt = kFrameHeaderSize + payload.size();
    // The sum covers bytes 0 to checksumAt - 1. For the probe, 02+50+00+D1+00 = 0x123, whose low
    // byte 0x23 inverts to 0xDC.
    out[checksumAt] = frameChecksum(out.first(checksumAt));
    return checksumAt + 1;
}

QString textAt(const TIdentityArea& reply, std::size_t offset, std::size_t size) {
    // The offsets and sizes used here reach at most byte 60 (45 + 16), the last byte of the
    // 61-byte area.
    return core::fromCp1251(reply.data() + offset, size);
}

} // namespace

std::uint8_t frameChecksum(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return static_cast<std::uint8_t>(~sum);
}

void BuildRequestFrame(TFrameBuffer& frame, const TBlockArea& block, RequestKind kind) {
    // Zeroing first leaves the 0x00 behind the probe and identity frames, whose written length is
    // one byte more than the frame.
    frame.fill(0);
    const RequestSpec& request = requestSpec(kind);
    writeFrame(frame, request.command, std::span(block).first(request.payloadBytes));
}

bool isDeviceReply(std::span<const std::uint8_t> reply) {
    return reply.size() >= 2 && reply[0] == kFrameStart && reply[1] == kFrameMarker;
}

bool isEchoOfRequest(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> sent,
                     RequestKind kind) {
    const std::size_t frame = requestFrameSize(kind);
    // Only header through checksum is compared, so padding that follows does not matter; a reply
    // shorter than the frame is never an echo.
    return reply.size() >= frame && sent.size() >= frame &&
           std::equal(sent.begin(), sent.begin() + frame, reply.begin());
}

bool isProbeAnswered(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> sent) {
    return isDeviceReply(reply) && !isEchoOfRequest(reply, sent, RequestKind::Probe);
}

bool isIdentityReplyValid(std::span<const std::uint8_t> reply) {
    return isDeviceReply(reply) && reply.size() >= kIdentityReplyBytes;
}

WriteResult judgeWriteReply(std::span<const std::uint8_t> reply) {
    // The size test keeps the read of byte 5 inside the reply; byte 1 is not looked at.
    const bool accepted = reply.size() > kWriteReplyStatusOffset && reply[0] == kFrameStart &&
                          reply[kWriteReplyStatusOffset] == 0x00;
    return accepted ? WriteResult::Accepted : WriteResult::Failed;
}

QString writeResultMessage(WriteResult result) {
    return result == WriteResult::Accepted ? writeAcceptedText() : exchangeFailedText();
}

TDeviceIdentity decodeDeviceIdentity(const TIdentityArea& reply) {
    return {
        textAt(reply, kIdentityNumberOffset, kIdentityNumberSize),
        textAt(reply, kIdentityFbuOffset, kIdentityFbuSize),
        textAt(reply, kSkziNumberTailOffset, kSkziNumberPartSize),
        textAt(reply, kSkziNumberHeadOffset, kSkziNumberPartSize),
    };
}

QString tachographNumberText(const TDeviceIdentity& identity) {
    return identity.tachographNumber + QStringLiteral("  В формате ФБУ: ") + identity.fbuText;
}

QString skziNumberText(const TDeviceIdentity& identity) {
    // Head first: the label shows bytes 45 to 60, a dash, then bytes 29 to 44.
    return identity.skziNumberHead + QLatin1Char('-') + identity.skziNumberTail;
}

std::optional<QString> SkziListNumber(const QString& labelText) {
    std::optional<QString> number;
    for (const auto& p : kSkziPatterns)
        if (labelText.contains(p.pattern))
            number = p.listNumber.toString();
    return number;
}

QString portOpenErrorText() {
    return QStringLiteral("Ошибка открытия порта");
}
QString deviceFoundText() {
    return QStringLiteral("Устройство обнаружено");
}
QString deviceNotFoundText() {
    return QStringLiteral("Устройство не найдено");
}
QString writeAcceptedText() {
    return QStringLiteral("Данные успешно записаны");
}
QString exchangeFailedText() {
    return QStringLiteral("Произошла ошибка, повторите попытку.");
}
QString identityUnreadText() {
    return QStringLiteral("Тахограф найден, но прочитать его данные не удалось. Повторите поиск.");
}

} // namespace kalibr::device
