#include "media/DesktopVideoCapturer.h"

#include "media/DesktopMouseCapturer.h"

#include "x11/DesktopCaptureSource.h"

#include "webrtc/VideoSource.h"

#include <QSize>

#include <mutex>

struct DesktopVideoCapturer::Shared {
    std::mutex mutex;
    std::weak_ptr<rtc::VideoSource> delegate;
    std::shared_ptr<DesktopMouseCapturer> mouseCapturer;
    QSize lastSize;

    // The next frame tells the cursor capturer its size again.
    void retarget(std::optional<x11::CaptureTarget> target)
    {
        if (mouseCapturer)
            mouseCapturer->setCaptureTarget(target);
        std::lock_guard lock(mutex);
        lastSize = QSize();
    }

    void onFrame(const rtc::VideoFrame& frame)
    {
        std::shared_ptr<rtc::VideoSource> sink;
        std::shared_ptr<DesktopMouseCapturer> mouse;
        bool resized = false;
        const QSize size(frame.width(), frame.height());
        {
            std::lock_guard lock(mutex);
            sink = delegate.lock();
            mouse = mouseCapturer;
            resized = size != lastSize;
            lastSize = size;
        }
        if (resized && mouse)
            mouse->setMappedSize(size);
        if (sink)
            sink->pushFrame(frame);
    }
};

DesktopVideoCapturer::DesktopVideoCapturer(std::weak_ptr<rtc::VideoSource> delegate,
                                           std::shared_ptr<DesktopMouseCapturer> mouseCapturer,
                                           std::unique_ptr<x11::DesktopCaptureSource> source)
    : shared_(std::make_shared<Shared>()), source_(std::move(source))
{
    shared_->delegate = std::move(delegate);
    shared_->mouseCapturer = std::move(mouseCapturer);
    if (source_) {
        std::weak_ptr<Shared> weak = shared_;
        source_->setFrameHandler([weak](const rtc::VideoFrame& frame) {
            if (auto s = weak.lock())
                s->onFrame(frame);
        });
    }
}

DesktopVideoCapturer::~DesktopVideoCapturer()
{
    if (source_)
        source_->stop();
}

void DesktopVideoCapturer::setDelegate(std::weak_ptr<rtc::VideoSource> delegate)
{
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = std::move(delegate);
}

std::shared_ptr<rtc::VideoSource> DesktopVideoCapturer::delegate() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->delegate.lock();
}

std::int32_t DesktopVideoCapturer::startCapturingFromDesktopId(bool isScreen, std::int64_t desktopId)
{
    if (!source_)
        return x11::DesktopCaptureSource::kCaptureFailed;
    const x11::CaptureTarget target{isScreen, desktopId};
    const int result = source_->start(target);
    if (result == x11::DesktopCaptureSource::kOk)
        shared_->retarget(target);
    return result;
}

std::int32_t DesktopVideoCapturer::selectDesktopSource(bool isScreen, std::int64_t desktopId)
{
    if (!source_)
        return x11::DesktopCaptureSource::kCaptureFailed;
    const x11::CaptureTarget target{isScreen, desktopId};
    const int result = source_->select(target);
    if (result == x11::DesktopCaptureSource::kOk)
        shared_->retarget(target);
    return result;
}

std::int32_t DesktopVideoCapturer::stopCapture()
{
    if (!source_)
        return x11::DesktopCaptureSource::kOk;
    const int result = source_->stop();
    shared_->retarget(std::nullopt);
    return result;
}

void DesktopVideoCapturer::selectVideoFluencyPreferred(bool fluency)
{
    if (source_)
        source_->setFluencyPreferred(fluency);
}
