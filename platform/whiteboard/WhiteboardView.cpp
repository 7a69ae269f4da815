/*
 * Collects mouse drags as strokes and paints them in the order they were drawn. A press starts a
 * stroke with the engine's current style, moves add points to it, and the release tells the engine
 * to count it. The engine in turn calls removeLastStroke(), restoreStroke() and clearStrokes(),
 * which move strokes between the drawn and undone lists and ask for a repaint. Free strokes are
 * drawn through all their points, shapes from the first and last alone.
 */
#include "whiteboard/WhiteboardView.h"

#include "whiteboard/WhiteboardEngine.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// A closed shape's outline in the rectangle the drag spans.
QPainterPath shapePath(const QString& shape, const QRectF& r)
{
    QPainterPath path;
    const auto polygon = [&](std::initializer_list<QPointF> points) {
        path.addPolygon(QPolygonF(points));
        path.closeSubpath();
    };
    const auto regular = [&](int corners) {
        QPolygonF points;
        for (int i = 0; i < corners; ++i) {
            // Starts at the top, as y grows downwards, and goes round clockwise. The corners lie
            // on the ellipse inside the rectangle, so a drag that isn't square stretches the
            // shape: a hexagon's second corner is 0.433 of the width right of the centre and a
            // quarter of the height above it.
            const double a = -M_PI / 2 + i * 2 * M_PI / corners;
            points << r.center() + QPointF(r.width() / 2 * std::cos(a), r.height() / 2 * std::sin(a));
        }
        path.addPolygon(points);
        path.closeSubpath();
    };
    if (shape == QLatin1String("circle"))
        path.addEllipse(r);
    else if (shape == QLatin1String("capsule"))
        path.addRoundedRect(r, std::min(r.width(), r.height()) / 2, std::min(r.width(), r.height()) / 2);
    else if (shape == QLatin1String("triangle"))
        polygon({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()});
    else if (shape == QLatin1String("rhombus"))
        polygon({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                 QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())});
    else if (shape == QLatin1String("parallelogram"))
        polygon({QPointF(r.left() + r.width() / 4, r.top()), r.topRight(),
                 QPointF(r.right() - r.width() / 4, r.bottom()), r.bottomLeft()});
    else if (shape == QLatin1String("pentagon"))
        regular(5);
    else if (shape == QLatin1String("hexagon"))
        regular(6);
    else
        path.addRect(r);
    return path;
}

void drawStroke(QPainter& p, const WhiteboardView::Stroke& stroke)
{
    const StrokeStyle& s = stroke.style;
    QPen pen(s.color);
    pen.setWidthF(s.width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A shape needs two points to span anything; until the first move it goes through the polyline
    // branch like the other tools.
    if (s.tool != QLatin1String("shape") || stroke.points.size() < 2) {
        p.drawPolyline(stroke.points);
        return;
    }
    const QPointF from = stroke.points.first();
    const QPointF to = stroke.points.last();
    static const QStringList lines{"line", "solidArrow", "solidDArrow", "hollowArrow", "hollowDArrow"};
    // A shape tool with no shape named draws a plain line without a head.
    if (lines.contains(s.shape) || s.shape.isEmpty()) {
        p.drawLine(from, to);
        const auto head = [&](QPointF tip, QPointF tail) {
            const QPointF d = tip - tail;
            const double len = std::hypot(d.x(), d.y());
            // Avoids dividing by zero, or taking a direction from a drag of less than one unit.
            if (len < 1)
                return;
            // u runs along the line with the head's length and n is half of that across it, so the
            // head is as wide as it is long: width 6 gives 18 by 18.
            const QPointF u = d / len * (6 + s.width * 2);
            const QPointF n(-u.y() / 2, u.x() / 2);
            QPolygonF tri{tip, tip - u + n, tip - u - n};
            p.setBrush(s.shape.startsWith(QLatin1String("hollow")) ? QBrush(Qt::NoBrush) : QBrush(s.color));
            p.drawPolygon(tri);
        };
        if (s.shape != QLatin1String("line") && !s.shape.isEmpty())
            head(to, from);
        // Matches "solidDArrow" and "hollowDArrow", which get a second head at the start.
        if (s.shape.endsWith(QLatin1String("DArrow")))
            head(from, to);
        return;
    }
    // A drag up or to the left gives a negative width or height; normalizing swaps the edges so
    // that top and left are what shapePath() expects.
    const QPainterPath path = shapePath(s.shape, QRectF(from, to).normalized());
    if (s.fill == QLatin1String("fill") || s.fill == QLatin1String("translucent")) {
        QColor fill = s.color;
        // Halves the stroke's own alpha, so an opaque colour is filled at 0.5 while its outline
        // stays opaque.
        if (s.fill == QLatin1String("translucent"))
            fill.setAlphaF(fill.alphaF() * 0.5f);
        p.fillPath(path, fill);
    }
    // The brush is still empty here, so this adds only the outline, over any fill.
    p.drawPath(path);
}

} // namespace

WhiteboardView::WhiteboardView(WhiteboardEngine* engine, QWidget* parent) : QWidget(parent), engine_(engine)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WhiteboardView::removeLastStroke()
{
    if (!strokes_.empty()) {
        // The stroke undone last is at the back, where restoreStroke() takes it first, so redo
        // runs in reverse order of undo.
        undone_.push_back(std::move(strokes_.back()));
        strokes_.pop_back();
    }
    update();
}

void WhiteboardView::restoreStroke()
{
    if (!undone_.empty()) {
        strokes_.push_back(std::move(undone_.back()));
        undone_.pop_back();
    }
    update();
}

void WhiteboardView::clearStrokes()
{
    strokes_.clear();
    undone_.clear();
    update();
}

void WhiteboardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Nearly clear: the window still receives the pointer where it is.
    p.fillRect(rect(), QColor(255, 255, 255, 1));
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& stroke : strokes_)
        drawStroke(p, stroke);
}

void WhiteboardView::mousePressEvent(QMouseEvent* event)
{
    if (!interactive || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    drawing_ = true;
    // Old undone strokes can't be restored once a new one begins; the engine resets its redo count
    // at the release.
    undone_.clear();
    // The style is copied into the stroke, so later tool settings don't change what is already
    // drawn.
    strokes_.push_back(Stroke{QPolygonF{event->position()}, engine_ ? engine_->strokeStyle() : StrokeStyle{}});
    update();
}

void WhiteboardView::mouseMoveEvent(QMouseEvent* event)
{
    // The list can be emptied by a clear command in the middle of a drag, and back() on an empty
    // list is undefined.
    if (drawing_ && !strokes_.empty()) {
        strokes_.back().points << event->position();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void WhiteboardView::mouseReleaseEvent(QMouseEvent* event)
{
    // Set only by an accepted press, so a release without one isn't counted as a stroke.
    if (drawing_) {
        drawing_ = false;
        if (engine_)
            engine_->strokeAdded();
    }
    QWidget::mouseReleaseEvent(event);
}
