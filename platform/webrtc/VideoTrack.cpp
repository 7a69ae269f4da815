/*
 * Passes video frames to a set of renderers and tells them the size of the picture. Both public
 * delivery calls end in deliver(), which records the size and copies the renderer list under the
 * mutex, then calls the renderers outside it. fittedFrameSize() stands apart: it works out a size
 * to scale a decoded frame to.
 */
#include "webrtc/VideoTrack.h"

#include "webrtc/VideoFrame.h"

#include <algorithm>
#include <cmath>

namespace rtc {

namespace {

constexpr int kMaxFittedPixels = 1920 * 1080;

// Halving, rounding and doubling gives an even number: 5 becomes 6, and 0.4 becomes 0, which is
// raised to 2.
int evenAtLeastTwo(double v)
{
    return std::max(2, int(std::lround(v / 2.0)) * 2);
}

} // namespace

FrameSize fittedFrameSize(FrameSize decoded, FrameSize wanted)
{
    if (decoded.empty() || wanted.empty())
        return decoded;
    // The smaller ratio keeps the aspect within both limits: 1280x720 wanted at 640x640 gives 0.5,
    // so 640x360. A ratio above 1 enlarges.
    double scale = std::min(double(wanted.width) / decoded.width, double(wanted.height) / decoded.height);
    const double pixels = double(decoded.width) * decoded.height * scale * scale;
    // Area grows with the square of the scale, hence the root: 3840x2160 at scale 1 has four times
    // the limit, so the scale becomes 0.5 and the result 1920x1080.
    if (pixels > kMaxFittedPixels)
        scale *= std::sqrt(kMaxFittedPixels / pixels);
    return {evenAtLeastTwo(decoded.width * scale), evenAtLeastTwo(decoded.height * scale)};
}

VideoTrack::VideoTrack(std::string trackId, std::shared_ptr<VideoSource> source, bool remote)
    : MediaStreamTrack(MediaType::Video, std::move(trackId), remote), source_(std::move(source))
{
}

void VideoTrack::addRenderer(std::shared_ptr<VideoRenderer> renderer)
{
    if (!renderer)
        return;
    int w = 0;
    int h = 0;
    {
        std::lock_guard lock(mutex_);
        if (std::find(renderers_.begin(), renderers_.end(), renderer) != renderers_.end())
            return;
        renderers_.push_back(renderer);
        w = width_;
        h = height_;
    }
    if (w > 0 && h > 0)
        renderer->setSize(w, h);
}

void VideoTrack::removeRenderer(const std::shared_ptr<VideoRenderer>& renderer)
{
    // Declared before the lock, so it is destroyed after the unlock: if this was the last
    // reference, the renderer's destructor runs without the mutex held.
    std::shared_ptr<VideoRenderer> gone;
    std::lock_guard lock(mutex_);
    auto it = std::find(renderers_.begin(), renderers_.end(), renderer);
    if (it != renderers_.end()) {
        gone = std::move(*it);
        renderers_.erase(it);
    }
}

int VideoTrack::rendererCount() const
{
    std::lock_guard lock(mutex_);
    return int(renderers_.size());
}

void VideoTrack::deliverFrame(const VideoFrame& frame)
{
    deliver(frame, FrameSize{frame.width(), frame.height()});
}

void VideoTrack::deliverScaledFrame(const VideoFrame& frame, FrameSize decoded)
{
    deliver(frame, decoded.empty() ? FrameSize{frame.width(), frame.height()} : decoded);
}

FrameSize VideoTrack::wantedSize() const
{
    std::lock_guard lock(mutex_);
    FrameSize wanted;
    for (const auto& r : renderers_) {
        // Called with the mutex held, so a renderer's wantedSize() must not call back into the
        // track's locking methods.
        const FrameSize one = r->wantedSize();
        if (one.empty())
            return {};
        // Width and height grow separately: 640x360 and 320x480 together give 640x480.
        wanted.width = std::max(wanted.width, one.width);
        wanted.height = std::max(wanted.height, one.height);
    }
    return wanted;
}

void VideoTrack::deliver(const VideoFrame& frame, FrameSize size)
{
    std::vector<std::shared_ptr<VideoRenderer>> renderers;
    bool sizeChanged = false;
    {
        std::lock_guard lock(mutex_);
        if (size.width != width_ || size.height != height_) {
            width_ = size.width;
            height_ = size.height;
            sizeChanged = true;
        }
        renderers = renderers_;
    }
    // Works on the copy, so renderers may add or remove renderers from these calls; one removed
    // meanwhile can still get this frame. A disabled track still announces a new size but passes
    // no frame.
    for (const auto& r : renderers) {
        if (sizeChanged)
            r->setSize(size.width, size.height);
        if (isEnabled())
            r->renderFrame(&frame);
    }
}

int VideoTrack::frameWidth() const
{
    std::lock_guard lock(mutex_);
    return width_;
}

int VideoTrack::frameHeight() const
{
    std::lock_guard lock(mutex_);
    return height_;
}

} // namespace rtc
