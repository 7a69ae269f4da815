#pragma once

// Helpers of the camera program's tests: pictures in pixel buffers and a
// writer of the shared state word.

#include "../room_device/SurfaceTestFrames.h"

#include "com_yoq_virtualcamera_extension/PixelBuffer.h"
#include "room_device/SharedSurfacePublisher.h"
#include "surface/SharedSurfaceLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace vcamtest {

inline std::uint32_t pixelAt(const vcam::PixelBuffer& b, int x, int y)
{
    std::uint32_t p = 0;
    std::memcpy(&p, b.baseAddress() + std::size_t(y) * std::size_t(b.bytesPerRow) + std::size_t(x) * 4, 4);
    return p;
}

inline bool allBytesAre(const vcam::PixelBuffer& b, std::uint8_t value)
{
    for (const auto byte : b.bytes)
        if (byte != value)
            return false;
    return true;
}

// Sets the shared state word as the application would.
class StateWordWriter {
public:
    StateWordWriter()
    {
        int status = 0;
        token_ = notify::StateNotifier::registerCheck(surface::notificationName(), &status);
        EXPECT_TRUE(token_) << status;
    }
    void set(std::uint32_t version, std::uint32_t frameRate, std::uint32_t state, std::uint32_t id)
    {
        surface::SharedSurfaceMetadata m;
        m.version = version;
        m.frameRate = frameRate;
        m.state = state;
        m.surfaceID = id;
        setWord(surface::stateWord(m));
    }
    void setWord(std::uint64_t word)
    {
        token_->setState(word);
        token_->post();
    }

private:
    std::unique_ptr<notify::StateNotifier> token_;
};

inline std::unique_ptr<SharedSurfacePublisher> makePublisher(qint64 frameRate = 30)
{
    SharedVideoOutputError error;
    auto publisher = SharedSurfacePublisher::create(frameRate, &error);
    EXPECT_TRUE(publisher) << error.description().toStdString();
    return publisher;
}

// Writes a solid frame and announces it at once, as the output service does
// when output starts.
inline void publishSolid(SharedSurfacePublisher& publisher, int width, int height, std::uint32_t bgra)
{
    ASSERT_FALSE(publisher.write(roomdevicetest::solidFrame(width, height, bgra), 1));
    publisher.publishState(1);
}

// Another process's view of a published surface: its header, writable, as
// a writer that does not keep to the contract might change it.
class SurfaceHeaderWriter {
public:
    explicit SurfaceHeaderWriter(std::uint32_t id)
    {
        const int fd = shm_open(surface::surfaceObjectName(id).c_str(), O_RDWR, 0600);
        EXPECT_GE(fd, 0);
        void* p = fd < 0 ? MAP_FAILED : mmap(nullptr, surface::kSurfacePixelOffset, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (fd >= 0)
            close(fd);
        EXPECT_NE(p, MAP_FAILED);
        header_ = p == MAP_FAILED ? nullptr : static_cast<surface::SurfaceHeader*>(p);
        if (header_)
            original_ = geometry();
    }
    ~SurfaceHeaderWriter()
    {
        if (header_)
            munmap(header_, surface::kSurfacePixelOffset);
    }
    SurfaceHeaderWriter(const SurfaceHeaderWriter&) = delete;
    SurfaceHeaderWriter& operator=(const SurfaceHeaderWriter&) = delete;

    surface::SurfaceGeometry geometry() const
    {
        return {header_->width, header_->height, header_->bytesPerRow, header_->pixelFormat, header_->allocSize};
    }
    const surface::SurfaceGeometry& original() const { return original_; }
    void set(const surface::SurfaceGeometry& g)
    {
        header_->width = g.width;
        header_->height = g.height;
        header_->bytesPerRow = g.bytesPerRow;
        header_->pixelFormat = g.pixelFormat;
        header_->allocSize = g.allocSize;
    }
    void restore() { set(original_); }

private:
    surface::SurfaceHeader* header_ = nullptr;
    surface::SurfaceGeometry original_;
};

// Headers no picture can be read with, for a surface of 640 x 360.
struct BadHeader {
    const char* name;
    surface::SurfaceGeometry geometry;
    // The reader's line about it.
    const char* linePrefix;
};

inline std::vector<BadHeader> badHeadersOf640x360()
{
    constexpr std::uint32_t bgra = surface::kPixelFormatBGRA;
    constexpr const char* unfit = "Shared IOSurface header does not fit its mapping: ";
    return {
        {"rows beyond the object", {640, 16384, 2560, bgra, 2560ull * 16384}, unfit},
        {"stride beyond the object", {640, 360, 0xFFFFFFC0u, bgra, 0xFFFFFFC0ull * 360}, unfit},
        {"size beyond the object", {640, 360, 2560, bgra, 1ull << 40}, unfit},
        {"odd stride", {640, 300, 2561, bgra, 2561ull * 300}, unfit},
        {"stride shorter than a row", {640, 360, 1280, bgra, 1280ull * 360}, unfit},
        {"zero", {0, 0, 0, bgra, 0}, "Shared IOSurface has unsupported properties: 0x0, "},
    };
}

} // namespace vcamtest
