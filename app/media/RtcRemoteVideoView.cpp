/*
 * Ties a video sink, its lazily made widget and a delegate into one shared state on which copied
 * wrappers act together. Frames enter through the sink that renderer() hands out, and the widget
 * from view() paints from that same sink. A size change runs from the sink's listener to the
 * delegate on the reporting thread. The mutex guards only the delegate pointer.
 */
#include "media/RtcRemoteVideoView.h"

#include "media/RtcVideoSink.h"
#include "media/RtcVideoWidget.h"

#include <QPointer>

#include <atomic>
#include <mutex>

struct RtcRemoteVideoView::State {
    std::shared_ptr<RtcVideoSink> sink = std::make_shared<RtcVideoSink>();
    QPointer<RtcVideoWidget> widget;
    std::mutex mutex;
    std::weak_ptr<RtcRemoteVideoViewDelegate> delegate;
    std::atomic<std::uint32_t> minFrameTimeStamp{0};

    ~State()
    {
        // A widget nobody adopted goes with its last wrapper; an adopted one
        // when its tile lets it go.
        // The last wrapper may go on an engine thread.
        if (RtcVideoWidget* w = widget.data())
            QMetaObject::invokeMethod(w, &RtcVideoWidget::deleteWhenOrphaned, Qt::QueuedConnection);
    }
};

RtcRemoteVideoView::RtcRemoteVideoView() : state_(std::make_shared<State>())
{
    bindReports(state_);
}

// Wraps a state whose listener is already bound, so bindReports is not called again.
RtcRemoteVideoView::RtcRemoteVideoView(std::shared_ptr<State> state) : state_(std::move(state)) {}

RtcRemoteVideoView::RtcRemoteVideoView(const RtcRemoteVideoView& other) = default;
RtcRemoteVideoView& RtcRemoteVideoView::operator=(const RtcRemoteVideoView& other) = default;
RtcRemoteVideoView::~RtcRemoteVideoView() = default;

void RtcRemoteVideoView::bindReports(const std::shared_ptr<State>& state)
{
    // The state owns the sink and the sink owns the listener: a strong pointer here would form a
    // cycle and keep all three alive.
    std::weak_ptr<State> weak = state;
    state->sink->setSizeListener([weak](QSize size) {
        auto s = weak.lock();
        if (!s)
            return;
        std::shared_ptr<RtcRemoteVideoViewDelegate> d;
        {
            std::lock_guard lock(s->mutex);
            d = s->delegate.lock();
        }
        // Called after the lock is released, because the delegate may call delegate() or
        // setDelegate(), which take the same non-recursive mutex.
        if (d)
            d->remoteVideoViewDidChangeVideoViewSize(RtcRemoteVideoView(s), QSizeF(size));
    });
}

QWidget* RtcRemoteVideoView::view()
{
    // The pointer also turns null when Qt deletes the widget, for example with its parent; the
    // next call then makes a new one on the same sink.
    if (!state_->widget)
        state_->widget = new RtcVideoWidget(state_->sink);
    return state_->widget;
}

void RtcRemoteVideoView::setView(const RtcRemoteVideoView& other)
{
    if (other.state_ == state_)
        return;
    // Keep this wrapper's delegate on the adopted view.
    auto d = delegate();
    state_ = other.state_;
    // Replaces the delegate for every wrapper sharing the adopted state; without one here, the
    // adopted state's delegate stays.
    if (d)
        setDelegate(d);
}

std::shared_ptr<rtc::VideoRenderer> RtcRemoteVideoView::renderer() const
{
    return state_->sink;
}

std::shared_ptr<RtcRemoteVideoViewDelegate> RtcRemoteVideoView::delegate() const
{
    std::lock_guard lock(state_->mutex);
    return state_->delegate.lock();
}

void RtcRemoteVideoView::setDelegate(std::weak_ptr<RtcRemoteVideoViewDelegate> delegate)
{
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

void RtcRemoteVideoView::setMinFrameTimeStamp(std::uint32_t timestamp)
{
    state_->minFrameTimeStamp = timestamp;
}

std::uint32_t RtcRemoteVideoView::minFrameTimeStamp() const
{
    return state_->minFrameTimeStamp.load();
}

QSize RtcRemoteVideoView::frameSize() const
{
    return state_->sink->frameSize();
}

int RtcRemoteVideoView::framesRendered() const
{
    return state_->sink->framesRendered();
}

bool RtcRemoteVideoView::sharesViewWith(const RtcRemoteVideoView& other) const
{
    return state_ == other.state_;
}
