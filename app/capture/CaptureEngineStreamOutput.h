#pragma once

#include "capture/CaptureSequence.h"
#include "capture/CaptureStream.h"

#include <QRect>
#include <QSize>

#include <atomic>
#include <functional>
#include <mutex>

// Turns the samples of one capture stream into the engine's items: only
// complete frames, cropped to the content and fitted into 1920 × 1080 with
// sides that are multiples of 16; audio as a PCM buffer. Learns the stream's
// end with an error and ends the sequence with it.
class CaptureEngineStreamOutput final : public CaptureStreamOutput {
public:
    using FrameHandler = std::function<void(const std::shared_ptr<const rtc::VideoFrameBuffer>& frame)>;
    using PcmHandler = std::function<void(const PcmBuffer& buffer)>;
    // Pixels per point when a frame does not say: the main screen's, else 2.
    using ScaleFallback = std::function<int()>;

    CaptureEngineStreamOutput(CaptureContinuation continuation, ScaleFallback scaleFallback = {});

    void setCapturedFrameHandler(FrameHandler handler);
    void setPcmBufferHandler(PcmHandler handler);
    bool didStopWithError() const { return didStopWithError_.load(); }
    // Drops both handlers and ends the sequence normally.
    void invalidate();

    void didOutputScreenSample(const ScreenSample& sample) override;
    void didOutputAudioSample(const AudioSample& sample) override;
    void didStopWithError(const CaptureError& error) override;

    // Frame steps.
    std::shared_ptr<const rtc::VideoFrameBuffer> makeFrame(const ScreenSample& sample) const;
    // The crop in whole pixels of a content rectangle at `scale` within W × H.
    static QRect cropRect(const QRectF& content, double scale, int width, int height);
    // The output size of a crop: fitted to 1920 wide, then 1080 high, each
    // side cut down to a multiple of 16 (may be 0: no frame).
    static QSize targetSize(QSize crop);
    // The rectangle copied in top-left pixel coordinates; none when it misses.
    static std::shared_ptr<const rtc::VideoFrameBuffer> cropPixelBuffer(
        const std::shared_ptr<const rtc::VideoFrameBuffer>& buffer, const QRect& rect);
    // The same buffer when it already has the size; none for an empty size.
    static std::shared_ptr<const rtc::VideoFrameBuffer> scalePixelBuffer(
        const std::shared_ptr<const rtc::VideoFrameBuffer>& buffer, int width, int height);
    // Interleaved or planar samples copied within the buffer's capacity;
    // none when the format is missing or unusable.
    static std::optional<PcmBuffer> makePcmBuffer(const AudioSample& sample);

private:
    std::atomic<bool> didStopWithError_{false};
    mutable std::mutex mutex_; // handlers and continuation
    FrameHandler capturedFrameHandler_;
    PcmHandler pcmBufferHandler_;
    CaptureContinuation continuation_;
    const ScaleFallback scaleFallback_;
};
