/*
 * Draws a 32-bit stamp as a row of blocks at the top of a picture and reads it back. Writer and
 * reader share the block layout and the strip height, so a change to either affects both. The
 * reader samples a single row in the middle of the strip.
 */
#include "surface/FrameStamp.h"

#include <algorithm>
#include <ctime>

namespace surface {

namespace {

// Two start blocks (white, black), 32 bits (white = 1), two end blocks
// (black, white).
constexpr int kBits = 32;
constexpr int kBlocks = kBits + 4;
constexpr std::uint8_t kWhite = 235;
constexpr std::uint8_t kBlack = 16;

int stripHeight(int height)
{
    // A height of 720 gives 36 rows; 100 would give 5 and is raised to 8.
    return std::max(8, height / 20);
}

bool blockIsWhite(int index, std::uint32_t stampMs)
{
    if (index == 0 || index == kBlocks - 1)
        return true;
    if (index == 1 || index == kBlocks - 2)
        return false;
    // Highest bit first: block 2 shows bit 31, block 33 bit 0.
    return (stampMs >> (kBits - 1 - (index - 2))) & 1u;
}

} // namespace

void writeFrameStamp(std::uint8_t* luma, int width, int height, int stride, std::uint32_t stampMs)
{
    // At least one pixel per block, and a strip of at most half the picture.
    if (!luma || width < kBlocks || height < 2 * stripHeight(height))
        return;
    const int rows = stripHeight(height);
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* line = luma + std::ptrdiff_t(y) * stride;
        for (int i = 0; i < kBlocks; ++i) {
            // Multiplying before dividing spreads the remainder: at width 100 the blocks start at
            // 0, 2, 5, 8, and the last ends at 100.
            const int x0 = i * width / kBlocks;
            const int x1 = (i + 1) * width / kBlocks;
            std::fill(line + x0, line + x1, blockIsWhite(i, stampMs) ? kWhite : kBlack);
        }
    }
}

std::optional<std::uint32_t> readFrameStamp(const std::uint8_t* pixels, int width, int height, int stride,
                                            int bytesPerPixel, int channel)
{
    if (!pixels || width < kBlocks || height < 2 * stripHeight(height) || bytesPerPixel < 1 || channel < 0 ||
        channel >= bytesPerPixel)
        return std::nullopt;
    const int y = stripHeight(height) / 2;
    const std::uint8_t* line = pixels + std::ptrdiff_t(y) * stride;
    std::uint32_t stamp = 0;
    for (int i = 0; i < kBlocks; ++i) {
        // The middle half of the block, averaged: edges blur when encoded.
        const int x0 = i * width / kBlocks;
        const int x1 = (i + 1) * width / kBlocks;
        const int from = x0 + (x1 - x0) / 4;
        // Keeps at least one pixel in the sample, so the division below is never by zero.
        const int to = std::max(from + 1, x1 - (x1 - x0) / 4);
        int sum = 0;
        for (int x = from; x < to; ++x)
            sum += line[std::ptrdiff_t(x) * bytesPerPixel + channel];
        const int mean = sum / (to - from);
        const bool white = mean >= 168;
        if (!white && mean > 88)
            return std::nullopt; // neither black nor white: no stamp here
        // The marker blocks do not depend on the stamp, so 0 serves for the comparison.
        if (i < 2 || i >= kBlocks - 2) {
            if (white != blockIsWhite(i, 0))
                return std::nullopt;
            continue;
        }
        stamp = (stamp << 1) | (white ? 1u : 0u);
    }
    return stamp;
}

std::uint32_t frameStampNowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Wraps after about 49.7 days; unsigned 32-bit subtraction still gives the right age across
    // the wrap.
    return std::uint32_t(std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u);
}

} // namespace surface
