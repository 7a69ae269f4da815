#pragma once

// Turns the touches of a room device, already mapped into root coordinates,
// into left-button mouse events: a short touch is a click, a moving touch a
// drag, a second tap near the first within the double-click interval lands on
// the first one's point, and the watchdog tick releases a touch whose up never
// came. Every entry point only queues its step on the adapter's own queue.
// Create it with std::make_shared: the delayed press holds it weakly.

#include "runtime/Clock.h"
#include "runtime/SerialQueue.h"

#include <QPointF>

#include <cstdint>
#include <memory>

namespace x11 {
class InputInjector;
enum class MouseEventType;
} // namespace x11

class TouchMouseClickAdapter : public std::enable_shared_from_this<TouchMouseClickAdapter> {
public:
    static constexpr double moveThreshold = 4.0;
    static constexpr double dragThreshold = 6.0;
    static constexpr std::uint64_t MOVE_SEND_INTERVAL_MS = 8;
    static constexpr std::uint64_t DELAY_MOUSE_DOWN_MS = 80;
    static constexpr std::uint64_t DRAG_TIMEOUT_MS = 5000;
    static constexpr std::uint64_t DRAG_IDLE_RELEASE_MS = 700;
    static constexpr double snapRadius = 16.0;

    // `doubleClickInterval`: the desktop's, read on the GUI thread by the caller.
    TouchMouseClickAdapter(std::shared_ptr<x11::InputInjector> injector, rt::Millis doubleClickInterval);
    ~TouchMouseClickAdapter();
    TouchMouseClickAdapter(const TouchMouseClickAdapter&) = delete;
    TouchMouseClickAdapter& operator=(const TouchMouseClickAdapter&) = delete;

    void touchDown(double x, double y);
    void touchMove(double x, double y);
    void touchUp(double x, double y);
    void tick();
    // Lets go of the current touch now, its button too (control withdrawn).
    void releaseTouch();

    // Waits until every step queued so far has run (not from the queue).
    void waitUntilIdle();

private:
    std::uint64_t nowMs() const;
    void post(x11::MouseEventType type, QPointF p);
    void cancelPendingDown();
    void scheduleDelayedDown();
    void release();
    void doTouchDown(QPointF p);
    void doDelayedDown(std::uint64_t token);
    void doTouchMove(QPointF p);
    void doTouchUp(QPointF p);
    void doTick();

    const std::shared_ptr<x11::InputInjector> injector_;
    const std::uint64_t doubleClickIntervalMs_;

    // State of the adapter's queue.
    bool pressed_ = false;
    bool real_mouse_down_sent_ = false;
    QPointF down_pt_;
    QPointF last_sent_pt_;
    std::uint64_t down_time_ms_ = 0;
    std::uint64_t last_move_sent_ms_ = 0;
    std::uint64_t last_input_ms_ = 0;
    rt::TimerHandle pendingDownTimer_;
    std::uint64_t pendingDownToken_ = 0; // 0: no delayed down pending
    std::uint64_t nextToken_ = 0;
    QPointF last_click_pt_;
    std::uint64_t last_click_time_ms_ = 0;
    bool has_last_click_ = false;

    // Last: stops (running what is queued) before the state above goes.
    rt::SerialQueue queue_;
};
