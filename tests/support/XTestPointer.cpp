#include "support/XTestPointer.h"

#include "support/WaitBound.h"
#include "support/XvfbServer.h"
#include "x11/InputFocus.h"
#include "x11/XcbDisplay.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace testsupport {

namespace {

// The major opcode of the input extension on the application's connection,
// whose generic events carry the pointer's; 0 when not known.
std::uint8_t inputExtension()
{
    static const std::uint8_t opcode = [] {
        xcb_connection_t* c = x11::applicationConnection();
        if (!c)
            return std::uint8_t(0);
        static const char name[] = "XInputExtension";
        auto* reply = xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
        const std::uint8_t major = reply && reply->present ? reply->major_opcode : 0;
        std::free(reply);
        return major;
    }();
    return opcode;
}

// Sees the window's pointer event of one kind at one point of the screen;
// the pointer's arrival there may come as entering the window. For a
// failure's account it keeps the first one of the kind that came elsewhere,
// and the first the display gave to a window the application no longer has
// (the toolkit drops those).
struct Arrival : QObject, QAbstractNativeEventFilter {
    QEvent::Type type;
    QPoint target;
    bool arrived = false;
    QString elsewhere;
    QString lost;

    Arrival(QEvent::Type t, QPoint at) : type(t), target(at) {}

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const bool kind = event->type() == type || (type == QEvent::MouseMove && event->type() == QEvent::Enter);
        if (!kind)
            return false;
        const QPoint at = static_cast<QSinglePointEvent*>(event)->globalPosition().toPoint();
        if (at == target)
            arrived = true;
        else if (elsewhere.isEmpty())
            elsewhere = QStringLiteral("one came at (%1, %2) to a %3")
                            .arg(at.x())
                            .arg(at.y())
                            .arg(QString::fromLatin1(receiver->metaObject()->className()));
        return false;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (!lost.isEmpty() || eventType != "xcb_generic_event_t" ||
            (static_cast<xcb_generic_event_t*>(message)->response_type & ~0x80) != XCB_GE_GENERIC)
            return false;
        const auto* e = static_cast<const xcb_input_button_press_event_t*>(message);
        if (e->extension != inputExtension())
            return false;
        xcb_window_t window = XCB_WINDOW_NONE;
        if (e->event_type == XCB_INPUT_ENTER && type == QEvent::MouseMove)
            window = static_cast<const xcb_input_enter_event_t*>(message)->event;
        else if (e->event_type == (type == QEvent::MouseButtonPress     ? XCB_INPUT_BUTTON_PRESS
                                   : type == QEvent::MouseButtonRelease ? XCB_INPUT_BUTTON_RELEASE
                                                                        : XCB_INPUT_MOTION))
            window = e->event;
        if (window == XCB_WINDOW_NONE)
            return false;
        for (const QWindow* w : QGuiApplication::allWindows())
            if (w->handle() && w->winId() == WId(window))
                return false;
        lost = QStringLiteral("the display gave it to window 0x%1, which the application no longer has")
                   .arg(window, 0, 16);
        return false;
    }

    QString account() const
    {
        QStringList parts;
        for (const QString& part : {lost, elsewhere})
            if (!part.isEmpty())
                parts << part;
        return parts.join(QStringLiteral("; "));
    }
};

// Watched by the application ahead of every filter installed before: a
// popup that a press opens may keep the release from its window. What went
// amiss goes to `account` when it did not come.
bool postAndAwait(QWidget* widget, QEvent::Type type, QPoint global, const std::function<bool()>& post,
                  QString* account)
{
    if (!widget || !widget->window()->windowHandle())
        return false;
    Arrival arrival(type, global);
    qApp->installEventFilter(&arrival);
    qApp->installNativeEventFilter(&arrival);
    const bool posted = post();
    const bool arrived = posted && QTest::qWaitFor([&] { return arrival.arrived; }, waitBound(10000));
    qApp->removeNativeEventFilter(&arrival);
    qApp->removeEventFilter(&arrival);
    if (!arrived)
        *account = posted ? arrival.account() : QStringLiteral("the display refused it");
    return arrived;
}

