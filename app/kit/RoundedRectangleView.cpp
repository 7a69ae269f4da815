/*
 * Holds a shared configuration and fills a rounded shape with a transparent colour, which leaves
 * the pixels beneath unchanged.
 */
#include "kit/RoundedRectangleView.h"

#include "kit/Configuration.h"

#include <QPainter>
#include <QPainterPath>

RoundedRectangleView::RoundedRectangleView(const QRect& frame, std::shared_ptr<Configuration> configuration,
                                           QWidget* parent)
    : QWidget(parent)
    , configuration_(std::move(configuration))
{
    setGeometry(frame);
}

void RoundedRectangleView::paintEvent(QPaintEvent*)
{
    // Without a configuration the radius is 0 and the corners are square.
    const qreal radius = configuration_ ? configuration_->cornerRadius() : 0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    QPainter painter(this);
    painter.fillPath(path, Qt::transparent);
}

void RoundedRectangleView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}
