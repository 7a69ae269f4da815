#pragma once

// Layout of the remote-cursor packets on the data channel. Multi-byte fields
// are big-endian.
//
// Packet: [0] fragment index, [1] fragment count (not read), [2..3] message
// size, [4..7] message timestamp (the join key), then the fragment bytes.
// Every fragment but the last carries kFragmentSize bytes.
//
// Message: [1] picture flag, [4] x, [8] y, [12] mapped width, [16] mapped
// height (signed 32-bit), [20] visible flag. With the picture flag: [24]
// hotspot x, [28] hotspot y, [32] picture width, [36] picture height, [40]
// cursor serial, [44] screen width, [48] screen height, [52..] PNG data.

#include <cstddef>
#include <cstdint>

namespace mousedata {

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kFragmentSize = 1100;
inline constexpr std::size_t kRecordSize = 24;
inline constexpr std::size_t kPictureHeaderEnd = 52;
inline constexpr std::size_t kMaxMessageSize = 65535;
inline constexpr std::size_t kMaxFragments = (kMaxMessageSize + kFragmentSize - 1) / kFragmentSize;
// Largest cursor picture accepted, per side, and its largest decoded size.
inline constexpr int kMaxPictureSide = 512;
inline constexpr int kMaxPictureMiB = 1;

inline std::uint16_t readBigEndian16(const std::uint8_t* p)
{
    return std::uint16_t((std::uint16_t(p[0]) << 8) | p[1]);
}

inline std::uint32_t readBigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

inline void writeBigEndian16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

inline void writeBigEndian32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

} // namespace mousedata
