#pragma once
// The tachograph's serial protocol: request frames, the table of requests with their byte counts and
// waits, the reply checks and the identity reply. Everything here is a pure function of its arguments;
// the session that carries these bytes over a port is in session.h.
//
// clang-format off
// Every frame, request or reply, has the same shape:
//
//   +-------+--------+--------+---------+----------+-------------------+----------+
//   | 0x02  |  0x50  | Length | Command |   0x00   |  Payload          | Checksum |
//   | Start | Marker |        |         | Reserved |  (Length bytes)   |          |
//   +-------+--------+--------+---------+----------+-------------------+----------+
//     0       1        2        3         4          5 .. 4+Length       5+Length
//
// Checksum: bitwise NOT of the 8-bit sum of all bytes before it, so the 8-bit sum of a whole request
// is 0xFF. The PC never checks the checksum of a reply: it looks at bytes 0 and 1, and from 5 on.
// clang-format on

#include "device/protocol.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kalibr::device {

using namespace std::chrono_literals;

// ---- the five exchanges: bytes written, wait before reading, bytes read ----

// clang-format off

/*
 * Probe: is a tachograph on this port?
 *
 *   request (7 bytes written: the frame and one 0x00)     reply (9 bytes read)
 *   +----+----+----+----+----+----+----+                  +----+----+-- - - --+
 *   | 02 | 50 | 00 | D1 | 00 | DC | 00 |                  | 02 | 50 |  ...    |
 *   +----+----+----+----+----+----+----+                  +----+----+-- - - --+
 *   Found when the reply starts 02 50.
 */
inline constexpr std::size_t kProbeRequestBytes = 7;
inline constexpr std::size_t kProbeReplyBytes = 9;
inline constexpr std::chrono::milliseconds kProbeWait = 400ms;

/*
 * Identity: the tachograph's number and the number of its crypto (SKZI) block.
 *
 *   request (7 bytes written)             reply (61 bytes read), decoded into TDeviceIdentity
 *   +----+----+----+----+----+----+----+  +--------+------------------+----------------+----------------+
 *   | 02 | 50 | 00 | BA | 00 | F3 | 00 |  | header | tachographNumber | skziNumberTail | skziNumberHead |
 *   +----+----+----+----+----+----+----+  |        | fbuText          |                |                |
 *                                         |  0..4  | 5..12: number    |   29..44       |   45..60       |
 *                                         |        | 13..28: FBU text |                |                |
 *                                         +--------+------------------+----------------+----------------+
 *   Texts are Windows-1251, one character a byte; a 0x00 byte gives no character.
 *   Read when the reply starts 02 50 and all 61 bytes arrived; anything less is no identity.
 */
inline constexpr std::size_t kIdentityRequestBytes = 7;
inline constexpr std::size_t kIdentityReplyBytes = 61;
inline constexpr std::chrono::milliseconds kIdentityWait = 400ms;

/*
 * Calibration write, RequestKind::CalibrationWrite: TCalibrationBlock from the block area.
 *
 *   request (223 bytes written)                                         reply (7 bytes read)
 *   +----+----+----+----+----+---------------------------+----------+   +----+----+---+---+---+--------+---+
 *   | 02 | 50 | D9 | 38 | 00 | 217 block bytes (5..221)  | checksum |   | 02 | 50 | . | . | . | status | . |
 *   +----+----+----+----+----+---------------------------+----------+   +----+----+---+---+---+--------+---+
 *                                                          222          accepted when byte 0 is 02 and byte 5
 *                                                                       (status) is 00: ReportWriteResult
 */
inline constexpr std::size_t kCalibrationWriteRequestBytes = 223;
inline constexpr std::chrono::milliseconds kCalibrationWriteWait = 200ms;

/*
 * GSM read, RequestKind::GsmRead.
 *
 *   request (6 bytes written: no trailing 0x00)           reply (120 bytes read)
 *   +----+----+----+----+----+----+                       +----+----+---------+-------------------------+
 *   | 02 | 50 | 00 | B9 | 00 | F4 |                       | 02 | 50 |  2..4   | TGsmBlock fields from 5 |
 *   +----+----+----+----+----+----+                       +----+----+---------+-------------------------+
 *   Failure unless the reply starts 02 50.
 */
inline constexpr std::size_t kGsmReadRequestBytes = 6;
inline constexpr std::chrono::milliseconds kGsmReadWait = 200ms;

/*
 * GSM write, RequestKind::GsmWrite: TGsmBlock from the block area.
 *
 *   request (110 bytes written)                                        reply (7 bytes read), as the
 *   +----+----+----+----+----+---------------------------+----------+  calibration write's; the PC waits
 *   | 02 | 50 | 68 | 39 | 00 | 104 block bytes (5..108)  | checksum |  kGsmWriteSettleWait more after
 *   +----+----+----+----+----+---------------------------+----------+  reading it
 *                                                          109
 */
inline constexpr std::size_t kGsmWriteRequestBytes = 110;
inline constexpr std::chrono::milliseconds kGsmWriteWait = 200ms;
inline constexpr std::chrono::milliseconds kGsmWriteSettleWait = 200ms;

inline constexpr std::size_t kWriteReplyBytes = 7;
inline constexpr std::size_t kWriteReplyStatusOffset = 5;
// clang-format on

// The five requests. Every exchange is one row: the command, the bytes of the frame written, the wait
// before the reply is read and the bytes read; the caller names only the kind.
enum class RequestKind { Probe, Identity, CalibrationWrite, GsmRead, GsmWrite };

struct RequestSpec {
    RequestKind kind;
    std::string_view name; // as the log shows it
    Command command;
    std::size_t payloadBytes;
    std::size_t bytesWritten;
    std::chrono::milliseconds wait;
    std::size_t bytesRead;
};

