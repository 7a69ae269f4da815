/*
 * Keeps an overlay window focusable, fills it with a faint white and stretches its content widget
 * over it; the shape object watches that content, and signals tell the creator of shows and
 * resizes.
 */
#include "kit/OverlayKeyWindow.h"

#include "kit/DrawnShape.h"

#include <QPainter>

OverlayKeyWindow::OverlayKeyWindow(Qt::WindowFlags flags, QWidget* parent)
    : QWidget(parent, keyable(flags)), content_(new QWidget(this)), shape_(nullptr)
{
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("whiteboardOverlayWindow"));
    content_->setObjectName(QStringLiteral("whiteboardOverlayContent"));
    shape_ = new DrawnShape(this, content_);
}

void OverlayKeyWindow::setWindowFlags(Qt::WindowFlags flags)
{
    QWidget::setWindowFlags(keyable(flags));
}

// Static, since the constructor calls it before the QWidget base exists. Qt::Window keeps the
// widget top-level even with a parent.
Qt::WindowFlags OverlayKeyWindow::keyable(Qt::WindowFlags flags)
{
    flags |= Qt::Window;
    flags &= ~Qt::WindowDoesNotAcceptFocus;
    flags &= ~Qt::X11BypassWindowManagerHint;
    return flags;
}

void OverlayKeyWindow::updateShape()
{
    shape_->update();
}

void OverlayKeyWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode replaces the old pixels, so repeated fills do not build up opacity.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    QColor white(Qt::white);
    white.setAlphaF(float(backgroundAlpha));
    p.fillRect(rect(), white);
}

void OverlayKeyWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cutter cuts again once the resize has been handled.
    content_->setGeometry(rect());
    emit resized();
}

void OverlayKeyWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit shown();
}
