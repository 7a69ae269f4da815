#include "media/RtcVideoSink.h"

#include "media/TimingReport.h"

#include "webrtc/VideoFrame.h"

#include "runtime/MainThread.h"

#include <QCoreApplication>

#include <vector>

namespace {

// Hands the frames of all sinks to their widgets in passes on the GUI
// thread, at most one per interval: the first frame after a quiet interval
// wakes the GUI thread at once; frames within the interval after a pass
// wait for a timer that runs while every interval brings frames, and stops
// after one that brings none.
class DisplayPasses {
public:
    static DisplayPasses& instance()
    {
        static DisplayPasses passes;
        return passes;
    }

    // Any thread.
    void frameWaiting(QPointer<QWidget> widget)
    {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(widget));
            if (wakePosted_ || timer_.isActive())
                return;
            wakePosted_ = true;
        }
        rt::postToMain([this] { wake(); });
    }

private:
    void wake()
    {
        {
            std::lock_guard lock(mutex_);
            const rt::SteadyTime now = rt::monotonicNow();
            // A clock that went back (another one installed) counts as quiet.
            if (lastPass_ && now >= *lastPass_ && now - *lastPass_ < RtcVideoSink::passInterval) {
                wakePosted_ = false;
                startTimer(std::chrono::ceil<rt::Millis>(*lastPass_ + RtcVideoSink::passInterval - now));
                return;
            }
        }
        // Frames that come meanwhile do not wake again: they are seen below.
        pass(false);
        std::lock_guard lock(mutex_);
        wakePosted_ = false;
        if (!waiting_.empty())
            startTimer(RtcVideoSink::passInterval);
    }

    // Under the lock, on the GUI thread.
    void startTimer(rt::Millis first)
    {
        timer_ = rt::every(RtcVideoSink::passInterval, QCoreApplication::instance(), [this] { pass(true); }, first);
    }

    void pass(bool timed)
    {
        std::vector<QPointer<QWidget>> due;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                if (timed) {
                    timer_.cancel();
                    timer_ = {};
                }
                return;
            }
            due.swap(waiting_);
            lastPass_ = rt::monotonicNow();
        }
        // A widget that died meanwhile cleared itself from its sink first;
        // its entry is null here.
        for (const QPointer<QWidget>& widget : due) {
            if (!widget)
                continue;
            QEvent event(RtcVideoSink::frameEvent());
            QCoreApplication::sendEvent(widget.data(), &event);
        }
    }

    std::mutex mutex_;
    std::vector<QPointer<QWidget>> waiting_;
    bool wakePosted_ = false;
    rt::TimerHandle timer_;
    std::optional<rt::SteadyTime> lastPass_;
};

} // namespace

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
    eventPosted_ = false; // a pass due for an earlier widget skips it once gone, or it answers
}

QEvent::Type RtcVideoSink::frameEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

std::optional<QSize> RtcVideoSink::takeFrameEvent(std::uint64_t shown)
{
    // Cleared before the frame is looked at: a frame stored after this
    // asks for a pass again, one stored before is seen here.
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
    // so the pointer handed on is alive now and null once it is gone. One
    // pass is asked for however fast frames come; the widget paints the
    // newest.
    if (!widget_ || eventPosted_.exchange(true))
        return;
    DisplayPasses::instance().frameWaiting(widget_);
}