inline constexpr std::array<RequestSpec, 5> kRequestTable{{
    {RequestKind::Probe, "probe", ProbeCommand, 0, kProbeRequestBytes, kProbeWait, kProbeReplyBytes},
    {RequestKind::Identity, "identity", IdentityCommand, 0, kIdentityRequestBytes, kIdentityWait,
     kIdentityReplyBytes},
    {RequestKind::CalibrationWrite, "write", CalibrationWriteCommand, kCalibrationBlockSize,
     kCalibrationWriteRequestBytes, kCalibrationWriteWait, kWriteReplyBytes},
    {RequestKind::GsmRead, "GSM_read", GsmReadCommand, 0, kGsmReadRequestBytes, kGsmReadWait,
     kGsmReadReplyBytes},
    {RequestKind::GsmWrite, "GSM_write", GsmWriteCommand, kGsmBlockSize, kGsmWriteRequestBytes, kGsmWriteWait,
     kWriteReplyBytes},
}};

constexpr const RequestSpec& requestSpec(RequestKind kind) {
    return kRequestTable[static_cast<std::size_t>(kind)];
}
static_assert([] {
    for (std::size_t i = 0; i < kRequestTable.size(); ++i)
        if (static_cast<std::size_t>(kRequestTable[i].kind) != i)
            return false;
    return true;
}());

// ---- building requests ----

// Bitwise NOT of the 8-bit sum of the bytes.
std::uint8_t frameChecksum(std::span<const std::uint8_t> bytes);

// Zeroes the frame, then builds the request of that kind in it, the payload (of the two writes) taken
// from the block area. The bytes of the frame to write are requestSpec(kind).bytesWritten: the probe and
// identity requests go out as their 6 bytes and the zero behind them.
void BuildRequestFrame(TFrameBuffer& frame, const TBlockArea& block, RequestKind kind);

// ---- judging replies ----

// A reply from a tachograph starts 02 50. Finds the device when probing; passes the GSM read.
bool isDeviceReply(std::span<const std::uint8_t> reply);

// The bytes of the request's frame, header to checksum, without the padding written behind it.
constexpr std::size_t requestFrameSize(RequestKind kind) {
    return kFrameHeaderSize + requestSpec(kind).payloadBytes + 1;
}

// A port that returns what it was sent (a loopback plug, a modem in command mode, a USB adapter with
// its lines crossed) answers 02 50 as well, since every request starts so. A reply that starts with
// the whole frame of the request, as sent, is that request coming back: no tachograph.
bool isEchoOfRequest(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> sent,
                     RequestKind kind);

// The probe finds a tachograph: the reply starts 02 50 and is not the probe echoed back.
bool isProbeAnswered(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> sent);

// The identity reply is read when it starts 02 50 and all its bytes arrived: a cut reply would show
// as a number it is not, and the SKZI list number could be derived from it.
bool isIdentityReplyValid(std::span<const std::uint8_t> reply);

enum class WriteResult { Accepted, Failed };

// The 7-byte reply of a write: accepted when byte 0 is 02 and byte 5 is 00. Byte 1 plays no part.
WriteResult judgeWriteReply(std::span<const std::uint8_t> reply);

// "Данные успешно записаны" or "Произошла ошибка, повторите попытку.", captioned core::attentionCaption().
QString writeResultMessage(WriteResult result);

// ---- the identity ----

inline constexpr std::size_t kIdentityNumberOffset = 5;
inline constexpr std::size_t kIdentityNumberSize = 8;
inline constexpr std::size_t kIdentityFbuOffset = 13;
inline constexpr std::size_t kIdentityFbuSize = 16;
inline constexpr std::size_t kSkziNumberTailOffset = 29;
inline constexpr std::size_t kSkziNumberHeadOffset = 45;
inline constexpr std::size_t kSkziNumberPartSize = 16;

using TIdentityArea = std::array<std::uint8_t, kIdentityReplyBytes>;

// The identity reply decoded: characters of Windows-1251, 0x00 bytes left out.
struct TDeviceIdentity {
    QString tachographNumber; // bytes 5 to 12
    QString fbuText;          // bytes 13 to 28, the number in the format of the FBU register
    QString skziNumberTail;   // bytes 29 to 44
    QString skziNumberHead;   // bytes 45 to 60
};

TDeviceIdentity decodeDeviceIdentity(const TIdentityArea& reply);

// "<number>  В формате ФБУ: <FBU text>", the text of the tachograph-number label.
QString tachographNumberText(const TDeviceIdentity& identity);

// "<head>-<tail>", the text of the SKZI-block label.
QString skziNumberText(const TDeviceIdentity& identity);

// The SKZI block's number in the list of SKZI models, found by pattern in the label's text:
struct SkziPattern {
    QStringView pattern; // exact characters, Latin letters
    QStringView listNumber;
};
inline constexpr std::array<SkziPattern, 5> kSkziPatterns{{
    {u"-740-", u"1"},
    {u"-799-", u"2"},
    {u"-740K-", u"3"},
    {u"799A", u"4"},
    {u"799B", u"5"},
}};

// Each pattern that occurs sets the number, in the table's order, so the last match wins; nothing
// when none occurs (the field then keeps what it had).
std::optional<QString> SkziListNumber(const QString& labelText);

// ---- texts shown to the technician ----

QString portOpenErrorText();  // "Ошибка открытия порта"
QString deviceFoundText();    // "Устройство обнаружено"
QString deviceNotFoundText(); // "Устройство не найдено"
QString writeAcceptedText();  // "Данные успешно записаны"
QString exchangeFailedText(); // "Произошла ошибка, повторите попытку."
// The tachograph answered the search but its identity did not come whole.
QString identityUnreadText();

} // namespace kalibr::device
