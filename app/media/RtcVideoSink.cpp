#include "media/RtcVideoSink.h"

#include "media/TimingReport.h"

#include "webrtc/VideoFrame.h"

#include <QCoreApplication>

void RtcVideoSink::setSize(int width, int height)
{
    SizeListener listener;
    {
        std::lock_guard lock(mutex_);
        size_ = QSize(width, height);
        listener = sizeListener_;
    }
    if (listener)
        listener(QSize(width, height));
}

void RtcVideoSink::renderFrame(const rtc::VideoFrame* frame)
{
    {
        std::lock_guard lock(mutex_);
        frame_ = frame ? *frame : rtc::VideoFrame();
        image_ = QImage();
        imageCurrent_ = !frame_.buffer;
        ++number_;
        announceFrame();
    }
    if (frame && frames_++ == 0 && timing::enabled() && frame->buffer) {
        // The first decoded frame, for a benchmark's join timeline.
        const auto line = QStringLiteral("first video frame decoded %1x%2")
                              .arg(frame->buffer->width())
                              .arg(frame->buffer->height());
        timing::printLine(line.toUtf8().constData());
    }
}

void RtcVideoSink::renderFitted(const rtc::VideoFrame& frame)
{
    const rtc::FrameSize wanted = wantedSize();
    if (wanted.empty() || !frame.buffer) {
        renderFrame(&frame);
        return;
    }
    const rtc::FrameSize fitted = rtc::fittedFrameSize({frame.width(), frame.height()}, wanted);
    QImage image = frame.toImage(QSize(fitted.width, fitted.height));
    if (image.isNull()) {
        renderFrame(&frame);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        frame_ = rtc::VideoFrame();
        image_ = std::move(image);
        imageCurrent_ = true;
        ++number_;
        announceFrame();
    }
    ++frames_;
}

rtc::FrameSize RtcVideoSink::wantedSize() const
{
    std::lock_guard lock(mutex_);
    return {wanted_.width(), wanted_.height()};
}

void RtcVideoSink::setWantedSize(QSize size)
{
    std::lock_guard lock(mutex_);
    wanted_ = size.isValid() ? size : QSize();
}

void RtcVideoSink::setSizeListener(SizeListener listener)
{
    std::lock_guard lock(mutex_);
    sizeListener_ = std::move(listener);
}

void RtcVideoSink::setWidget(QWidget* widget)
{
    std::lock_guard lock(mutex_);
    widget_ = widget;
    eventPosted_ = false; // an event to an earlier widget is dropped with it or answered by it
}

QEvent::Type RtcVideoSink::frameEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

std::optional<QSize> RtcVideoSink::takeFrameEvent(std::uint64_t shown)
{
    // Cleared before the frame is looked at: a frame stored after this
    // posts again, one stored before is seen here.
    eventPosted_ = false;
    std::lock_guard lock(mutex_);
    if (number_ == shown)
        return std::nullopt;
    if (imageCurrent_)
        return image_.size();
    return QSize(frame_.width(), frame_.height());
}

QImage RtcVideoSink::currentImage(std::uint64_t* number) const
{
    rtc::VideoFrame frame;
    std::uint64_t taken = 0;
    {
        std::lock_guard lock(mutex_);
        if (number)
            *number = number_;
        if (imageCurrent_)
            return image_;
        frame = frame_;
        taken = number_;
    }
    // Converted outside the lock, so the engine thread never waits for it.
    QImage image = frame.toImage();
    ++conversions_;
    std::lock_guard lock(mutex_);
    if (number_ == taken) {
        image_ = image;
        imageCurrent_ = true;
    }
    return image;
}

QSize RtcVideoSink::frameSize() const
{
    std::lock_guard lock(mutex_);
    return size_;
}

void RtcVideoSink::announceFrame()
{
    // Called under the lock: the widget clears itself here before it dies,
    // and Qt drops events posted to a deleted object. One event waits at a
    // time however fast frames come; the widget paints the newest.
    if (!widget_ || eventPosted_.exchange(true))
        return;
    QCoreApplication::postEvent(widget_.data(), new QEvent(frameEvent()));
}
