#pragma once

namespace rtc {

struct VideoFrame;

struct FrameSize {
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const FrameSize&) const = default;
};

// The size a decoded picture is scaled to for renderers that want `wanted`:
// the picture fitted inside it, aspect kept, even sides, at most 1920x1080
// worth of pixels; the decoded size when `wanted` is empty.
FrameSize fittedFrameSize(FrameSize decoded, FrameSize wanted);

// Receiver of a video track's frames. Called on the engine's streaming
// threads; implementations must be thread-safe and must not block.
class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;
    // The size of the frames that follow.
    virtual void setSize(int width, int height) = 0;
    // A frame; nullptr clears the picture.
    virtual void renderFrame(const VideoFrame* frame) = 0;
    // The largest picture worth delivering (device pixels), so that a decoder
    // can scale before handing frames over; empty for frames as decoded.
    virtual FrameSize wantedSize() const { return {}; }
};

} // namespace rtc
