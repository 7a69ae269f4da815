#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace testsupport {

// On a real display, moves the real pointer to a point of the window and
// waits until the window knows the pointer is over it, as it would with a
// person's mouse; late enter and leave events of the display then no longer
// mix with the test's own. Offscreen there is no real pointer: true at once.
inline bool realPointerInto(QWidget* window, QPoint at)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    QCursor::setPos(window->mapToGlobal(at));
    const bool inside = QTest::qWaitFor([window] { return window->underMouse(); });
    // The motion the move caused may still be on its way after the enter.
    QGuiApplication::sync();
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
