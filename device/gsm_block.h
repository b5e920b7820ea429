#pragma once
// GSM settings: the interval checks, the 104-byte GSM block and the GSM read reply. No widgets: the
// window reads its five fields into GsmFields and writes them back from UnpackGsmReply.

#include "device/check_failure.h"
#include "device/protocol.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kalibr::device {

constexpr std::size_t kGsmBlockPrefill = 170;  // bytes of the block area set to 0xFF first
constexpr std::size_t kGsmReplyFieldsEnd = 77; // reply bytes up to the last field, the storage interval

// The five fields of the "Настройка GSM" tab, as texts.
struct GsmFields {
    QString serverAddress;    // Edit_IP
    QString serverPort;       // Edit_port
    QString connectionString; // Edit_operator
    QString transferInterval; // Edit_int_send (seconds)
    QString storageInterval;  // Edit_int_save (seconds)

    friend bool operator==(const GsmFields&, const GsmFields&) = default;
};

// Field offsets of TGsmBlock.
namespace gsm_offset {
constexpr std::size_t ServerAddress = 0, ServerAddressSize = 15;
constexpr std::size_t ServerPort = 15, ServerPortSize = 5;
constexpr std::size_t ConnectionString = 20, ConnectionStringSize = 50;
constexpr std::size_t TransferInterval = 70;
constexpr std::size_t StorageInterval = 71;
// In the read reply every field sits 5 bytes further on.
constexpr std::size_t ReplyData = 5;
} // namespace gsm_offset

// Both interval checks in order, then, when they pass, the texts' characters (no control character, then
// Windows-1251 only), the connection string's length (at most its field's 50 characters), then the
// server's address and port (a dotted IPv4 address, a port from 1 to 65535); the failures returned in that
// order. Empty result: the fields may be written. An interval that is not a whole number (the empty text
// included) ends the checks with a fatal failure naming it.
CheckFailures ValidateGsmIntervals(const GsmFields& fields);

// The server's address as the tachograph needs it: four numbers from 0 to 255 joined by dots.
bool isIpv4Address(const QString& text);
// The server's port: a whole number from 1 to 65535, digits only.
bool isServerPort(const QString& text);
// The boxes for an address or a port that is not one, naming the text.
QString serverAddressMessage(const QString& text);
QString serverPortMessage(const QString& text);

// Packs TGsmBlock into the first bytes of the block area: the area's first 170 bytes 0xFF, then the
// texts in Windows-1251 padded with 0x00, the intervals in units of 10 s and 5 s. Throws
// ConversionError for an interval that is not a whole number.
void PackGsmBlock(const GsmFields& fields, TBlockArea& blockArea);
// The same, packed in a block area of its own; the block is the area's first kGsmBlockSize bytes.
TGsmBlock PackGsmBlock(const GsmFields& fields);

// The bytes that arrived are a reading: they start 0x02 0x50 and reach the last field. A reply cut
// off earlier is none, since unpacking its zeroed rest would empty the technician's fields.
bool isGsmReplyValid(std::span<const std::uint8_t> reply);

// Whether a byte of a text read from the tachograph gives a character: control bytes (below 0x20,
// 0x00 among them, and DEL) give none, so that what was read can always be written back.
constexpr bool isGsmTextByte(std::uint8_t b) {
    return b >= 0x20 && b != 0x7F;
}

// The five fields from the read reply (at least 77 bytes): control bytes give no character (see
// isGsmTextByte) and the characters behind them still follow; the intervals times 10 and times 5.
GsmFields UnpackGsmReply(std::span<const std::uint8_t> reply);

// The connection string `"access point","login","password"` with every part after the access point that
// holds anything replaced by "***"; the quotes, commas and spaces around the parts stay, so the shape of
// what was sent can still be seen. The parts are split at every comma, quoted or not: a comma inside a
// password then only splits the mask, where trusting the quotes of a malformed string could let the
// password through unmasked.
QString maskConnectionString(const QString& connectionString);

// The connection string with the login and password emptied by the same rule (`"internet","",""`): what
// a job taken from another station keeps, since the records share them masked.
QString withoutLoginAndPassword(const QString& connectionString);

// Whether a part after the access point is the mask itself: a connection string taken from a journal or
// the shared records, which the tachograph must never be sent.
bool holdsMask(const QString& connectionString);
// The box that refuses such a connection string.
QString maskedConnectionStringMessage();

} // namespace kalibr::device
