/*
 * Paints a bubble as two filled outlines, a grey one at full size and a white one 2 pixels smaller
 * and shifted by 1, so that a 1-pixel border remains. One child widget covers the whole area and
 * follows each resize.
 */
#include "kit/BubbleView.h"

#include "kit/base/Palette.h"

#include <QPainter>
#include <QResizeEvent>

namespace {

BubbleLayer bubbleViewShape(const QSizeF& size)
{
    BubbleLayer shape;
    shape.arrowWidth = BubbleView::kArrowWidth;
    shape.arrowHeight = BubbleView::kArrowHeight;
    shape.arrowRadius = BubbleView::kArrowRadius;
    shape.arrowPosition = 0.5;
    shape.arrowDirection = ArrowDirection::top;
    shape.size = size;
    return shape;
}

} // namespace

BubbleView::BubbleView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

BubbleView::~BubbleView() = default;

BubbleLayer BubbleView::outerShape() const
{
    return bubbleViewShape(QSizeF(size()));
}

BubbleLayer BubbleView::innerShape() const
{
    return bubbleViewShape(QSizeF(std::max(0, width() - 2), std::max(0, height() - 2)));
}

void BubbleView::setContentView(QWidget* view)
{
    // Setting the same view again must stop here, or the view would be scheduled for deletion
    // below.
    if (contentView_ == view)
        return;
    if (contentView_)
        contentView_->deleteLater();
    contentView_ = view;
    if (view) {
        // setParent hides the widget, hence the show() afterwards.
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
}

void BubbleView::paintEvent(QPaintEvent*)
{
    // At this size the white shape would be empty.
    if (width() <= 2 || height() <= 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outerShape().path(), Palette::fromRGB(0xCBCBCB));
    painter.translate(1, 1);
    painter.fillPath(innerShape().path(), Qt::white);
}

void BubbleView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (contentView_)
        contentView_->setGeometry(rect());
}
