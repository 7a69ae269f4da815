#pragma once

// Frames and views of the published surface for the room-device tests.

#include "notify/StateNotifier.h"
#include "surface/SharedSurface.h"
#include "surface/SharedSurfaceLayout.h"
#include "webrtc/VideoFrame.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace roomdevicetest {

// A frame of one BGRA colour; rows may carry `padding` extra bytes of 0xEE.
inline rtc::VideoFrame solidFrame(int width, int height, std::uint32_t bgra, int padding = 0)
{
    const int stride = width * 4 + padding;
    std::vector<std::uint8_t> bytes(std::size_t(stride) * std::size_t(height), 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(bytes.data() + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4, &bgra, 4);
    const std::uint8_t* planes[1] = {bytes.data()};
    const int strides[1] = {stride};
    return rtc::VideoFrame{rtc::VideoFrameBuffer::copy(rtc::PixelFormat::BGRA, width, height, planes, strides), 0, 0};
}

// The state word as a reader sees it.
class PostedWord {
public:
    PostedWord()
    {
        int status = 0;
        token_ = notify::StateNotifier::registerCheck(surface::notificationName(), &status);
    }
    std::optional<surface::SharedSurfaceMetadata> metadata() const
    {
        const auto word = token_ ? token_->getState() : std::nullopt;
        return word ? surface::metadataFromStateWord(*word) : std::nullopt;
    }
    std::uint64_t word() const { return token_ ? token_->getState().value_or(0) : 0; }
    std::uint32_t posts() const { return token_ ? token_->postCount() : 0; }

private:
    std::unique_ptr<notify::StateNotifier> token_;
};

// The pixel at (x, y) of the surface with that identifier, read as another
// process would; nothing when there is no such surface.
inline std::optional<std::uint32_t> surfacePixel(std::uint32_t id, int x, int y)
{
    auto s = surface::SharedSurface::lookup(id);
    if (!s)
        return std::nullopt;
    std::uint32_t p = 0;
    std::memcpy(&p, s->constBaseAddress() + std::size_t(y) * s->bytesPerRow() + std::size_t(x) * 4, 4);
    return p;
}

// Whether the surface shows the simulator's colour (#c82878) in its corner.
inline bool surfaceShowsDevice(std::uint32_t surfaceID)
{
    const auto pixel = surfacePixel(surfaceID, 0, 0);
    if (!pixel)
        return false;
    const auto near = [](std::uint32_t value, int shift, int expected) {
        return std::abs(int((value >> shift) & 0xFF) - expected) <= 12;
    };
    return near(*pixel, 0, 0x78) && near(*pixel, 8, 0x28) && near(*pixel, 16, 0xc8) && (*pixel >> 24) == 0xFF;
}

// Whether every byte of the surface is zero.
inline bool surfaceIsZero(std::uint32_t id)
{
    auto s = surface::SharedSurface::lookup(id);
    if (!s)
        return false;
    const auto* p = s->constBaseAddress();
    for (std::uint64_t i = 0; i < s->allocSize(); ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// Puts a page of another layout under the notification's name, so that
// registering it fails with EPROTO.
inline bool plantForeignStatePage()
{
    const std::string page = "/" + surface::notificationName();
    const int fd = shm_open(page.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    const std::uint32_t junk = 0xDEADBEEF;
    const bool ok = pwrite(fd, &junk, sizeof junk, 0) == ssize_t(sizeof junk);
    close(fd);
    return ok;
}

} // namespace roomdevicetest
