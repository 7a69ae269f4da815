#include "kit/DrawnShape.h"

#include "kit/Compositing.h"
#include "x11/WindowShape.h"

#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScopedValueRollback>
#include <QWidget>
#include <QWindow>

namespace {

// Pixels fainter than this are the clear fill, not drawing.
constexpr int kDrawnAlpha = 16;

} // namespace

DrawnShape::DrawnShape(QWidget* window, QWidget* content) : QObject(window), window_(window), content_(content)
{
    // Repaints come in bursts while a stroke is drawn: cut once per burst.
    burst_.setSingleShot(true);
    burst_.setInterval(30);
    connect(&burst_, &QTimer::timeout, this, [this] { update(); });
    // Rendering the window from inside its own pending resize would send
    // that resize again: such a cut waits for the event loop, once however
    // often it is asked for.
    soon_.setSingleShot(true);
    soon_.setInterval(0);
    connect(&soon_, &QTimer::timeout, this, [this] { update(); });
    Compositing::observe(this, [this](bool) { update(); });
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection() && x11::hasInputShapes(x11->connection()))
            connection_ = x11->connection();
    }
    window_->installEventFilter(this);
}

DrawnShape::~DrawnShape() = default;

void DrawnShape::setHidden(const QRegion& region)
{
    if (region == hidden_)
        return;
    hidden_ = region;
    update();
}

bool DrawnShape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    // Every repaint of the content reaches its window as an update request.
    case QEvent::UpdateRequest:
        if (!Compositing::active())
            burst_.start();
        break;
    // Before the first map, so that no clear fill ever shows: the window's
    // pending move and resize were sent before its show. Once more after
    // it: a window shown again may have been given a new X window.
    case QEvent::Show:
        update();
        soon_.start();
        break;
    case QEvent::Resize:
        soon_.start();
        break;
    default:
        break;
    }
    return false;
}

QRegion DrawnShape::drawnRegion() const
{
    QImage drawn(window_->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    const QPoint offset = content_ == window_ ? QPoint() : content_->pos();
    content_->render(&drawn, offset, QRegion(), QWidget::DrawChildren);
    QImage bits(drawn.size(), QImage::Format_MonoLSB);
    bits.setColor(0, qRgb(255, 255, 255));
    bits.setColor(1, qRgb(0, 0, 0));
    bits.fill(0);
    bool any = false;
    for (int y = 0; y < drawn.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x)
            if (qAlpha(line[x]) > kDrawnAlpha) {
                bits.setPixel(x, y, 1);
                any = true;
            }
    }
    return any ? QRegion(QBitmap::fromImage(bits)) : QRegion();
}

void DrawnShape::update()
{
    burst_.stop();
    // A hidden window is cut again when it shows.
    if (!window_->isVisible())
        return;
    if (cutting_ || window_->testAttribute(Qt::WA_PendingResizeEvent)) {
        soon_.start();
        return;
    }
    soon_.stop();
    const QScopedValueRollback<bool> cutting(cutting_, true);
    const QRect whole = window_->rect();
    region_ = whole.isEmpty() || Compositing::active() ? QRegion(whole) : drawnRegion();
    region_ -= hidden_;
    if (const std::uint32_t id = nativeId(window_); connection_ && id)
        apply(id);
}

std::uint32_t DrawnShape::nativeId(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle && handle->handle() ? std::uint32_t(handle->winId()) : 0;
}

void DrawnShape::apply(std::uint32_t id)
{
    if (region_ == QRegion(window_->rect())) {
        x11::clearWindowShape(connection_, id, x11::ShapeKind::Bounding);
        return;
    }
    const qreal ratio = window_->devicePixelRatioF();
    QRegion pixels;
    for (const QRect& r : region_)
        pixels += QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
    x11::setWindowShape(connection_, id, x11::ShapeKind::Bounding, pixels);
}
