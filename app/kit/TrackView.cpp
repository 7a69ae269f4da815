/*
 * Turns Qt pointer events into handler calls once the view is found to be the one under the
 * pointer. In TrackView isMouseOver_ records that an enter was reported, so an exit is reported
 * only after an enter. MouseTrackView is independent of it: its moves and leaves restart one idle
 * timer, and stopType decides which of them does.
 */
#include "kit/TrackView.h"

#include <QChildEvent>
#include <QEnterEvent>
#include <QMouseEvent>

#include <chrono>

TrackView::TrackView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

// childAt() skips widgets that are transparent for the mouse, which event() makes of child
// widgets, so the view's own content does not hide it. As its own window the view is never
// returned by childAt(), hence the plain rectangle test.
bool TrackView::isTopmostAt(const QPointF& pos) const
{
    const QWidget* top = window();
    if (!top || !isVisible())
        return false;
    const QPoint inWindow = mapTo(top, pos.toPoint());
    if (top == this)
        return rect().contains(pos.toPoint());
    return top->childAt(inWindow) == this;
}

bool TrackView::event(QEvent* event)
{
    // The area is the view's own: children never take the pointer from it.
    if (event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return QWidget::event(event);
}

void TrackView::enterEvent(QEnterEvent* event)
{
    hasMouseEntered_ = true;
    if (isTopmostAt(event->position())) {
        isMouseOver_ = true;
        if (mouseEnterHandler)
            mouseEnterHandler(event);
    }
    QWidget::enterEvent(event);
}

void TrackView::mouseMoveEvent(QMouseEvent* event)
{
    if (hasMouseEntered_ && isTopmostAt(event->position())) {
        // A view that was covered when the pointer came in reports the enter here, on the first
        // move that finds it topmost.
        if (!isMouseOver_) {
            isMouseOver_ = true;
            if (mouseEnterHandler)
                mouseEnterHandler(event);
        }
        if (mouseMoveHandler)
            mouseMoveHandler(event);
    }
    event->ignore();
}

void TrackView::leaveEvent(QEvent* event)
{
    hasMouseEntered_ = false;
    if (isMouseOver_) {
        isMouseOver_ = false;
        if (mouseExitHandler)
            mouseExitHandler(event);
    } else {
        hasMouseEntered_ = true;
    }
    QWidget::leaveEvent(event);
}

void TrackView::mousePressEvent(QMouseEvent* event)
{
    if (!isHidden()) {
        if (event->button() == Qt::LeftButton && !shouldDoubleClick && mouseDownHandler)
            mouseDownHandler(event);
        else if (event->button() == Qt::RightButton && rightMouseDownHandler)
            rightMouseDownHandler(event);
    }
    event->ignore();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so the two
// methods share mouseDownHandler and shouldDoubleClick picks the one that calls it.
void TrackView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!isHidden() && event->button() == Qt::LeftButton && shouldDoubleClick && mouseDownHandler)
        mouseDownHandler(event);
    event->ignore();
}

void TrackView::mouseReleaseEvent(QMouseEvent* event)
{
    event->ignore();
}

MouseTrackView::MouseTrackView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

MouseTrackView::~MouseTrackView()
{
    idleTimer_.cancel();
}

void MouseTrackView::startIdleTimer(bool start, double seconds)
{
    duration = seconds;
    idleTimer_.cancel();
    idleTimer_ = rt::TimerHandle();
    if (!start)
        return;
    // Fractions of a millisecond are cut off: 3.0 gives 3000 ms, 0.0015 gives 1 ms.
    const auto delay = rt::Millis(static_cast<qint64>(seconds * 1000.0));
    idleTimer_ = rt::clock().schedule(delay, rt::Millis(0), this, [this] { idleTimerFired(); });
}

void MouseTrackView::idleTimerFired()
{
    // Coming back does not cancel the timer, it is only ignored here: with 3 s, a leave at 0 s and
    // a return at 2 s, the firing at 3 s calls nothing.
    if (stopType == 1 && hasMouseEntered_)
        return;
    if (stopHandler)
        stopHandler();
}

void MouseTrackView::mouseMoveEvent(QMouseEvent* event)
{
    if (mouseMoveHandler)
        mouseMoveHandler();
    if (stopType == 0)
        startIdleTimer(true, duration);
    QWidget::mouseMoveEvent(event);
}

void MouseTrackView::enterEvent(QEnterEvent* event)
{
    hasMouseEntered_ = true;
    QWidget::enterEvent(event);
}

void MouseTrackView::leaveEvent(QEvent* event)
{
    hasMouseEntered_ = false;
    if (stopType == 1)
        startIdleTimer(true, duration);
    QWidget::leaveEvent(event);
}
