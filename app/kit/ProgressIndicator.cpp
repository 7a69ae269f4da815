/*
 * Animates and paints a progress view, either a turning ring of fins or a pie. startAnimation goes
 * through launchAnimation, which starts a ticker; each tick runs advanceFrame, which fills
 * finColors_ for paintEvent to draw. stopAnimation only notes the time, and the ticks then dim the
 * fins until advanceFrame calls haltAnimation. Showing and hiding the view also start and cancel
 * the ticker, and launching_ keeps those events out while a launch is under way.
 */
#include "kit/ProgressIndicator.h"

#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr std::chrono::milliseconds kSpinnerStep{50};
constexpr double kSpinnerFadeSeconds = 0.7;
constexpr double kSpinnerStoppedOpacity = 0.15;

QColor spinnerWithOpacity(const QColor& color, double opacity)
{
    QColor c = color;
    c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0) * color.alphaF()));
    return c;
}

} // namespace

double spinnerFinOpacity(int fin, int position)
{
    // The second modulo keeps the result in 0 to 11 for negative sums too. At position 3, fin 9 is
    // the brightest and fin 10 has 0.85.
    const int distance = ((fin + position) % kSpinnerFinCount + kSpinnerFinCount) % kSpinnerFinCount;
    return std::pow(0.85, distance);
}

double spinnerFadeFactor(double elapsedSeconds)
{
    // Starts at 0.7, not 1, so the fins drop to 70 percent as a fade begins; after 0.2 s the
    // factor is 0.5.
    return std::max(0.0, kSpinnerFadeSeconds - elapsedSeconds);
}

ProgressIndicator::ProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    finColors_.fill(QColor(Qt::transparent));
    setAttribute(Qt::WA_TranslucentBackground);
}

ProgressIndicator::~ProgressIndicator()
{
    ticker_.cancel();
}

void ProgressIndicator::setColor(const QColor& color)
{
    color_ = color;
    refreshFinColors();
}

void ProgressIndicator::setBgColor(const std::optional<QColor>& color)
{
    bgColor_ = color;
    update();
}

void ProgressIndicator::setIsDrawsBackground(bool draws)
{
    drawsBackground_ = draws;
    update();
}

void ProgressIndicator::setIsDisplayedWhenStopped(bool displayed)
{
    displayedWhenStopped_ = displayed;
    // A running spinner keeps its visibility; haltAnimation applies the setting at the end.
    if (!animating_)
        setHidden(!displayed);
}

void ProgressIndicator::setIsUsesThreadedAnimation(bool threaded)
{
    usesThreadedAnimation_ = threaded;
    if (animating_) {
        // Marks the spinner as fading, without which startAnimation would return early.
        stopAnimation();
        startAnimation();
    }
}

void ProgressIndicator::setIsIndeterminate(bool indeterminate)
{
    indeterminate_ = indeterminate;
    if (!indeterminate && animating_)
        stopAnimation();
    update();
}

void ProgressIndicator::setCurrentValue(qreal value)
{
    if (indeterminate_) {
        indeterminate_ = false;
        if (animating_)
            stopAnimation();
        update();
    }
    currentValue_ = value;
    update();
}

void ProgressIndicator::setMaxValue(qreal value)
{
    maxValue_ = value;
    update();
}

void ProgressIndicator::startAnimation()
{
    if (!indeterminate_ || (animating_ && !fadingOut_))
        return;
    launchAnimation();
}

void ProgressIndicator::stopAnimation()
{
    // A second call restarts the fade from its beginning.
    fadingOut_ = true;
    fadeOutStartTime_ = rt::monotonicNow();
}

void ProgressIndicator::launchAnimation()
{
    if (launching_)
        return;
    // show() and hide() deliver their events at once; without the flag showEvent would see a
    // running spinner without a ticker and launch again.
    launching_ = true;
    haltAnimation();
    animating_ = true;
    fadingOut_ = false;
    currentPosition_ = 0;
    if (!displayedWhenStopped_)
        show();
    // Steps only while on screen; showing the view starts them later.
    if (isVisible())
        ticker_ = rt::every(kSpinnerStep, this, [this] { advanceFrame(); }, rt::Millis(0));
    launching_ = false;
}

