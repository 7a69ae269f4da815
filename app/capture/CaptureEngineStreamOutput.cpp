/*
 * Turns raw samples from a capture stream into video frames and PCM buffers and passes them to the
 * handlers. Complete screen samples are cropped to their content, shrunk to fit 1920 x 1080 and
 * rounded to multiples of 16; audio ranges are joined into one buffer of whole frames. The mutex
 * guards the handlers and the continuation, which are copied or moved out under it and used after
 * it is released. invalidate() ends the sequence normally and didStopWithError() ends it with an
 * error.
 */
#include "capture/CaptureEngineStreamOutput.h"

#include "capture/CaptureLog.h"

#include "webrtc/VideoFrame.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

CaptureStreamOutput::~CaptureStreamOutput() = default;
CaptureStream::~CaptureStream() = default;

CaptureEngineStreamOutput::CaptureEngineStreamOutput(CaptureContinuation continuation, ScaleFallback scaleFallback)
    : continuation_(std::move(continuation)), scaleFallback_(std::move(scaleFallback))
{
}

void CaptureEngineStreamOutput::setCapturedFrameHandler(FrameHandler handler)
{
    std::lock_guard lock(mutex_);
    capturedFrameHandler_ = std::move(handler);
}

void CaptureEngineStreamOutput::setPcmBufferHandler(PcmHandler handler)
{
    std::lock_guard lock(mutex_);
    pcmBufferHandler_ = std::move(handler);
}

// Safe to repeat: a second call finds empty handlers and an empty continuation. A sample whose
// handler was copied before the lock was taken may still be delivered afterwards.
void CaptureEngineStreamOutput::invalidate()
{
    CaptureContinuation ending;
    {
        std::lock_guard lock(mutex_);
        capturedFrameHandler_ = nullptr;
        pcmBufferHandler_ = nullptr;
        ending = std::move(continuation_);
        continuation_ = CaptureContinuation();
    }
    // Finished outside the lock, so whatever this sets off can call back into the output without
    // blocking on the mutex.
    ending.finish();
}

void CaptureEngineStreamOutput::didOutputScreenSample(const ScreenSample& sample)
{
    FrameHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = capturedFrameHandler_;
    }
    // An invalidated output makes no more frames.
    if (!handler)
        return;
    // Cropping and scaling run without the lock, so a slow frame doesn't hold up invalidate().
    if (auto frame = makeFrame(sample))
        handler(frame);
}

void CaptureEngineStreamOutput::didOutputAudioSample(const AudioSample& sample)
{
    PcmHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = pcmBufferHandler_;
    }
    if (!handler)
        return;
    if (auto buffer = makePcmBuffer(sample))
        handler(*buffer);
}

void CaptureEngineStreamOutput::didStopWithError(const CaptureError& error)
{
    CaptureLog::print(QStringLiteral("================didStopWithError: ") + error.description());
    CaptureLog::reportError(QStringLiteral("sck捕获异常 didStopWithError"), error.localizedDescription());
    // Set before the sequence ends, so a reader that reacts to the end already finds the flag
    // true.
    didStopWithError_.store(true);
    CaptureContinuation ending;
    {
        std::lock_guard lock(mutex_);
        ending = std::move(continuation_);
        continuation_ = CaptureContinuation();
    }
    ending.finish(error);
}

std::shared_ptr<const rtc::VideoFrameBuffer> CaptureEngineStreamOutput::makeFrame(const ScreenSample& sample) const
{
    // A missing status counts as incomplete, and the sample is dropped.
    if (!sample.status || *sample.status != FrameStatus::complete)
        return nullptr;
    if (!sample.contentRect || !sample.image)
        return nullptr;
    double scale = 0;
    // A missing, infinite or NaN scale goes to the fallback function, or to 2 if there is none.
    if (sample.scaleFactor && std::isfinite(*sample.scaleFactor))
        scale = *sample.scaleFactor;
    else
        scale = scaleFallback_ ? scaleFallback_() : 2;
    const int w = sample.image->width();
    const int h = sample.image->height();
    const QRect crop = cropRect(*sample.contentRect, scale, w, h);
    auto source = cropPixelBuffer(sample.image, crop);
    if (!source)
        source = sample.image;
    const QSize target = targetSize(crop.size());
    return scalePixelBuffer(source, target.width(), target.height());
}

