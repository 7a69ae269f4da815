#include "kit/WindowFade.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace {

constexpr char kWindowFadeAnimation[] = "windowFadeAnimation";
constexpr double kShortFadeSeconds = 0.25;

QEasingCurve cubicTimingCurve(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

// Stops a fade still running on the window; its end no longer runs.
void cancelWindowFade(QWidget* window)
{
    for (auto* animation : window->findChildren<QPropertyAnimation*>(QString::fromLatin1(kWindowFadeAnimation),
                                                                      Qt::FindDirectChildrenOnly)) {
        animation->disconnect();
        animation->stop();
        animation->deleteLater();
    }
}

// The animation belongs to the window, so it ends with it.
QPropertyAnimation* windowOpacityAnimation(QWidget* window, double duration,
                                           const std::optional<QEasingCurve>& timingFunction, double target)
{
    cancelWindowFade(window);
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setObjectName(QString::fromLatin1(kWindowFadeAnimation));
    animation->setDuration(std::max(0, int(duration * 1000)));
    if (timingFunction)
        animation->setEasingCurve(*timingFunction);
    animation->setEndValue(target);
    return animation;
}

} // namespace

namespace TimingFunctions {
const QEasingCurve& defaultCurve()
{
    static const QEasingCurve curve = cubicTimingCurve({0.25, 0.1}, {0.25, 1.0});
    return curve;
}
const QEasingCurve& easeIn()
{
    static const QEasingCurve curve = cubicTimingCurve({0.42, 0.0}, {1.0, 1.0});
    return curve;
}
const QEasingCurve& easeOut()
{
    static const QEasingCurve curve = cubicTimingCurve({0.0, 0.0}, {0.58, 1.0});
    return curve;
}
const QEasingCurve& easeInEaseOut()
{
    static const QEasingCurve curve = cubicTimingCurve({0.42, 0.0}, {0.58, 1.0});
    return curve;
}
const QEasingCurve& linear()
{
    static const QEasingCurve curve(QEasingCurve::Linear);
    return curve;
}
} // namespace TimingFunctions

namespace WindowFade {

void run(PresentationFunction function, QWidget* window, QObject*)
{
    if (!window)
        return;
    switch (function) {
    case PresentationFunction::makeKey:
        window->activateWindow();
        break;
    case PresentationFunction::makeKeyAndOrderFront:
        window->show();
        window->raise();
        window->activateWindow();
        break;
    case PresentationFunction::orderFront:
    case PresentationFunction::orderFrontRegardless:
        window->show();
        window->raise();
        break;
    }
}

void run(CloseFunction function, QWidget* window, QObject*)
{
    if (!window)
        return;
    switch (function) {
    case CloseFunction::orderOut:
        window->hide();
        break;
    case CloseFunction::close:
    case CloseFunction::performClose:
        window->close();
        break;
    }
}

void fadeIn(QWidget* window, QObject* sender, double duration, std::optional<QEasingCurve> timingFunction,
            double startingAlpha, double targetAlpha, PresentationFunction presentationFunction,
            std::function<void()> completion)
{
    if (!window)
        return;
    auto* animation = windowOpacityAnimation(window, duration, timingFunction, targetAlpha);
    window->setWindowOpacity(startingAlpha);
    run(presentationFunction, window, sender);
    animation->setStartValue(startingAlpha);
    QObject::connect(animation, &QAbstractAnimation::finished, window, [animation, completion] {
        animation->deleteLater();
        if (completion)
            completion();
    });
    animation->start();
}

void fadeOut(QWidget* window, QObject* sender, double duration, std::optional<QEasingCurve> timingFunction,
             double targetAlpha, bool resetAlphaAfterAnimation, CloseFunction closeFunction,
             std::function<void()> completion)
{
    if (!window)
        return;
    const double formerAlpha = window->windowOpacity();
    auto* animation = windowOpacityAnimation(window, duration, timingFunction, targetAlpha);
    QPointer<QObject> heldSender(sender);
    QPointer<QWidget> heldWindow(window);
    QObject::connect(animation, &QAbstractAnimation::finished, window,
                     [animation, heldWindow, heldSender, formerAlpha, resetAlphaAfterAnimation, closeFunction,
                      completion] {
                         animation->deleteLater();
                         if (!heldWindow)
                             return;
                         run(closeFunction, heldWindow, heldSender);
                         if (heldWindow && resetAlphaAfterAnimation)
                             heldWindow->setWindowOpacity(formerAlpha);
                         if (completion)
                             completion();
                     });
    animation->start();
}

void fadeIn(QWidget* window, QObject* sender)
{
    fadeIn(window, sender, kShortFadeSeconds, TimingFunctions::defaultCurve(), 0.0, 1.0,
           PresentationFunction::makeKeyAndOrderFront);
}

void fadeOut(QWidget* window, QObject* sender)
{
    fadeOut(window, sender, kShortFadeSeconds, TimingFunctions::defaultCurve(), 0.0, true, CloseFunction::orderOut);
}

} // namespace WindowFade
