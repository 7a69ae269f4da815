#pragma once

// Invisible views that turn pointer activity over an area into calls.
// TrackView reports entering, moving, leaving, clicks and right clicks while
// it is the topmost view under the pointer; every press is passed on to the
// parent afterwards, so a row beneath still reacts. MouseTrackView reports
// moves and an idle pointer.

#include "runtime/Clock.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

class QMouseEvent;

class TrackView : public QWidget {
    Q_OBJECT
public:
    explicit TrackView(QWidget* parent = nullptr);

    bool isMouseOver() const { return isMouseOver_; }
    bool hasMouseEntered() const { return hasMouseEntered_; }

    // Click handler on double clicks instead of single clicks.
    bool shouldDoubleClick = false;

    std::function<void(QEvent*)> mouseEnterHandler;
    std::function<void(QEvent*)> mouseExitHandler;
    std::function<void(QMouseEvent*)> mouseMoveHandler;
    std::function<void(QMouseEvent*)> mouseDownHandler;
    std::function<void(QMouseEvent*)> rightMouseDownHandler;

    // Data the owner attaches for its handlers.
    QVariantMap userInfo;

    // Whether this view is the topmost one at `pos` (view coordinates).
    bool isTopmostAt(const QPointF& pos) const;

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isMouseOver_ = false;
    bool hasMouseEntered_ = false;
};

class MouseTrackView : public QWidget {
    Q_OBJECT
public:
    explicit MouseTrackView(QWidget* parent = nullptr);
    ~MouseTrackView() override;

    std::function<void()> mouseMoveHandler;
    std::function<void()> stopHandler;

    // 0: the idle timer restarts on every move; 1: it starts when the
    // pointer leaves and is void when it came back; other values: no timer.
    qint8 stopType = 0;
    // Idle time in seconds.
    double duration = 3.0;

    bool hasMouseEntered() const { return hasMouseEntered_; }
    bool isIdleTimerRunning() const { return idleTimer_.isActive(); }

    // Stores `seconds` in `duration`, drops a running timer and, when
    // `start`, starts a new one-shot timer of that length.
    void startIdleTimer(bool start, double seconds);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void idleTimerFired();

    bool hasMouseEntered_ = false;
    rt::TimerHandle idleTimer_;
};
