#pragma once

#include "webrtc/MediaStreamTrack.h"
#include "webrtc/VideoRenderer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace rtc {

class VideoSource;
struct VideoFrame;

// A video track. A local track carries the frames of its source; a remote
// track hands the decoded frames to its renderers.
class VideoTrack final : public MediaStreamTrack {
public:
    // `source` is nullptr for a remote track.
    VideoTrack(std::string trackId, std::shared_ptr<VideoSource> source, bool remote);

    const std::shared_ptr<VideoSource>& source() const { return source_; }

    // A renderer added twice is kept once. The track keeps a reference until
    // the renderer is removed. A renderer added after frames have arrived is
    // told the current size at once.
    void addRenderer(std::shared_ptr<VideoRenderer> renderer);
    void removeRenderer(const std::shared_ptr<VideoRenderer>& renderer);
    int rendererCount() const;

    // Engine side: the decoded frames of a remote track.
    void deliverFrame(const VideoFrame& frame);
    // A frame the decoder scaled down or up from `decoded`: renderers are told
    // the decoded size, which keeps the stream's own aspect and resolution.
    void deliverScaledFrame(const VideoFrame& frame, FrameSize decoded);
    // What the renderers want together: the largest of their sizes, empty
    // when one of them wants frames as decoded or none is attached.
    FrameSize wantedSize() const;
    int frameWidth() const;
    int frameHeight() const;

private:
    void deliver(const VideoFrame& frame, FrameSize size);

    std::shared_ptr<VideoSource> source_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<VideoRenderer>> renderers_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace rtc