// Windows the application has let go of leave the display before the
// pointer moves on. A window hidden or deleted before the window manager got
// to its map request is otherwise still mapped by the manager a moment
// later, right under the pointer, and takes the press (the toolkit drops
// events of a window it no longer has). So: those deleted are destroyed; a
// reply on the application's own connection comes only after every request
// it sent before (the hide, the destroy); then the manager has handled all
// that came of them, having mapped nothing or let its frame go again.
bool letGoneWindowsGo(const QString& display)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (xcb_connection_t* own = x11::applicationConnection())
        x11::inputFocus(own);
    return x11AwaitWindowManager(display, waitBound(10000));
}

} // namespace

XTestPointer::XTestPointer() = default;

bool XTestPointer::fail(const QString& step, QPoint global, const QString& account)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    const QPoint pointer = QCursor::pos();
    const std::uint32_t under = x11TopLevelUnderPointer(display);
    QString whose = QStringLiteral("not the application's");
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->internalWinId() && x11TopLevelOf(display, std::uint32_t(w->internalWinId())) == under)
            whose = QString::fromLatin1(w->metaObject()->className());
    }
    failure_ = QStringLiteral("%1 at (%2, %3)%4: the pointer at (%5, %6), over top-level window 0x%7 (%8), %9")
                   .arg(step)
                   .arg(global.x())
                   .arg(global.y())
                   .arg(account.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(account))
                   .arg(pointer.x())
                   .arg(pointer.y())
                   .arg(under, 0, 16)
                   .arg(whose)
                   .arg(x11PointerGrab(display));
    return false;
}

bool XTestPointer::moveTo(QWidget* widget, QPoint at)
{
    failure_.clear();
    const QPoint global = widget->mapToGlobal(at);
    if (!letGoneWindowsGo(qEnvironmentVariable("DISPLAY")))
        return fail(QStringLiteral("the window manager did not answer before the move"), global, {});
    // No motion comes from a move to where the pointer already is.
    if (QCursor::pos() == global)
        return true;
    QString account;
    if (!postAndAwait(
            widget, QEvent::MouseMove, global,
            [&] { return injector_.postMouse(x11::MouseEventType::moved, global); }, &account))
        return fail(QStringLiteral("no motion reached the application"), global, account);
    return true;
}

bool XTestPointer::click(QWidget* widget, QPoint at)
{
    if (!moveTo(widget, at))
        return false;
    const QString display = qEnvironmentVariable("DISPLAY");
    const QPoint global = widget->mapToGlobal(at);
    if (!letGoneWindowsGo(display))
        return fail(QStringLiteral("the window manager did not answer before the press"), global, {});
    // A window that has just gone may keep its frame until the window
    // manager has let it go: the press would land there.
    const std::uint32_t own = x11TopLevelOf(display, std::uint32_t(widget->window()->winId()));
    if (!QTest::qWaitFor([&] { return x11TopLevelUnderPointer(display) == own; }, waitBound(10000)))
        return fail(QStringLiteral("another window than 0x%1 under the pointer").arg(own, 0, 16), global, {});
    QString pressAccount;
    const bool pressed = postAndAwait(
        widget, QEvent::MouseButtonPress, global,
        [&] { return injector_.postMouse(x11::MouseEventType::leftDown, global); }, &pressAccount);
    // Released in any case: a button left down would spoil every later click.
    QString releaseAccount;
    const bool released = postAndAwait(
        widget, QEvent::MouseButtonRelease, global,
        [&] { return injector_.postMouse(x11::MouseEventType::leftUp, global); }, &releaseAccount);
    if (!pressed)
        return fail(released ? QStringLiteral("no press reached the application (the release did)")
                             : QStringLiteral("no press nor release reached the application"),
                    global, pressAccount);
    if (!released)
        return fail(QStringLiteral("no release reached the application"), global, releaseAccount);
    return true;
}

} // namespace testsupport