void ProgressIndicator::haltAnimation()
{
    animating_ = false;
    // Cleared before hide(), since hideEvent calls back here while a fade is on.
    fadingOut_ = false;
    ticker_.cancel();
    ticker_ = rt::TimerHandle();
    if (!displayedWhenStopped_)
        hide();
    update();
}

double ProgressIndicator::fadeElapsed() const
{
    if (!fadeOutStartTime_)
        return 0;
    return std::chrono::duration<double>(rt::monotonicNow() - *fadeOutStartTime_).count();
}

void ProgressIndicator::advanceFrame()
{
    // The floor matters only in a fade, as the dimmest running fin has 0.85^11, about 0.17. It
    // lets the fade end at the stopped look.
    const double floor = displayedWhenStopped_ ? kSpinnerStoppedOpacity : 0.0;
    const bool fading = fadingOut_ && fadeOutStartTime_;
    const double elapsed = fading ? fadeElapsed() : 0;
    const double factor = fading ? spinnerFadeFactor(elapsed) : 1.0;
    for (int i = 0; i < kSpinnerFinCount; ++i)
        finColors_[i] = spinnerWithOpacity(color_, std::max(spinnerFinOpacity(i, currentPosition_) * factor, floor));
    if (fading && elapsed > kSpinnerFadeSeconds)
        haltAnimation();
    update();
    if (!fadingOut_)
        currentPosition_ = (currentPosition_ + 1) % kSpinnerFinCount;
}

// Applies a new colour at once instead of at the next tick, keeping the phase and the progress of
// a fade.
void ProgressIndicator::refreshFinColors()
{
    const double factor = fadingOut_ && fadeOutStartTime_ ? spinnerFadeFactor(fadeElapsed()) : 1.0;
    for (int i = 0; i < kSpinnerFinCount; ++i)
        finColors_[i] = spinnerWithOpacity(color_, spinnerFinOpacity(i, currentPosition_) * factor);
    update();
}

void ProgressIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (animating_ && !launching_ && !ticker_.isActive())
        launchAnimation();
}

void ProgressIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || launching_)
        return;
    if (fadingOut_) {
        // Nobody would see the rest of the fade.
        haltAnimation();
        return;
    }
    // animating_ stays true, which tells showEvent to launch again.
    ticker_.cancel();
    ticker_ = rt::TimerHandle();
}

void ProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (drawsBackground_ && bgColor_)
        painter.fillRect(rect(), *bgColor_);

    const qreal size = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);

    if (indeterminate_) {
        QPen pen;
        pen.setWidthF(0.0859375 * size);
        pen.setCapStyle(Qt::RoundCap);
        // In a 30-pixel view the fin runs from about 7 to 12.7 pixels from the centre and is 2.6
        // wide.
        const QLineF fin(0, -0.234375 * size, 0, -0.421875 * size);
        for (int i = 0; i < kSpinnerFinCount; ++i) {
            pen.setColor(animating_ ? finColors_[i] : spinnerWithOpacity(color_, kSpinnerStoppedOpacity));
            painter.setPen(pen);
            painter.drawLine(fin);
            // Fin i sits i x 30 degrees counter-clockwise from the top one.
            painter.rotate(-30);
        }
        return;
    }

    const qreal lineWidth = 1 + 0.01 * size;
    const qreal radius = (size - lineWidth) / 2.1;
    painter.setPen(QPen(color_, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), radius, radius);
    // A maximum of zero or less gives an empty pie instead of a division by zero.
    const qreal fraction = maxValue_ > 0 ? std::clamp(currentValue_ / maxValue_, 0.0, 1.0) : 0.0;
    if (fraction <= 0)
        return;
    QPainterPath pie;
    pie.moveTo(0, 0);
    // Qt counts angles counter-clockwise from 3 o'clock: 90 is the top and a negative sweep goes
    // clockwise, so 25 of 100 sweeps -90 degrees.
    pie.arcTo(QRectF(-radius, -radius, 2 * radius, 2 * radius), 90, -360 * fraction);
    pie.closeSubpath();
    painter.fillPath(pie, color_);
}
