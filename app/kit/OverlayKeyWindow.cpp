#include "kit/OverlayKeyWindow.h"

#include "kit/Compositing.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QPainter>

namespace {

// Pixels fainter than this are the clear fill, not drawing.
constexpr int kDrawnAlpha = 16;

} // namespace

OverlayKeyWindow::OverlayKeyWindow(Qt::WindowFlags flags, QWidget* parent)
    : QWidget(parent, keyable(flags)), content_(new QWidget(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("whiteboardOverlayWindow"));
    content_->setObjectName(QStringLiteral("whiteboardOverlayContent"));
    // Repaints come in bursts while a stroke is drawn: shape once per burst.
    shapeTimer_.setSingleShot(true);
    shapeTimer_.setInterval(30);
    connect(&shapeTimer_, &QTimer::timeout, this, [this] { updateShape(); });
    Compositing::observe(this, [this](bool) { updateShape(); });
}

void OverlayKeyWindow::setWindowFlags(Qt::WindowFlags flags)
{
    QWidget::setWindowFlags(keyable(flags));
}

Qt::WindowFlags OverlayKeyWindow::keyable(Qt::WindowFlags flags)
{
    flags |= Qt::Window;
    flags &= ~Qt::WindowDoesNotAcceptFocus;
    flags &= ~Qt::X11BypassWindowManagerHint;
    return flags;
}

void OverlayKeyWindow::updateShape()
{
    if (Compositing::active() || width() <= 0 || height() <= 0) {
        clearMask();
        return;
    }
    QImage drawn(size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    content_->render(&drawn, content_->pos(), QRegion(), QWidget::DrawChildren);
    QImage bits(size(), QImage::Format_MonoLSB);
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
    // Nothing drawn: a shape outside the window shows none of it.
    setMask(any ? QRegion(QBitmap::fromImage(bits)) : QRegion(-1, -1, 1, 1));
}

bool OverlayKeyWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Every repaint of the content reaches its window as an update request.
    if (event->type() == QEvent::UpdateRequest && !Compositing::active())
        shapeTimer_.start();
    return handled;
}

void OverlayKeyWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    QColor white(Qt::white);
    white.setAlphaF(float(backgroundAlpha));
    p.fillRect(rect(), white);
}

void OverlayKeyWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    content_->setGeometry(rect());
    updateShape();
}

void OverlayKeyWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateShape();
    emit shown();
}
