#pragma once
// The facts of the tachograph's serial protocol that the frames, the two blocks and the session all
// rely on: the frame's start and marker, the block and buffer sizes, and the command bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kalibr::device {

// Every frame, request or reply, starts with these two bytes.
inline constexpr std::uint8_t kFrameStart = 0x02;
inline constexpr std::uint8_t kFrameMarker = 0x50;
// Start, marker, length, command and a reserved 0x00: the payload follows at byte 5.
inline constexpr std::size_t kFrameHeaderSize = 5;

// The calibration presets block of the calibration write, and the GSM settings block of the GSM write.
inline constexpr std::size_t kCalibrationBlockSize = 217;
inline constexpr std::size_t kGsmBlockSize = 104;
// The bytes read for a GSM read: header, the settings, and what the tachograph sends behind them.
inline constexpr std::size_t kGsmReadReplyBytes = 120;

// The request and reply buffer of the block exchanges, and the area in which either block is packed
// before it is framed (it holds the larger of the two).
inline constexpr std::size_t kFrameBufferSize = 400;
inline constexpr std::size_t kBlockAreaSize = kCalibrationBlockSize;

using TCalibrationBlock = std::array<std::uint8_t, kCalibrationBlockSize>;
using TGsmBlock = std::array<std::uint8_t, kGsmBlockSize>;
using TFrameBuffer = std::array<std::uint8_t, kFrameBufferSize>;
using TBlockArea = std::array<std::uint8_t, kBlockAreaSize>;

enum Command : std::uint8_t {
    ProbeCommand = 0xD1,
    IdentityCommand = 0xBA,
    CalibrationWriteCommand = 0x38,
    GsmReadCommand = 0xB9,
    GsmWriteCommand = 0x39,
};

} // namespace kalibr::device
