#include "kit/WindowInSight.h"

#include "x11/StackingWatch.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cmath>

bool showsAsRaised(const QWidget* window)
{
    if (!window || !window->isVisible() || window->isMinimized() || !window->windowHandle())
        return false;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    const auto watch = x11::StackingWatch::create();
    if (!watch)
        return true;
    const qreal ratio = window->devicePixelRatioF();
    const QRect frame = window->frameGeometry();
    const QRect native(QPoint(int(std::lround(frame.x() * ratio)), int(std::lround(frame.y() * ratio))),
                       frame.size() * ratio);
    return !watch->coverAbove(std::uint32_t(window->winId()), {}, true).intersects(native);
}
