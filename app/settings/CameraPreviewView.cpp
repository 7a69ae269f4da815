/*
 * Keeps the latest frame and repaints it scaled to cover the whole widget. The setters store their
 * value and schedule a repaint, and paintEvent does all the scaling, centring and mirroring.
 */
#include "settings/CameraPreviewView.h"

#include <QPainter>

#include <algorithm>

CameraPreviewView::CameraPreviewView(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraPreviewView::setFrame(const QImage& frame)
{
    frame_ = frame;
    update();
}

void CameraPreviewView::clearFrame()
{
    frame_ = QImage();
    update();
}

void CameraPreviewView::setMirrored(bool mirrored)
{
    if (mirrored_ == mirrored)
        return;
    mirrored_ = mirrored;
    update();
}

void CameraPreviewView::setBackground(const QColor& color)
{
    background_ = color;
    update();
}

void CameraPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (frame_.isNull() || width() <= 0 || height() <= 0)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The larger ratio covers both sides: a 640 x 480 frame in a 300 x 300 view scales by 0.625 to
    // 400 x 300, and 50 pixels fall outside at the left and right.
    const qreal scale = std::max(qreal(width()) / frame_.width(), qreal(height()) / frame_.height());
    const QSizeF drawn(frame_.width() * scale, frame_.height() * scale);
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    if (mirrored_) {
        // Together these map x to width - x; the flip alone would draw outside the view.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(target, frame_);
}
