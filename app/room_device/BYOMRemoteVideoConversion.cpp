/*
 * Converts a decoded frame into a new, upright BGRA picture. toBGRA() settles the rotation and
 * output size first, then walks the output pixels, asks SourceMap where each comes from, and
 * either reorders the packed bytes or runs bt601ToBGRA() on the I420 samples. Rotation and colour
 * conversion thus happen in one pass, and the result shares no pixels with the source.
 */
#include "room_device/BYOMRemoteVideoConversion.h"

#include "webrtc/VideoFrame.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The source pixel (column, row) of output pixel (x, y) for a picture of
// w × h source pixels turned by `rotation` degrees clockwise.
struct SourceMap {
    int w, h, rotation;
    void at(int x, int y, int& c, int& r) const
    {
        switch (rotation) {
        // Example for a 4 × 2 source: the output is 2 × 4, and its top left pixel (0, 0) comes
        // from column 0, row 1, the source's bottom left.
        case 90:
            c = y;
            r = h - 1 - x;
            break;
        case 180:
            c = w - 1 - x;
            r = h - 1 - y;
            break;
        case 270:
            c = w - 1 - y;
            r = x;
            break;
        default:
            c = x;
            r = y;
            break;
        }
        c = std::clamp(c, 0, w - 1);
        r = std::clamp(r, 0, h - 1);
    }
};

bool isPacked(rtc::PixelFormat f)
{
    return f == rtc::PixelFormat::BGRx || f == rtc::PixelFormat::BGRA || f == rtc::PixelFormat::RGBx ||
           f == rtc::PixelFormat::RGBA;
}

} // namespace

int BYOMRemoteVideoConversion::appliedRotation(int width, int height, int rotation)
{
    // A picture already taller than wide is taken as upright, and its quarter turn is dropped:
    // 1920 × 1080 at 90 becomes 1080 × 1920, while 1080 × 1920 at 90 stays as it is. Angles other
    // than 90, 180 and 270 count as 0.
    if (rotation == 90 || rotation == 270)
        return width < height ? 0 : rotation;
    return rotation == 180 ? 180 : 0;
}

std::array<std::uint8_t, 4> BYOMRemoteVideoConversion::bt601ToBGRA(int y, int u, int v)
{
    // Integer arithmetic scaled by 256; the 128 rounds the later shift. Example: y 81, u 90, v 240
    // give c 19498, d -38, e 112, so blue is -1 and clamps to 0, green is 0 and red 255.
    const int c = 298 * std::max(y - 16, 0) + 128;
    const int d = u - 128;
    const int e = v - 128;
    const auto clamp8 = [](int x) { return std::uint8_t(std::clamp(x, 0, 255)); };
    return {clamp8((c + 516 * d) >> 8), clamp8((c - 100 * d - 208 * e) >> 8), clamp8((c + 409 * e) >> 8), 255};
}

std::optional<rtc::VideoFrame> BYOMRemoteVideoConversion::toBGRA(const rtc::VideoFrame& frame, Path* path)
{
    const auto& in = frame.buffer;
    if (!in)
        return std::nullopt;
    const rtc::PixelFormat format = in->format();
    const bool packed = isPacked(format);
    if (!packed && format != rtc::PixelFormat::I420)
        return std::nullopt;
    const int w = in->width();
    const int h = in->height();
    if (w < 1 || h < 1)
        return std::nullopt;
    // Set only once the frame is accepted; after a refusal the caller's value is unchanged.
    if (path)
        *path = packed ? Path::packed : Path::i420;
    const int rotation = appliedRotation(w, h, frame.rotation);
    const bool swap = rotation == 90 || rotation == 270;
    const int ow = swap ? h : w;
    const int oh = swap ? w : h;
    const int stride = ow * 4;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(stride) * std::size_t(oh));
    const SourceMap map{w, h, rotation};
    if (packed) {
        const bool rgb = format == rtc::PixelFormat::RGBx || format == rtc::PixelFormat::RGBA;
        const std::uint8_t* src = in->plane(0);
        const int srcStride = in->stride(0);
        for (int y = 0; y < oh; ++y) {
            std::uint8_t* row = pixels->data() + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < ow; ++x) {
                int c, r;
                map.at(x, y, c, r);
                // Source rows are stepped by their own stride, which may exceed the width, while
                // output rows are packed tightly.
                const std::uint8_t* p = src + std::size_t(r) * std::size_t(srcStride) + std::size_t(c) * 4;
                row[4 * x] = rgb ? p[2] : p[0];
                row[4 * x + 1] = p[1];
                row[4 * x + 2] = rgb ? p[0] : p[2];
                // Alpha is forced opaque, since the x formats carry no meaningful fourth byte.
                row[4 * x + 3] = 255;
            }
        }
    } else {
        const std::uint8_t* yp = in->plane(0);
        const std::uint8_t* up = in->plane(1);
        const std::uint8_t* vp = in->plane(2);
        const int sy = in->stride(0), su = in->stride(1), sv = in->stride(2);
        for (int y = 0; y < oh; ++y) {
            std::uint8_t* row = pixels->data() + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < ow; ++x) {
                int c, r;
                map.at(x, y, c, r);
                // Each 2 × 2 block of luma shares one chroma sample: column 5, row 3 reads chroma
                // column 2, row 1.
                const auto bgra = bt601ToBGRA(yp[std::size_t(r) * std::size_t(sy) + std::size_t(c)],
                                              up[std::size_t(r / 2) * std::size_t(su) + std::size_t(c / 2)],
                                              vp[std::size_t(r / 2) * std::size_t(sv) + std::size_t(c / 2)]);
                std::copy(bgra.begin(), bgra.end(), row + 4 * x);
            }
        }
    }
    const std::uint8_t* planes[] = {pixels->data()};
    const int strides[] = {stride};
    rtc::VideoFrame out;
    // The empty callback exists to hold `pixels`: its captured pointer keeps the memory alive for
    // as long as the callback is kept.
    out.buffer = rtc::VideoFrameBuffer::wrap(rtc::PixelFormat::BGRA, ow, oh, planes, strides, [pixels] {});
    out.timestampNs = frame.timestampNs;
    // The pixels are already turned; passing the old angle on would make a renderer turn them
    // again.
    out.rotation = 0;
    return out;
}
