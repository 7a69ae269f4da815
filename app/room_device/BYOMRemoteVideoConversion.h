#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace rtc {
struct VideoFrame;
}

// Turns a decoded remote frame into a BGRA frame (alpha 255) upright as the
// device meant it. A rotation of 90 or 270 is not applied to a picture that is
// already portrait (width below height); 180 always is.
class BYOMRemoteVideoConversion {
public:
    BYOMRemoteVideoConversion() = delete;

    enum class Path { packed, i420 };

    static int appliedRotation(int width, int height, int rotation);
    // BT.601 video range in integers: B, G, R, 255.
    static std::array<std::uint8_t, 4> bt601ToBGRA(int y, int u, int v);

    // Packed RGB frames are copied (turned as needed); I420 frames are
    // converted per pixel with nearest chroma. Nothing for other formats or
    // an empty picture. `path` tells which of the two was taken.
    static std::optional<rtc::VideoFrame> toBGRA(const rtc::VideoFrame& frame, Path* path = nullptr);
};
