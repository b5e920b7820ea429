#pragma once
// The tachograph's serial protocol: request frames, the commands with their byte counts and waits,
// the reply checks and the identity reply. Everything here is a pure function of its arguments; the
// transport that carries these bytes is DeviceLink (link.h).
//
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

inline constexpr std::size_t FrameBufferSize = 400; // request, then reply, of the block exchanges
inline constexpr std::size_t BlockAreaSize = 217;   // TCalibrationBlock or TGsmBlock before framing
inline constexpr std::size_t FrameHeaderSize = 5;
inline constexpr std::size_t CalibrationBlockSize = 217;
inline constexpr std::size_t GsmBlockSize = 104;

using TFrameBuffer = std::array<std::uint8_t, FrameBufferSize>;
using TBlockArea = std::array<std::uint8_t, BlockAreaSize>;

inline constexpr std::uint8_t FrameStart = 0x02;
inline constexpr std::uint8_t FrameMarker = 0x50;

enum Command : std::uint8_t {
    ProbeCommand = 0xD1,
    IdentityCommand = 0xBA,
    CalibrationWriteCommand = 0x38,
    GsmReadCommand = 0xB9,
    GsmWriteCommand = 0x39,
};

// ---- the five exchanges: bytes written, wait before reading, bytes read ----

/*
 * Probe: is a tachograph on this port?
 *
 *   request (7 bytes written: the frame and one 0x00)     reply (9 bytes read)
 *   +----+----+----+----+----+----+----+                  +----+----+-- - - --+
 *   | 02 | 50 | 00 | D1 | 00 | DC | 00 |                  | 02 | 50 |  ...    |
 *   +----+----+----+----+----+----+----+                  +----+----+-- - - --+
 *   Found when the reply starts 02 50.
 */
inline constexpr std::size_t ProbeRequestBytes = 7;
inline constexpr std::size_t ProbeReplyBytes = 9;
inline constexpr std::chrono::milliseconds ProbeWait = 400ms;

/*
 * Identity: the tachograph's number and the number of its crypto (SKZI) block.
 *
 *   request (7 bytes written)                             reply (61 bytes read), TDeviceIdentity
 *   +----+----+----+----+----+----+----+ +--------+------------------+--------------+--------------+ | 02 |
 * 50 | 00 | BA | 00 | F3 | 00 |                  | header | TachographNumber | SkziNumber-  | SkziNumber-  |
 *   +----+----+----+----+----+----+----+                  |  0..4  | 5..12: number    |   Tail       |   Head
 * | |        | 13..28: FBU text |   29..44     |   45..60     |
 *                                                         +--------+------------------+--------------+--------------+
 *   Texts are Windows-1251, one character a byte; a 0x00 byte gives no character.
 *   The reply is not judged: a missing one shows as empty texts.
 */
inline constexpr std::size_t IdentityRequestBytes = 7;
inline constexpr std::size_t IdentityReplyBytes = 61;
inline constexpr std::chrono::milliseconds IdentityWait = 400ms;

/*
 * Calibration write, kind "write": TCalibrationBlock from BlockArea.
 *
 *   request (223 bytes written)                                         reply (7 bytes read)
 *   +----+----+----+----+----+---------------------------+----------+   +----+----+---+---+---+--------+---+
 *   | 02 | 50 | D9 | 38 | 00 | 217 block bytes (5..221)  | checksum |   | 02 | 50 | . | . | . | status | . |
 *   +----+----+----+----+----+---------------------------+----------+   +----+----+---+---+---+--------+---+
 *                                                          222          accepted when byte 0 is 02 and byte 5
 *                                                                       (status) is 00: ReportWriteResult
 */
inline constexpr std::size_t CalibrationWriteRequestBytes = 223;
inline constexpr std::chrono::milliseconds CalibrationWriteWait = 200ms;

/*
 * GSM read, kind "GSM_read".
 *
 *   request (6 bytes written: no trailing 0x00)           reply (120 bytes read)
 *   +----+----+----+----+----+----+                       +----+----+---------+-------------------------+
 *   | 02 | 50 | 00 | B9 | 00 | F4 |                       | 02 | 50 |  2..4   | TGsmBlock fields from 5 |
 *   +----+----+----+----+----+----+                       +----+----+---------+-------------------------+
 *   Failure unless the reply starts 02 50.
 */
inline constexpr std::size_t GsmReadRequestBytes = 6;
inline constexpr std::size_t GsmReadReplyBytes = 120;
inline constexpr std::chrono::milliseconds GsmReadWait = 200ms;

