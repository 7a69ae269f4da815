/*
 * A scroll area whose content can be dragged with the mouse, with the wheel scrolling, changing a
 * magnification factor, or both. The free functions do the arithmetic, and the view applies their
 * results through its scroll bars. A press stores the pointer position and scroll origin in the
 * clip view, moves compute the target from that pair, and the release ends the drag. The wheel
 * changes the magnification when the range has two different ends; otherwise it is forwarded to
 * the parent.
 */
#include "kit/ScrollView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

qreal scrollViewConstrainAxis(qreal proposed, qreal visible, qreal contentMin, qreal contentLength)
{
    if (visible > contentLength)
        return contentMin - (visible - contentLength) / 2;
    if (visible < contentLength)
        return std::clamp(proposed, contentMin, contentMin + contentLength - visible);
    return proposed;
}

} // namespace

QPointF constrainOrigin(const QRectF& proposed, const QRectF& documentFrame, const QMarginsF& contentInsets,
                        qreal scale)
{
    if (documentFrame.width() <= 0 || documentFrame.height() <= 0)
        return proposed.topLeft();
    // The insets widen the area that may be scrolled to and grow with the scale: a left inset of
    // 10 at scale 2 moves the left edge 20 outwards.
    const QRectF content(documentFrame.x() - scale * contentInsets.left(),
                         documentFrame.y() - scale * contentInsets.top(),
                         documentFrame.width() + scale * (contentInsets.left() + contentInsets.right()),
                         documentFrame.height() + scale * (contentInsets.top() + contentInsets.bottom()));
    const qreal x = scrollViewConstrainAxis(proposed.x(), proposed.width(), content.x(), content.width());
    const qreal y = scrollViewConstrainAxis(proposed.y(), proposed.height(), content.y(), content.height());
    return {std::round(x), std::round(y)};
}

QPointF dragOrigin(const QPointF& originalOrigin, const QPointF& clickPoint, const QPointF& location,
                   qreal magnification)
{
    // A factor of zero or less counts as 1, which avoids dividing by zero. Dragging from y 200 up
    // to 150 at factor 2 moves an origin of 100 to 125.
    const qreal m = magnification > 0 ? magnification : 1.0;
    return {originalOrigin.x() + (clickPoint.x() - location.x()) / m,
            originalOrigin.y() + (clickPoint.y() - location.y()) / m};
}

qreal wheelMagnification(qreal current, qreal deltaY)
{
    // The delta counts in hundredths: a factor of 1.0 with a delta of 10 gives 1.1.
    return (current * 100 + deltaY) / 100;
}

FlippedClipView::FlippedClipView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent), clipView_(new FlippedClipView)
{
    // The scroll area takes ownership of the clip view here, which is why it is created without a
    // parent.
    setViewport(clipView_);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    viewport()->setAutoFillBackground(false);
}

void ScrollView::setMagnificationRange(qreal minimum, qreal maximum)
{
    // The ends may come in either order; std::clamp needs the lower one first.
    minMagnification_ = std::min(minimum, maximum);
    maxMagnification_ = std::max(minimum, maximum);
    magnification_ = std::clamp(magnification_, minMagnification_, maxMagnification_);
}

void ScrollView::setMagnification(qreal magnification, const QPointF& centre)
{
    const qreal next = std::clamp(magnification, minMagnification_, maxMagnification_);
    if (next == magnification_)
        return;
    // The visible size shrinks as the factor grows. For a 400x300 viewport at factor 2 it is
    // 200x150, so a centre of (200, 150) puts the origin at (100, 75).
    const QSizeF visible = QSizeF(viewport()->size()) / next;
    magnification_ = next;
    scrollToOrigin(centre - QPointF(visible.width() / 2, visible.height() / 2));
}

QPointF ScrollView::visibleOrigin() const
{
    return {qreal(horizontalScrollBar()->value()), qreal(verticalScrollBar()->value())};
}

void ScrollView::scrollToOrigin(const QPointF& origin)
{
    // The scroll bars limit the value to their own range, so an origin outside it ends at the
    // nearest edge.
    horizontalScrollBar()->setValue(qRound(origin.x()));
    verticalScrollBar()->setValue(qRound(origin.y()));
}

void ScrollView::wheelEvent(QWheelEvent* event)
{
    bool scrolled = false;
    if (isScrollingEnabled) {
        QScrollArea::wheelEvent(event);
        scrolled = event->isAccepted();
    }
    if (minMagnification_ != maxMagnification_) {
        // Pixel deltas are used where the device reports them. Otherwise a usual wheel notch of
        // 120 becomes 10, a step of 0.1 in the factor.
        const qreal deltaY = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 12.0;
        const qreal next = wheelMagnification(magnification_, deltaY);
        const QPointF centre = visibleOrigin() + QPointF(viewport()->width(), viewport()->height()) / 2;
        curMagnify.onNext(next);
        setMagnification(next, centre);
        event->accept();
        return;
    }
    // The wheel also reaches the parent, so an outer list scrolls as well.
    QWidget* parent = parentWidget();
    if (!parent) {
        if (!scrolled)
            event->ignore();
        return;
    }
    // The copy carries the position in the parent's coordinates. Accepting the original afterwards
    // keeps Qt from passing the same turn to the parent again.
    QWheelEvent copy(parent->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                     event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                     event->source());
    QCoreApplication::sendEvent(parent, &copy);
    event->accept();
}

void ScrollView::mousePressEvent(QMouseEvent* event)
{
    QScrollArea::mousePressEvent(event);
    clipView_->clickPoint = event->scenePosition();
    clipView_->originalOrigin = visibleOrigin();
    event->accept();
}

void ScrollView::mouseMoveEvent(QMouseEvent* event)
{
    QScrollArea::mouseMoveEvent(event);
    if (!clipView_->clickPoint || !clipView_->originalOrigin)
        return;
    // Each move starts from the values stored at the press, so rounding and edge limits do not add
    // up during a drag.
    const QPointF target =
        dragOrigin(*clipView_->originalOrigin, *clipView_->clickPoint, event->scenePosition(), magnification_);
    QRectF document = widget() ? QRectF(QPointF(0, 0), QSizeF(widget()->size())) : QRectF();
    const QRectF proposed(target, QSizeF(viewport()->size()));
    scrollToOrigin(document.isEmpty() ? target : constrainOrigin(proposed, document));
}

void ScrollView::mouseReleaseEvent(QMouseEvent* event)
{
    QScrollArea::mouseReleaseEvent(event);
    // Clearing the click point is enough to end the drag, since a move needs both stored values.
    clipView_->clickPoint.reset();
}