// Scales the content rectangle to pixels, limits it to the image and rounds outwards so that
// partly covered pixels are kept. Content at (10.25, 20) of size 100.5 x 50 with s = 2 in a 1920 x
// 1080 image gives a left edge of 20.5, rounded down to 20, and a right edge of 221.5, rounded up
// to 222: the result is (20, 40), 202 x 100.
QRect CaptureEngineStreamOutput::cropRect(const QRectF& content, double s, int width, int height)
{
    const double W = width;
    const double H = height;
    const double cropX = std::max(0.0, std::min(content.x() * s, W));
    const double cropY = std::max(0.0, std::min(content.y() * s, H));
    const double cropW = std::max(1.0, std::min(content.width() * s, W - cropX));
    const double cropH = std::max(1.0, std::min(content.height() * s, H - cropY));
    const double left = std::floor(cropX);
    const double top = std::floor(cropY);
    const double right = std::ceil(cropX + cropW);
    const double bottom = std::ceil(cropY + cropH);
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// Shrinks to the limits but never enlarges. For 2560 x 1600, the width limit gives 1920 x 1200,
// then the height limit gives 1728 x 1080, and rounding down to multiples of 16 gives 1728 x 1072.
QSize CaptureEngineStreamOutput::targetSize(QSize crop)
{
    double tw = crop.width();
    double th = crop.height();
    if (tw <= 0 || th <= 0)
        return {0, 0};
    const double aspect = tw / th;
    if (tw > 1920) {
        tw = 1920;
        th = 1920 / aspect;
    }
    if (th > 1080) {
        th = 1080;
        tw = aspect * 1080;
    }
    // A side shorter than 16 becomes 0, for which scalePixelBuffer() returns no frame.
    const int w = int(std::trunc(tw)) / 16 * 16;
    const int h = int(std::trunc(th)) / 16 * 16;
    return {w, h};
}

std::shared_ptr<const rtc::VideoFrameBuffer> CaptureEngineStreamOutput::cropPixelBuffer(
    const std::shared_ptr<const rtc::VideoFrameBuffer>& buffer, const QRect& rect)
{
    if (!buffer)
        return nullptr;
    // The rectangle may reach past the image, so only the part inside is used; if nothing is left,
    // the result is null.
    const QRect bounded = rect.intersected(QRect(0, 0, buffer->width(), buffer->height()));
    if (bounded.isEmpty() || bounded.width() <= 0 || bounded.height() <= 0)
        return nullptr;
    // A crop that covers the whole image shares the buffer instead of converting and copying it.
    if (bounded == QRect(0, 0, buffer->width(), buffer->height()))
        return buffer;
    const QImage image = rtc::VideoFrame{buffer, 0, 0}.toImage();
    if (image.isNull())
        return nullptr;
    // Rows are copied top to bottom: the rectangle is in top-left coordinates.
    return rtc::VideoFrameBuffer::fromImage(image.copy(bounded));
}

std::shared_ptr<const rtc::VideoFrameBuffer> CaptureEngineStreamOutput::scalePixelBuffer(
    const std::shared_ptr<const rtc::VideoFrameBuffer>& buffer, int width, int height)
{
    if (!buffer || width <= 0 || height <= 0)
        return nullptr;
    // A frame that already has the target size is passed on without a conversion.
    if (buffer->width() == width && buffer->height() == height)
        return buffer;
    const QImage image = rtc::VideoFrame{buffer, 0, 0}.toImage();
    if (image.isNull())
        return nullptr;
    // The aspect ratio is ignored because the rounding to 16 has already changed it slightly, and
    // the frame must have exactly this size.
    return rtc::VideoFrameBuffer::fromImage(
        image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

std::optional<PcmBuffer> CaptureEngineStreamOutput::makePcmBuffer(const AudioSample& sample)
{
    if (!sample.format)
        return std::nullopt;
    // The format is itself a PcmBuffer, but only its description is used here; the audio comes
    // from the sample's ranges.
    const PcmBuffer& f = *sample.format;
    if (f.channels <= 0 || !(f.sampleRate > 0) || sample.sampleCount <= 0 ||
        sample.sampleCount > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    const qint64 frameBytes = qint64(f.channels) * PcmBuffer::bytesPerSample(f.format);
    // Stereo Float32 has 8 bytes per frame, so 480 samples make a capacity of 3840 bytes.
    const qint64 capacity = frameBytes * sample.sampleCount;
    // The capacity must fit an int, as the casts below rely on it.
    if (capacity > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    PcmBuffer out;
    out.format = f.format;
    out.interleaved = f.interleaved;
    out.channels = f.channels;
    out.sampleRate = f.sampleRate;
    out.bytes.reserve(int(capacity));
    // The ranges are joined in order, and whatever exceeds the capacity is ignored.
    for (const QByteArray& range : sample.ranges) {
        const qint64 room = capacity - out.bytes.size();
        if (room <= 0)
            break;
        out.bytes.append(range.constData(), int(std::min<qint64>(room, range.size())));
    }
    // Channel planes are located by the frame count, so lowering it for short planar data would
    // make later channels start in the wrong place. Interleaved data can simply lose its last
    // frames.
    if (!f.interleaved && out.bytes.size() < capacity) {
        // Planar data must fill every channel's plane.
        return std::nullopt;
    }
    // Short interleaved data keeps its whole frames: 3001 bytes at 8 per frame give 375 frames,
    // and the odd last byte is cut off.
    out.frameLength = uint32_t(out.bytes.size() / frameBytes);
    out.bytes.truncate(int(qint64(out.frameLength) * frameBytes));
    if (out.frameLength == 0)
        return std::nullopt;
    return out;
}
