#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "WaitBound.h"

namespace testsupport {

// On a real display, moves the real pointer to a point of the window and
// waits until the window has had the motion the move causes, as it would
// with a person's mouse; late enter, leave and motion events of the display
// then no longer mix with the test's own. The display's events reach the
// application through a reader thread, so a round trip alone does not say
// they were handled. Offscreen there is no real pointer: true at once.
inline bool realPointerInto(QWidget* window, QPoint at)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    struct MotionWatch : QObject {
        QPoint target;
        bool arrived = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseMove
                && static_cast<QMouseEvent*>(event)->globalPosition().toPoint() == target)
                arrived = true;
            return false;
        }
    } watch;
    watch.target = window->mapToGlobal(at);
    QWindow* handle = window->windowHandle();
    if (!handle)
        return false;
    handle->installEventFilter(&watch);
    const bool moved = QCursor::pos() != watch.target;
    QCursor::setPos(watch.target);
    const bool inside = QTest::qWaitFor([&] { return window->underMouse() && (watch.arrived || !moved); },
                                        waitBound(10000));
    handle->removeEventFilter(&watch);
    return inside;
}

// The real pointer back in the screen's corner, where the test main leaves it.
inline void realPointerToCorner()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
}

} // namespace testsupport
