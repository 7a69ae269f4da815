/*
 * A small state machine that turns touch down, move and up into left-button events. The public
 * calls queue their steps on one serial queue, and only those steps touch the state, so it needs
 * no lock. A down just moves the pointer and arms a delayed press; the timer, a drag or the up,
 * whichever comes first, sends the real press. release() ends a touch that gets no up.
 */
#include "sharing/TouchMouseClickAdapter.h"

#include "x11/InputInjector.h"

#include <chrono>
#include <thread>

namespace {

// Compared with squared thresholds, which saves the root: offsets of 3 and 4 give 25, below the
// drag threshold's 36.
double squaredDistance(QPointF a, QPointF b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

// The short waits keep the events of one step together on the queue.
void waitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

// A negative interval becomes 0 before the unsigned cast, which would otherwise turn it into an
// enormous one.
TouchMouseClickAdapter::TouchMouseClickAdapter(std::shared_ptr<x11::InputInjector> injector,
                                               rt::Millis doubleClickInterval)
    : injector_(std::move(injector)),
      doubleClickIntervalMs_(std::uint64_t(std::max<rt::Millis::rep>(doubleClickInterval.count(), 0))),
      queue_(QStringLiteral("com.zuvanor.touch.mouse.adapter"))
{
}

TouchMouseClickAdapter::~TouchMouseClickAdapter()
{
    // Queued steps hold a plain `this`, so the queue has to stop first. A step that still runs may
    // arm the timer, hence the cancel after it.
    queue_.shutdown();
    pendingDownTimer_.cancel();
}

void TouchMouseClickAdapter::touchDown(double x, double y)
{
    queue_.async([this, p = QPointF(x, y)] { doTouchDown(p); });
}

void TouchMouseClickAdapter::touchMove(double x, double y)
{
    queue_.async([this, p = QPointF(x, y)] { doTouchMove(p); });
}

void TouchMouseClickAdapter::touchUp(double x, double y)
{
    queue_.async([this, p = QPointF(x, y)] { doTouchUp(p); });
}

void TouchMouseClickAdapter::tick()
{
    queue_.async([this] { doTick(); });
}

void TouchMouseClickAdapter::releaseTouch()
{
    queue_.async([this] {
        if (pressed_)
            release();
    });
}

void TouchMouseClickAdapter::waitUntilIdle()
{
    queue_.sync([] {});
}

std::uint64_t TouchMouseClickAdapter::nowMs() const
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(rt::monotonicNow().time_since_epoch()).count());
}

void TouchMouseClickAdapter::post(x11::MouseEventType type, QPointF p)
{
    // A failed event is skipped; the step goes on with its state changes.
    if (injector_)
        injector_->postMouse(type, p);
}

// Cancelling the timer cannot take back a step it has already queued. Clearing the token does:
// tokens start at 1, so a late step no longer matches.
void TouchMouseClickAdapter::cancelPendingDown()
{
    pendingDownTimer_.cancel();
    pendingDownTimer_ = {};
    pendingDownToken_ = 0;
}

void TouchMouseClickAdapter::scheduleDelayedDown()
{
    const std::uint64_t token = ++nextToken_;
    pendingDownToken_ = token;
    std::weak_ptr<TouchMouseClickAdapter> weak = weak_from_this();
    pendingDownTimer_ = rt::after(rt::Millis(DELAY_MOUSE_DOWN_MS), nullptr, [weak, token] {
        // The weak hold lets the adapter go while a timer is pending. The queued step may use the
        // plain pointer because the destructor stops the queue before the state goes.
        if (auto self = weak.lock()) {
            TouchMouseClickAdapter* adapter = self.get();
            adapter->queue_.async([adapter, token] { adapter->doDelayedDown(token); });
        }
    });
}

// Lets the button up at the last point sent, or sends nothing if it was never pressed. Forgetting
// the last click keeps the next tap from snapping to it.
void TouchMouseClickAdapter::release()
{
    cancelPendingDown();
    if (real_mouse_down_sent_) {
        post(x11::MouseEventType::leftUp, last_sent_pt_);
        waitMs(1);
    }
    pressed_ = false;
    real_mouse_down_sent_ = false;
    has_last_click_ = false;
}

