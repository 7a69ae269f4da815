#include "support/XTestPointer.h"

#include "support/WaitBound.h"

#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace testsupport {

namespace {

// Sees the window's pointer event of one kind at one point of the screen;
// the pointer's arrival there may come as entering the window.
struct Arrival : QObject {
    QEvent::Type type;
    QPoint target;
    bool arrived = false;

    Arrival(QEvent::Type t, QPoint at) : type(t), target(at) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        const bool kind = event->type() == type || (type == QEvent::MouseMove && event->type() == QEvent::Enter);
        if (kind && static_cast<QSinglePointEvent*>(event)->globalPosition().toPoint() == target)
            arrived = true;
        return false;
    }
};

bool postAndAwait(QWidget* widget, QEvent::Type type, QPoint global, const std::function<bool()>& post)
{
    QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
    if (!window)
        return false;
    Arrival arrival(type, global);
    window->installEventFilter(&arrival);
    const bool posted = post();
    const bool arrived = posted && QTest::qWaitFor([&] { return arrival.arrived; }, waitBound(5000));
    window->removeEventFilter(&arrival);
    return arrived;
}

} // namespace

XTestPointer::XTestPointer() = default;

bool XTestPointer::moveTo(QWidget* widget, QPoint at)
{
    const QPoint global = widget->mapToGlobal(at);
    // No motion comes from a move to where the pointer already is.
    if (QCursor::pos() == global)
        return true;
    return postAndAwait(widget, QEvent::MouseMove, global,
                        [&] { return injector_.postMouse(x11::MouseEventType::moved, global); });
}

bool XTestPointer::click(QWidget* widget, QPoint at)
{
    if (!moveTo(widget, at))
        return false;
    const QPoint global = widget->mapToGlobal(at);
    return postAndAwait(widget, QEvent::MouseButtonRelease, global, [&] {
        return injector_.postMouse(x11::MouseEventType::leftDown, global) &&
               injector_.postMouse(x11::MouseEventType::leftUp, global);
    });
}

} // namespace testsupport
