#pragma once

namespace rtc {

struct VideoFrame;

// Receiver of a video track's frames. Called on the engine's streaming
// threads; implementations must be thread-safe and must not block.
class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;
    // The size of the frames that follow.
    virtual void setSize(int width, int height) = 0;
    // A frame; nullptr clears the picture.
    virtual void renderFrame(const VideoFrame* frame) = 0;
};

} // namespace rtc
