#include "media/RtcVideoSink.h"

#include "media/TimingReport.h"

#include "webrtc/VideoFrame.h"

#include "runtime/MainThread.h"

#include <QCoreApplication>

#include <algorithm>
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
    Entry entry;
    if (frame)
        entry.frame = *frame;
    entry.imageCurrent = !entry.frame.buffer;
    store(std::move(entry));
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
    Entry entry;
    entry.image = std::move(image);
    store(std::move(entry));
    ++frames_;
}

namespace {

// Frames behind the newest that wait for their paint: a second at 30 frames
// a second, so that a GUI thread kept off its CPU that long by a busy
// machine still paints every frame, one pass after the other. Large
// pictures wait in fewer (but never fewer than two), within a bound on
// their memory.
constexpr std::size_t kWaitingFrames = 30;
constexpr std::size_t kMinWaitingFrames = 2;
constexpr qsizetype kWaitingBytes = 16 * 1024 * 1024;

} // namespace

void RtcVideoSink::store(Entry entry)
{
    std::lock_guard lock(mutex_);
    entry.number = ++number_;
    const auto picture = [](const Entry& e) { return e.frame.buffer || !e.image.isNull(); };
    // A clearing drops what waits; the frame it replaces waits for its paint.
    if (!picture(entry)) {
        waiting_.clear();
    } else if (latest_.number > taken_ && picture(latest_)) {
        waiting_.push_back(std::move(latest_));
        const auto bytes = [](const Entry& e) {
            return e.image.isNull() ? qsizetype(e.frame.width()) * e.frame.height() * 4 : e.image.sizeInBytes();
        };
        qsizetype held = 0;
        for (const Entry& e : waiting_)
            held += bytes(e);
        while (waiting_.size() > kWaitingFrames || (waiting_.size() > kMinWaitingFrames && held > kWaitingBytes)) {
            held -= bytes(waiting_.front());
            waiting_.pop_front();
        }
    }
    latest_ = std::move(entry);
    announceFrame();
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
    // Another widget starts from the newest frame.
    waiting_.clear();
    taken_ = number_;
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
    const auto newer = [shown](const Entry& e) { return e.number > shown; };
    const auto waiting = std::find_if(waiting_.begin(), waiting_.end(), newer);
    const Entry& next = waiting != waiting_.end() ? *waiting : latest_;
    if (next.imageCurrent)
        return next.image.size();
    return QSize(next.frame.width(), next.frame.height());
}

QImage RtcVideoSink::currentImage(std::uint64_t* number) const
{
    std::unique_lock lock(mutex_);
    if (number)
        *number = latest_.number;
    return pictureOf(lock, latest_);
}

QImage RtcVideoSink::nextImage(std::uint64_t shown, std::uint64_t* number)
{
    std::unique_lock lock(mutex_);
    while (!waiting_.empty() && waiting_.front().number <= shown)
        waiting_.pop_front();
    const Entry& next = waiting_.empty() ? latest_ : waiting_.front();
    taken_ = std::max(taken_, next.number);
    if (number)
        *number = next.number;
    if (!waiting_.empty())
        announceFrame(); // the newer ones get the next passes
    return pictureOf(lock, next);
}

QImage RtcVideoSink::pictureOf(std::unique_lock<std::mutex>& lock, const Entry& entry) const
{
    if (entry.imageCurrent)
        return entry.image;
    const rtc::VideoFrame frame = entry.frame;
    const std::uint64_t taken = entry.number;
    // Converted outside the lock, so the engine thread never waits for it.
    lock.unlock();
    QImage image = frame.toImage();
    ++conversions_;
    lock.lock();
    // Kept for the next paint where the entry is still held.
    Entry* same = latest_.number == taken ? &latest_ : nullptr;
    for (Entry& e : waiting_)
        same = e.number == taken ? &e : same;
    if (same) {
        same->image = image;
        same->imageCurrent = true;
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
