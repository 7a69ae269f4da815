#include "media/RtcVideoSink.h"

#include "media/TimingReport.h"

#include "webrtc/VideoFrame.h"

#include <QMetaObject>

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
    }
    if (frame && frames_++ == 0 && timing::enabled() && frame->buffer) {
        // The first decoded frame, for a benchmark's join timeline.
        const auto line = QStringLiteral("first video frame decoded %1x%2")
                              .arg(frame->buffer->width())
                              .arg(frame->buffer->height());
        timing::printLine(line.toUtf8().constData());
    }
    scheduleRepaint();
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
    }
    ++frames_;
    scheduleRepaint();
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
}

QImage RtcVideoSink::currentImage() const
{
    rtc::VideoFrame frame;
    {
        std::lock_guard lock(mutex_);
        if (imageCurrent_)
            return image_;
        frame = frame_;
    }
    // Converted outside the lock, so the engine thread never waits for it.
    QImage image = frame.toImage();
    ++conversions_;
    std::lock_guard lock(mutex_);
    if (!imageCurrent_ && frame_.buffer == frame.buffer) {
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

void RtcVideoSink::scheduleRepaint()
{
    // Posted under the lock: the widget clears itself here before it dies,
    // and Qt drops events posted to a deleted object.
    std::lock_guard lock(mutex_);
    if (!widget_ || repaintPending_.exchange(true))
        return;
    // One queued repaint at a time however fast frames come.
    QWidget* widget = widget_.data();
    QMetaObject::invokeMethod(
        widget,
        [this, widget] {
            repaintPending_ = false;
            widget->update();
        },
        Qt::QueuedConnection);
}
