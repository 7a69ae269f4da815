/*
 * Paints a hover fill and turns mouse events into two callbacks. Entering sets the fill and
 * reports the hover; a release clears the fill, reports the hover as ended and then starts a timer
 * for the action. Disabled controls report neither hovers nor clicks, and a missing configuration
 * means no fill is painted.
 */
#include "kit/Control.h"

#include "runtime/Clock.h"

#include <QMouseEvent>
#include <QPainter>

#include <chrono>

namespace {
constexpr std::chrono::milliseconds kControlActionDelay{150};
}

Control::Control(std::shared_ptr<Configuration> configuration, QWidget* parent)
    : QWidget(parent)
    , configuration_(std::move(configuration))
{
    setAttribute(Qt::WA_Hover);
}

void Control::setHoverFillColor(const QColor& color)
{
    hoverFill_ = color;
    update();
}

QRectF Control::hoverRect() const
{
    const QMarginsF insets = configuration_ ? configuration_->menuItemHoverEdgeInsets() : QMarginsF();
    return QRectF(rect()).marginsRemoved(insets);
}

void Control::paintEvent(QPaintEvent*)
{
    if (hoverFill_.alpha() == 0 || !configuration_)
        return;
    const QRectF r = hoverRect();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The radius is held to half the shorter side: a fill 20 high with a radius of 14 is drawn
    // with 10.
    const qreal radius = std::min({configuration_->menuItemHoverCornerRadius(), r.width() / 2, r.height() / 2});
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hoverFill_);
    painter.drawRoundedRect(r, radius, radius);
}

void Control::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (!isEnabled())
        return;
    setHoverFillColor(configuration_ ? configuration_->menuItemHoverBackgroundColor() : QColor(Qt::transparent));
    if (hover)
        hover(this, true);
}

void Control::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (isEnabled() && hover)
        hover(this, false);
}

void Control::mousePressEvent(QMouseEvent* event)
{
    // Taken, so that the release comes here.
    event->accept();
}

void Control::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Tested before the fill is cleared, so clicking a control without an action leaves its hover
    // look alone.
    if (!isEnabled() || !action)
        return;
    setHoverFillColor(Qt::transparent);
    if (hover)
        hover(this, false);
    // The action is tested again inside, because the owner may have emptied it during the delay.
    rt::after(kControlActionDelay, this, [this] {
        if (action)
            action(this);
    });
}
