#include "whiteboard/WhiteboardView.h"

#include "whiteboard/WhiteboardEngine.h"

#include <QMouseEvent>
#include <QPainter>

WhiteboardView::WhiteboardView(WhiteboardEngine* engine, QWidget* parent) : QWidget(parent), engine_(engine)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WhiteboardView::removeLastStroke()
{
    if (!strokes_.empty())
        strokes_.pop_back();
    update();
}

void WhiteboardView::clearStrokes()
{
    strokes_.clear();
    update();
}

void WhiteboardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Nearly clear: the window still receives the pointer where it is.
    p.fillRect(rect(), QColor(255, 255, 255, 1));
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xE6, 0x22, 0x22));
    pen.setWidthF(3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    for (const auto& stroke : strokes_)
        p.drawPolyline(stroke);
}

void WhiteboardView::mousePressEvent(QMouseEvent* event)
{
    if (!interactive || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    drawing_ = true;
    strokes_.push_back(QPolygonF{event->position()});
    update();
}

void WhiteboardView::mouseMoveEvent(QMouseEvent* event)
{
    if (drawing_ && !strokes_.empty()) {
        strokes_.back() << event->position();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void WhiteboardView::mouseReleaseEvent(QMouseEvent* event)
{
    if (drawing_) {
        drawing_ = false;
        if (engine_)
            engine_->strokeAdded();
    }
    QWidget::mouseReleaseEvent(event);
}
