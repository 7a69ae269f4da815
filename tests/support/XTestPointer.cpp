#include "support/XTestPointer.h"

#include "support/WaitBound.h"
#include "support/XvfbServer.h"

#include <QApplication>
#include <QCoreApplication>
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

// Watched by the application ahead of every filter installed before: a
// popup that a press opens may keep the release from its window.
bool postAndAwait(QWidget* widget, QEvent::Type type, QPoint global, const std::function<bool()>& post)
{
    if (!widget || !widget->window()->windowHandle())
        return false;
    Arrival arrival(type, global);
    qApp->installEventFilter(&arrival);
    const bool posted = post();
    const bool arrived = posted && QTest::qWaitFor([&] { return arrival.arrived; }, waitBound(10000));
    qApp->removeEventFilter(&arrival);
    return arrived;
}

} // namespace

XTestPointer::XTestPointer() = default;

bool XTestPointer::fail(const QString& step, QPoint global)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    const QPoint pointer = QCursor::pos();
    const std::uint32_t under = x11TopLevelUnderPointer(display);
    QString whose = QStringLiteral("not the application's");
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->internalWinId() && x11TopLevelOf(display, std::uint32_t(w->internalWinId())) == under)
            whose = QString::fromLatin1(w->metaObject()->className());
    }
    failure_ = QStringLiteral("%1 at (%2, %3): the pointer at (%4, %5), over top-level window 0x%6 (%7)")
                   .arg(step)
                   .arg(global.x())
                   .arg(global.y())
                   .arg(pointer.x())
                   .arg(pointer.y())
                   .arg(under, 0, 16)
                   .arg(whose);
    return false;
}

bool XTestPointer::moveTo(QWidget* widget, QPoint at)
{
    failure_.clear();
    const QPoint global = widget->mapToGlobal(at);
    // No motion comes from a move to where the pointer already is.
    if (QCursor::pos() == global)
        return true;
    if (!postAndAwait(widget, QEvent::MouseMove, global,
                      [&] { return injector_.postMouse(x11::MouseEventType::moved, global); }))
        return fail(QStringLiteral("no motion reached the application"), global);
    return true;
}

bool XTestPointer::click(QWidget* widget, QPoint at)
{
    if (!moveTo(widget, at))
        return false;
    // A window that has just gone may keep its frame until the window
    // manager has let it go: the press would land there.
    const QString display = qEnvironmentVariable("DISPLAY");
    const std::uint32_t own = x11TopLevelOf(display, std::uint32_t(widget->window()->winId()));
    const QPoint global = widget->mapToGlobal(at);
    if (!QTest::qWaitFor([&] { return x11TopLevelUnderPointer(display) == own; }, waitBound(10000)))
        return fail(QStringLiteral("another window than 0x%1 under the pointer").arg(own, 0, 16), global);
    const bool pressed = postAndAwait(widget, QEvent::MouseButtonPress, global, [&] {
        return injector_.postMouse(x11::MouseEventType::leftDown, global);
    });
    // Released in any case: a button left down would spoil every later click.
    const bool released = postAndAwait(widget, QEvent::MouseButtonRelease, global, [&] {
        return injector_.postMouse(x11::MouseEventType::leftUp, global);
    });
    if (!pressed || !released)
        return fail(pressed ? QStringLiteral("no release reached the application")
                            : QStringLiteral("no press reached the application"),
                    global);
    return true;
}

} // namespace testsupport
