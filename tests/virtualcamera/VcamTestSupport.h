#pragma once

// Helpers of the camera program's tests: pictures in pixel buffers and a
// writer of the shared state word.

#include "../room_device/SurfaceTestFrames.h"

#include "com_yoq_virtualcamera_extension/PixelBuffer.h"
#include "room_device/SharedSurfacePublisher.h"

#include <gtest/gtest.h>

#include <cstring>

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

} // namespace vcamtest
