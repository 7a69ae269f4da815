#pragma once

// A time stamp drawn into a video picture as a strip of black and white
// blocks across its top, so that a receiver can tell how old a painted
// picture is. The blocks are large enough to survive encoding and scaling.

#include <cstdint>
#include <optional>

namespace surface {

// Writes `stampMs` into an 8-bit luma plane.
void writeFrameStamp(std::uint8_t* luma, int width, int height, int stride, std::uint32_t stampMs);

// Reads a stamp from a picture of `bytesPerPixel` bytes per pixel, taking
// the byte at `channel` of each pixel as its brightness (a luma plane: 1 and
// 0; 32-bit BGRx: 4 and 1). Nothing when the picture carries no stamp.
std::optional<std::uint32_t> readFrameStamp(const std::uint8_t* pixels, int width, int height, int stride,
                                            int bytesPerPixel, int channel);

// The monotonic clock in milliseconds, the clock of the stamps (modulo 2^32).
std::uint32_t frameStampNowMs();

} // namespace surface
