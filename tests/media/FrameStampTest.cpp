/*
 * Writes 32-bit stamps into 8-bit grey planes and checks what is read back. The tests start from a
 * Plane of one flat value, let writeFrameStamp draw into it, and read it with readFrameStamp,
 * either directly or after noise and a halving to 32-bit pixels. The last test covers input that
 * must give no stamp.
 */
#include "surface/FrameStamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Plane {
    int width;
    int height;
    std::vector<std::uint8_t> bytes;

    Plane(int w, int h, std::uint8_t fill) : width(w), height(h), bytes(std::size_t(w) * h, fill) {}
    std::uint8_t* data() { return bytes.data(); }
};

// The plane as 32-bit BGRx at half size (2x2 averaged), as the decoder's
// scaler hands it to the painter.
std::vector<std::uint8_t> halfSizeBgrx(const Plane& p)
{
    const int w = p.width / 2;
    const int h = p.height / 2;
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto at = [&](int dx, int dy) { return int(p.bytes[std::size_t(2 * y + dy) * p.width + 2 * x + dx]); };
            // Summed as int, since four bytes can reach 1020. The division rounds down: 10, 11, 11
            // and 11 give 43 / 4 = 10.
            const auto v = std::uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) / 4);
            std::uint8_t* px = &out[(std::size_t(y) * w + x) * 4];
            px[0] = px[1] = px[2] = v;
            px[3] = 255;
        }
    return out;
}

} // namespace

TEST(FrameStamp, ReadsBackWhatWasWritten)
{
    const std::uint32_t stamps[] = {0u, 1u, 0x80000001u, 0xFFFFFFFFu, 123456789u};
    // Rows are packed, so the width is also passed as the stride. 642x362 adds a size not
    // divisible by 4.
    const std::pair<int, int> sizes[] = {{640, 360}, {1280, 720}, {320, 180}, {642, 362}};
    for (const auto& [w, h] : sizes)
        for (std::uint32_t stamp : stamps) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " " << stamp);
            Plane p(w, h, 128);
            surface::writeFrameStamp(p.data(), w, h, w, stamp);
            EXPECT_EQ(surface::readFrameStamp(p.data(), w, h, w, 1, 0), stamp);
        }
}

TEST(FrameStamp, SurvivesScalingNoiseAndPackedPixels)
{
    Plane p(640, 360, 90);
    surface::writeFrameStamp(p.data(), 640, 360, 640, 0xA5C3F00Fu);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-40, 40);
    // Clamped before the cast, so that 240 + 40 becomes 255 instead of wrapping round to 24.
    for (auto& b : p.bytes)
        b = std::uint8_t(std::clamp(int(b) + noise(random), 0, 255));
    const auto bgrx = halfSizeBgrx(p);
    // Four bytes per pixel, read from channel 1; halfSizeBgrx puts the same grey in channels 0 to
    // 2.
    EXPECT_EQ(surface::readFrameStamp(bgrx.data(), 320, 180, 320 * 4, 4, 1), 0xA5C3F00Fu);
}

TEST(FrameStamp, NothingWhereNoStampIs)
{
    Plane grey(640, 360, 128);
    EXPECT_FALSE(surface::readFrameStamp(grey.data(), 640, 360, 640, 1, 0));

    // Black and white bars that happen to look like blocks, but not the end markers.
    Plane bars(640, 360, 16);
    surface::writeFrameStamp(bars.data(), 640, 360, 640, 0u);
    // Columns 600 to 639 go back to 16, the plane's own fill; the rest of the stamp stays as
    // written.
    for (int y = 0; y < 18; ++y) // the last block black
        std::fill(bars.bytes.begin() + y * 640 + 600, bars.bytes.begin() + y * 640 + 640, 16);
    EXPECT_FALSE(surface::readFrameStamp(bars.data(), 640, 360, 640, 1, 0));

    Plane tiny(20, 20, 16);
    surface::writeFrameStamp(tiny.data(), 20, 20, 20, 5u); // too narrow: left alone
    EXPECT_EQ(tiny.bytes, std::vector<std::uint8_t>(400, 16));
    EXPECT_FALSE(surface::readFrameStamp(tiny.data(), 20, 20, 20, 1, 0));
    EXPECT_FALSE(surface::readFrameStamp(nullptr, 640, 360, 640, 1, 0));
    EXPECT_FALSE(surface::readFrameStamp(grey.data(), 640, 360, 640, 1, 1)); // channel outside the pixel
}
