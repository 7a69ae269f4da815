/*
 * Paints a switch by hand and animates it between off and on. A press stretches the knob, a
 * release flips isOn_, and both go through animateTo, which moves the knob and border colour from
 * their present values to new ones; paintEvent draws whatever they hold. generation_ names the
 * latest animation, and older ones stop drawing. Toggle animations also report to callback when
 * they finish, even after a newer one has taken over.
 */
#include "kit/QPSwitch.h"

#include "kit/base/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

QColor qpSwitchMix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

QPSwitch::QPSwitch(qreal height, QWidget* parent)
    : QWidget(parent)
    , outlineColor(Palette::lineGrayColor())
    , fillColor(Palette::btnBGColor())
    , backColor(Palette::fromRGB(0xCBCBCB))
    , swtH_(height)
{
    // At height 22 with outline 2 the knob is 18 wide, at 2 when off and 28.4 when on, leaving 2
    // free at the right of the 48.4 track.
    knobLeft_ = knobOffset(false);
    knobWidth_ = knobSide();
    borderWidth_ = outlineWidth;
    borderColor_ = outlineColor;
    setFixedSize(sizeHint());
}

QSize QPSwitch::sizeHint() const
{
    return QSize(int(std::ceil(2.2 * swtH_)), int(std::ceil(swtH_)));
}

QRectF QPSwitch::trackRect() const
{
    return QRectF(0, 0, 2.2 * swtH_, swtH_);
}

QRectF QPSwitch::knobRect() const
{
    const qreal k = knobSide();
    return QRectF(knobLeft_, (swtH_ - k) / 2, knobWidth_, k);
}

void QPSwitch::setOn(bool on)
{
    isOn_ = on;
    if (isEnable_)
        animateToggle();
}

void QPSwitch::animateToggle()
{
    if (!isEnable_)
        return;
    // The border width jumps at once and only its colour is animated; half the height makes the
    // border fill the track.
    borderWidth_ = isOn_ ? swtH_ / 2 : outlineWidth;
    animateTo(knobOffset(isOn_), knobSide(), isOn_ ? fillColor : outlineColor, true);
}

void QPSwitch::animateTo(qreal left, qreal width, const QColor& border, bool reportAtEnd)
{
    const quint64 generation = ++generation_;
    // Starting from the present values avoids a jump when an animation is interrupted.
    const qreal fromLeft = knobLeft_;
    const qreal fromWidth = knobWidth_;
    const QColor fromBorder = borderColor_;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(toggleDurationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // A newer animation takes over the drawing; each toggle still reports
    // the value current when its own animation ends.
    connect(animation, &QVariantAnimation::valueChanged, this,
            [=, this](const QVariant& value) {
                if (generation != generation_)
                    return;
                const qreal t = value.toReal();
                knobLeft_ = fromLeft + (left - fromLeft) * t;
                knobWidth_ = fromWidth + (width - fromWidth) * t;
                borderColor_ = qpSwitchMix(fromBorder, border, t);
                update();
            });
    if (reportAtEnd) {
        // Two clicks within 300 ms on a switch that is off call back twice, both times with false.
        connect(animation, &QVariantAnimation::finished, this, [this] {
            if (callback)
                callback(isOn_);
        });
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QPSwitch::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!isEnable_ || event->button() != Qt::LeftButton)
        return;
    const qreal k = knobSide();
    // The knob grows by a quarter towards the middle: when on at height 22, left goes from 28.4 to
    // 23.9 and the width to 22.5, so the right edge stays at 46.4.
    const qreal left = isOn_ ? knobOffset(true) - k / 4 : knobLeft_;
    animateTo(left, k + k / 4, borderColor_, false);
}

void QPSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!isEnable_ || event->button() != Qt::LeftButton)
        return;
    // Flipped first, because animateToggle reads isOn_ for its target.
    isOn_ = !isOn_;
    animateToggle();
}

void QPSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const qreal radius = swtH_ / 2;
    QPainterPath outer;
    outer.addRoundedRect(track, radius, radius);
    painter.fillPath(outer, backColor);
    // The border lies inside the track; half the height covers it whole.
    const qreal bw = std::min(borderWidth_, swtH_ / 2);
    QPainterPath inner;
    // Otherwise inner stays empty, and subtracting it leaves the full track to the border colour.
    if (bw < swtH_ / 2) {
        const qreal innerRadius = std::max<qreal>(0, radius - bw);
        inner.addRoundedRect(track.adjusted(bw, bw, -bw, -bw), innerRadius, innerRadius);
    }
    painter.fillPath(outer.subtracted(inner), borderColor_);

    const QRectF knob = knobRect();
    // Taken from the height, so a stretched knob becomes a pill.
    const qreal knobRadius = knobSide() / 2;
    // Soft shadow below the knob.
    for (int i = 0; i < 3; ++i) {
        QPainterPath shadow;
        // The layers grow by 0, 0.5 and 1; their overlap is darker and the rim lighter, which
        // softens the edge.
        const qreal grow = 0.5 * i;
        shadow.addRoundedRect(knob.translated(0, 2).adjusted(-grow, -grow, grow, grow), knobRadius + grow,
                              knobRadius + grow);
        painter.fillPath(shadow, QColor(0, 0, 0, 34));
    }
    QPainterPath knobPath;
    knobPath.addRoundedRect(knob, knobRadius, knobRadius);
    painter.fillPath(knobPath, Qt::white);
}