/*
 * GSM write, kind "GSM_write": TGsmBlock from BlockArea.
 *
 *   request (110 bytes written)                                        reply (7 bytes read), as the
 *   +----+----+----+----+----+---------------------------+----------+  calibration write's; the PC waits
 *   | 02 | 50 | 68 | 39 | 00 | 104 block bytes (5..108)  | checksum |  GsmWriteSettleWait more after
 *   +----+----+----+----+----+---------------------------+----------+  reading it
 *                                                          109
 */
inline constexpr std::size_t GsmWriteRequestBytes = 110;
inline constexpr std::chrono::milliseconds GsmWriteWait = 200ms;
inline constexpr std::chrono::milliseconds GsmWriteSettleWait = 200ms;

inline constexpr std::size_t WriteReplyBytes = 7;
inline constexpr std::size_t WriteReplyStatusOffset = 5;

// ---- building requests ----

// Bitwise NOT of the 8-bit sum of the bytes.
std::uint8_t FrameChecksum(std::span<const std::uint8_t> bytes);

// Zeroes the frame, then builds the request of kind "write", "GSM_read" or "GSM_write" (compared
// exactly) in it, the payload taken from the block area. Any other kind leaves the frame all zero.
void BuildRequestFrame(TFrameBuffer& frame, const TBlockArea& block, std::string_view kind);

// How many bytes of the frame a request of that kind writes: 223, 6, 110; 0 for any other kind.
std::size_t RequestBytesToWrite(std::string_view kind);

// Writes the 6 bytes of a request without payload (02 50 00 command 00 checksum) at the start of
// out, which must hold at least 7 bytes, and zeroes the byte behind it: the probe and the identity
// requests are written as 7 bytes, that frame and one 0x00.
void BuildEmptyRequest(std::span<std::uint8_t> out, std::uint8_t command);

// ---- judging replies ----

// A reply from a tachograph starts 02 50. Finds the device when probing; passes the GSM read.
bool IsDeviceReply(std::span<const std::uint8_t> reply);

enum class WriteResult { Accepted, Failed };

// The 7-byte reply of a write: accepted when byte 0 is 02 and byte 5 is 00. Byte 1 plays no part.
WriteResult JudgeWriteReply(std::span<const std::uint8_t> reply);

// "Данные успешно записаны" or "Произошла ошибка, повторите попытку.", captioned core::AttentionCaption().
QString WriteResultMessage(WriteResult result);

// ---- the identity ----

inline constexpr std::size_t IdentityNumberOffset = 5;
inline constexpr std::size_t IdentityNumberSize = 8;
inline constexpr std::size_t IdentityFbuOffset = 13;
inline constexpr std::size_t IdentityFbuSize = 16;
inline constexpr std::size_t SkziNumberTailOffset = 29;
inline constexpr std::size_t SkziNumberHeadOffset = 45;
inline constexpr std::size_t SkziNumberPartSize = 16;

using TIdentityArea = std::array<std::uint8_t, IdentityReplyBytes>;

// The identity reply decoded: characters of Windows-1251, 0x00 bytes left out.
struct TDeviceIdentity {
    QString tachographNumber; // bytes 5 to 12
    QString fbuText;          // bytes 13 to 28, the number in the format of the FBU register
    QString skziNumberTail;   // bytes 29 to 44
    QString skziNumberHead;   // bytes 45 to 60
};

TDeviceIdentity DecodeDeviceIdentity(const TIdentityArea& reply);

// "<number>  В формате ФБУ: <FBU text>", the text of the tachograph-number label.
QString TachographNumberText(const TDeviceIdentity& identity);

// "<head>-<tail>", the text of the SKZI-block label.
QString SkziNumberText(const TDeviceIdentity& identity);

// The SKZI block's number in the list of SKZI models, found by pattern in the label's text:
struct SkziPattern {
    QStringView pattern; // exact characters, Latin letters
    QStringView listNumber;
};
inline constexpr std::array<SkziPattern, 5> SkziPatterns{{
    {u"-740-", u"1"},
    {u"-799-", u"2"},
    {u"-740K-", u"3"},
    {u"799A", u"4"},
    {u"799B", u"5"},
}};

// Each pattern that occurs sets the number, in the table's order, so the last match wins; nothing
// when none occurs (the field then keeps what it had).
std::optional<QString> SkziListNumber(const QString& skziNumberText);

// ---- texts shown to the technician ----

QString PortOpenErrorText();  // "Ошибка открытия порта"
QString DeviceFoundText();    // "Устройство обнаружено"
QString DeviceNotFoundText(); // "Устройство не найдено"
QString WriteAcceptedText();  // "Данные успешно записаны"
QString ExchangeFailedText(); // "Произошла ошибка, повторите попытку."

} // namespace kalibr::device
