/*
 * Fades a scroll bar between full and resting opacity and paints its knob and slot. Value changes
 * and the pointer entering ask for 1; the pointer leaving, or an idle timer restarted by each
 * value change, asks for the resting value. alpha_ records the opacity last asked for while the
 * graphics effect holds the one on screen, so a repeated request is dropped even in mid-fade.
 */
#include "kit/MenuScroller.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStyleOptionSlider>

namespace {
constexpr qreal kScrollerRestingAlpha = 0.3;
constexpr rt::Millis kScrollerIdleDelay{1000};
constexpr int kScrollerWidth = 15;
} // namespace

MenuScroller::MenuScroller(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent), opacity_(new QGraphicsOpacityEffect(this))
{
    opacity_->setOpacity(1.0);
    setGraphicsEffect(opacity_);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kScrollerWidth);
}

qreal MenuScroller::viewOpacity() const
{
    return opacity_->opacity();
}

void MenuScroller::animateOpacity(qreal to, double duration)
{
    // Two animations would both write the same property. The stopped one deletes itself, and the
    // QPointer then becomes null.
    if (animation_)
        animation_->stop();
    auto* animation = new QPropertyAnimation(opacity_, "opacity", this);
    animation->setDuration(int(duration * 1000));
    // With no start value set, Qt starts from the present opacity, so a fade reversed halfway does
    // not jump.
    animation->setEndValue(to);
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MenuScroller::setAlpha(qreal value, bool animated, double duration)
{
    if (value == alpha_)
        return;
    alpha_ = value;
    if (animated) {
        animateOpacity(value, duration);
    } else {
        if (animation_)
            animation_->stop();
        opacity_->setOpacity(value);
    }
}

void MenuScroller::fadeOut()
{
    // An exact comparison works because this same constant is what gets stored.
    if (alpha_ == kScrollerRestingAlpha)
        return;
    alpha_ = kScrollerRestingAlpha;
    animateOpacity(kScrollerRestingAlpha, 0.25);
}

void MenuScroller::cancelPendingFadeOut()
{
    pendingFadeOut_.cancel();
    pendingFadeOut_ = rt::TimerHandle();
}

void MenuScroller::sliderChange(SliderChange change)
{
    QScrollBar::sliderChange(change);
    if (change != SliderValueChange)
        return;
    setAlpha(1.0, true, 0.1);
    // Replacing the timer makes the second count from the last change: values changing at 0 and
    // 600 ms fade at 1600 ms.
    cancelPendingFadeOut();
    pendingFadeOut_ = rt::after(kScrollerIdleDelay, this, [this] { fadeOut(); });
}

void MenuScroller::enterEvent(QEnterEvent* event)
{
    QScrollBar::enterEvent(event);
    setAlpha(1.0, true, 0.1);
    // A timer left from scrolling would otherwise dim the bar just after the pointer arrived.
    cancelPendingFadeOut();
}

void MenuScroller::leaveEvent(QEvent* event)
{
    QScrollBar::leaveEvent(event);
    fadeOut();
}

void MenuScroller::mouseMoveEvent(QMouseEvent* event)
{
    QScrollBar::mouseMoveEvent(event);
    // The idle timer can dim the bar under a still pointer; the next move restores it without
    // animation.
    if (alpha_ != 1.0) {
        alpha_ = 1.0;
        if (animation_)
            animation_->stop();
        opacity_->setOpacity(1.0);
    }
}

QRect MenuScroller::knobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // Where the style gives the knob the full 15 pixels, 5 remain here, inside a slot of 9.
    return type_ == MenuScrollerType::vertical ? knob.adjusted(5, 0, -5, 0) : knob.adjusted(0, 3, 0, -3);
}

QRect MenuScroller::slotRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect slot = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    return slot.adjusted(3, 0, -3, 0);
}

void MenuScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Knob first, the translucent slot over it.
    QPainterPath knob;
    knob.addRoundedRect(QRectF(knobRect()), 3, 3);
    painter.fillPath(knob, QColor(0x55, 0x55, 0x55));
    QPainterPath slot;
    slot.addRoundedRect(QRectF(slotRect()), 5, 5);
    painter.fillPath(slot, QColor(255, 255, 255, qRound(255 * 0.15)));
}