void TouchMouseClickAdapter::doTouchDown(QPointF p)
{
    // A second down without an up first ends the old touch, so its button does not stay pressed.
    if (pressed_)
        release();
    const std::uint64_t now = nowMs();
    // A double click needs both presses close together. After a click at (100, 100), a tap in time
    // at (110, 108) has the squared distance 164, within 16 * 16 = 256, and moves to (100, 100).
    if (has_last_click_ && now - last_click_time_ms_ <= doubleClickIntervalMs_ &&
        squaredDistance(p, last_click_pt_) <= snapRadius * snapRadius)
        p = last_click_pt_;
    cancelPendingDown();
    post(x11::MouseEventType::moved, p);
    pressed_ = true;
    real_mouse_down_sent_ = false;
    down_pt_ = last_sent_pt_ = p;
    down_time_ms_ = last_move_sent_ms_ = last_input_ms_ = now;
    scheduleDelayedDown();
}

void TouchMouseClickAdapter::doDelayedDown(std::uint64_t token)
{
    // Drops a step whose touch has ended, was replaced, or has already become a drag.
    if (token != pendingDownToken_ || !pressed_ || real_mouse_down_sent_)
        return;
    post(x11::MouseEventType::moved, down_pt_);
    waitMs(1);
    post(x11::MouseEventType::leftDown, down_pt_);
    real_mouse_down_sent_ = true;
}

void TouchMouseClickAdapter::doTouchMove(QPointF p)
{
    if (!pressed_)
        return;
    const std::uint64_t now = nowMs();
    // Noted before the filters below, so a finger that hardly moves still counts as active for the
    // idle release in doTick().
    last_input_ms_ = now;
    if (squaredDistance(p, last_sent_pt_) <= moveThreshold * moveThreshold)
        return;
    // A move that comes too soon is dropped, not kept for later; the next move or the up brings
    // the newer position.
    if (now - last_move_sent_ms_ < MOVE_SEND_INTERVAL_MS)
        return;
    if (!real_mouse_down_sent_) {
        // Up to here the touch can still become a click. A step of 5 pixels only moves the
        // pointer, one of 7 starts a drag.
        if (squaredDistance(p, down_pt_) < dragThreshold * dragThreshold) {
            post(x11::MouseEventType::moved, p);
            last_sent_pt_ = p;
            last_move_sent_ms_ = now;
            return;
        }
        // The drag presses at the point first touched, so it grabs what lay there and not what is
        // under the finger now.
        cancelPendingDown();
        post(x11::MouseEventType::moved, down_pt_);
        waitMs(1);
        post(x11::MouseEventType::leftDown, down_pt_);
        waitMs(1);
        real_mouse_down_sent_ = true;
    }
    post(x11::MouseEventType::leftDragged, p);
    last_sent_pt_ = p;
    last_move_sent_ms_ = now;
}

void TouchMouseClickAdapter::doTouchUp(QPointF p)
{
    if (!pressed_)
        return;
    last_input_ms_ = nowMs();
    cancelPendingDown();
    const double d2 = squaredDistance(p, down_pt_);
    const double near = dragThreshold * dragThreshold;
    // The up came before the delayed press, so the whole click is sent here. A small drift still
    // clicks the point first touched.
    if (!real_mouse_down_sent_) {
        const QPointF q = d2 <= near ? down_pt_ : p;
        post(x11::MouseEventType::moved, q);
        waitMs(1);
        post(x11::MouseEventType::leftDown, q);
        waitMs(2);
        post(x11::MouseEventType::leftUp, q);
        last_click_pt_ = q;
        last_click_time_ms_ = nowMs();
        has_last_click_ = true;
    } else {
        post(x11::MouseEventType::leftDragged, p);
        waitMs(1);
        post(x11::MouseEventType::leftUp, p);
        // A press that ended near its start counts as a click the next tap may snap to; a real
        // drag does not.
        if (d2 <= near) {
            last_click_pt_ = down_pt_;
            last_click_time_ms_ = nowMs();
            has_last_click_ = true;
        } else {
            has_last_click_ = false;
        }
    }
    pressed_ = false;
    real_mouse_down_sent_ = false;
    last_sent_pt_ = p;
}

void TouchMouseClickAdapter::doTick()
{
    if (!pressed_)
        return;
    const std::uint64_t now = nowMs();
    // The 5000 ms limit runs from the down, even while moves keep coming. The 700 ms limit runs
    // from the last input and applies only once the button is pressed.
    if (now - down_time_ms_ > DRAG_TIMEOUT_MS)
        release();
    else if (real_mouse_down_sent_ && now - last_input_ms_ > DRAG_IDLE_RELEASE_MS)
        release();
}
