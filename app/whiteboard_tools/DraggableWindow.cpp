/*
 * Makes a frameless window with a white rounded child and its shadow at the back, and cuts the
 * window itself to a rounded shape. The constructor and each resize go through layoutBackground,
 * which fits both to the current size.
 */
#include "whiteboard_tools/DraggableWindow.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {

class RoundedWhiteView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), DraggableWindow::cornerRadius, DraggableWindow::cornerRadius);
        painter.fillPath(path, Qt::white);
    }
};

} // namespace

DraggableWindow::DraggableWindow(const QRect& contentRect, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), backgroundView_(new RoundedWhiteView(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(contentRect);
    auto* shadow = new QGraphicsDropShadowEffect(backgroundView_);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(8);
    backgroundView_->setGraphicsEffect(shadow);
    // Keeps the background under its sibling widgets.
    backgroundView_->lower();
    // The window is still hidden and gets its resize event later, so the first layout is made
    // here.
    layoutBackground();
}

bool DraggableWindow::canBecomeKey() const
{
    return !testAttribute(Qt::WA_ShowWithoutActivating) && !(windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

void DraggableWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBackground();
}

void DraggableWindow::layoutBackground()
{
    // At 800 × 64 the background is 792 × 56 at (4, 4).
    backgroundView_->setGeometry(rect().adjusted(backgroundInset, backgroundInset, -backgroundInset, -backgroundInset));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // A mask does not grow with the window; an old one would cut off the new area.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}
