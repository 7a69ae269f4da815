#include "kit/DrawnShape.h"

#include "kit/Compositing.h"
#include "x11/WindowShape.h"

#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

namespace {

// Pixels fainter than this are the clear fill, not drawing.
constexpr int kDrawnAlpha = 16;

} // namespace

DrawnShape::DrawnShape(QWidget* window, QWidget* content) : QObject(window), window_(window), content_(content)
{
    // Repaints come in bursts while a stroke is drawn: cut once per burst.
    timer_.setSingleShot(true);
    timer_.setInterval(30);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    Compositing::observe(this, [this](bool) { update(); });
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        shaper_ = x11::WindowShaper::create();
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
            timer_.start();
        break;
    // Before the first map, so that no clear fill ever shows.
    case QEvent::Show:
    case QEvent::Resize:
        update();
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
    timer_.stop();
    const QRect whole = window_->rect();
    region_ = whole.isEmpty() || Compositing::active() ? QRegion(whole) : drawnRegion();
    region_ -= hidden_;
    if (!shaper_ || !window_->internalWinId())
        return;
    const auto id = std::uint32_t(window_->internalWinId());
    if (region_ == QRegion(whole)) {
        shaper_->clear(id, x11::ShapeKind::Bounding);
        return;
    }
    const qreal ratio = window_->devicePixelRatioF();
    QRegion pixels;
    for (const QRect& r : region_)
        pixels += QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
    shaper_->set(id, x11::ShapeKind::Bounding, pixels);
}
