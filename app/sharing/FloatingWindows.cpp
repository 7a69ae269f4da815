/*
 * Keeps a window's level, stickiness and click-through as dynamic properties on the widget and
 * carries them to its native window. Level and click-through travel as Qt window flags, stickiness
 * as client messages to the X11 window manager. The getters read the properties, so they answer
 * before a native window exists. Sticky messages go out for a visible window only, so they have to
 * be sent again after each showing. The share overlay and the ring around a shared window are
 * built on these functions.
 */
#include "sharing/FloatingWindows.h"

#include "kit/AboveFullScreen.h"
#include "kit/OverlayKeyWindow.h"
#include "meeting_window/OverlayGuard.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kLevelProperty = "zt_window_level";
constexpr const char* kStickyProperty = "zt_window_sticky";
constexpr const char* kThroughProperty = "zt_window_click_through";
constexpr const char* kLevelPendingProperty = "zt_window_level_pending";

// Waits for the server's answer on each call. The atom is created if it does not exist yet; a
// failed request gives XCB_ATOM_NONE. xcb allocates the reply and leaves freeing it to the caller.
xcb_atom_t floatingAtom(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_intern_atom(c, 0, std::uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

// _NET_WM_DESKTOP all and _NET_WM_STATE_STICKY, asked of the window manager.
void sendStickyMessages(QWidget* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window->windowHandle() || !window->isVisible())
        return;
    xcb_connection_t* c = x11->connection();
    if (!c || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Window manager requests go to the root window with the substructure masks, while ev.window
    // names the window they concern. The sender's kind (1, an application) sits in data32[3] for
    // _NET_WM_STATE but in data32[1] for _NET_WM_DESKTOP, which is why the desktop call passes 1
    // as d1.
    const auto send = [&](xcb_atom_t type, std::uint32_t d0, std::uint32_t d1) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = id;
        ev.type = type;
        ev.data.data32[0] = d0;
        ev.data.data32[1] = d1;
        ev.data.data32[3] = 1;
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    };
    // 0xFFFFFFFF stands for all desktops; in the state message below, 1 means "add".
    send(floatingAtom(c, "_NET_WM_DESKTOP"), 0xFFFFFFFFu, 1);
    send(floatingAtom(c, "_NET_WM_STATE"), 1, floatingAtom(c, "_NET_WM_STATE_STICKY"));
    xcb_flush(c);
}

// The native window takes the widget's stacking flags.
void syncLevelFlags(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;
    constexpr Qt::WindowFlags kLevelFlags = Qt::WindowStaysOnBottomHint | Qt::WindowStaysOnTopHint;
    // Only the two level bits come from the widget. setClickThrough() sets its flag on the native
    // window alone, so copying the widget's whole flags would lose it.
    const Qt::WindowFlags flags = (handle->flags() & ~kLevelFlags) | (window->windowFlags() & kLevelFlags);
    if (flags != handle->flags())
        handle->setFlags(flags);
}

void applyLevelFlag(QWidget* window, Qt::WindowType flag, bool on)
{
    // The widget keeps its flags in step; a created window takes the change
    // without being mapped again.
    const Qt::WindowFlags widgetFlags = window->windowFlags();
    // setWindowFlags() would hide a shown widget; this only records the flags.
    window->overrideWindowFlags(on ? widgetFlags | flag : widgetFlags & ~flag);
    if (!window->windowHandle())
        return;
    if (!window->isVisible()) {
        syncLevelFlags(window);
        return;
    }
    // A shown window takes the level it ends this turn of the event loop
    // with: one lowered and raised again within a turn (the shared-window
    // watch's ticks) is not restacked, which would repaint what it covers.
    if (window->property(kLevelPendingProperty).toBool())
        return;
    // Further changes in this turn only alter the widget's flags, which the queued call reads when
    // it runs. Going from level 25 to −1 makes two flag changes but one restacking.
    window->setProperty(kLevelPendingProperty, true);
    QPointer<QWidget> guard(window);
    QMetaObject::invokeMethod(
        window,
        [guard] {
            if (!guard)
                return;
            // Cleared before the sync, so a later change can queue a new one.
            guard->setProperty(kLevelPendingProperty, false);
            syncLevelFlags(guard);
        },
        Qt::QueuedConnection);
}

} // namespace

namespace FloatingWindows {

void setLevel(QWidget* window, int value)
{
    if (!window)
        return;
    window->setProperty(kLevelProperty, value);
    // The native window knows three levels only: 3, 25 and 1000 all become "on top", 0 clears both
    // flags, −1 becomes "on bottom". The exact number survives only in the property.
    applyLevelFlag(window, Qt::WindowStaysOnBottomHint, value < 0);
    applyLevelFlag(window, Qt::WindowStaysOnTopHint, value > 0);
}

int level(const QWidget* window)
{
    return window ? window->property(kLevelProperty).toInt() : 0;
}

void setSticky(QWidget* window)
{
    if (!window)
        return;
    // Remembered even when no message can be sent yet, so that a show handler can ask isSticky()
    // and send again.
    window->setProperty(kStickyProperty, true);
    sendStickyMessages(window);
}

bool isSticky(const QWidget* window)
{
    return window && window->property(kStickyProperty).toBool();
}

void setClickThrough(QWidget* window, bool through)
{
    if (!window)
        return;
    window->setProperty(kThroughProperty, through);
    // Without a native window only the property changes, and the call must be repeated once the
    // window exists.
    if (QWindow* handle = window->windowHandle()) {
        const Qt::WindowFlags flags = handle->flags();
        handle->setFlags(through ? flags | Qt::WindowTransparentForInput : flags & ~Qt::WindowTransparentForInput);
    }
}

bool isClickThrough(const QWidget* window)
{
    return window && window->property(kThroughProperty).toBool();
}

void keepAway(QWidget* window, bool& away, bool wanted)
{
    if (!window) {
        away = false;
        return;
    }
    // Only a real change acts, so a window hidden for another reason is not brought back by a
    // repeated `wanted` of false.
    if (away == wanted)
        return;
    away = wanted;
    window->setVisible(!wanted);
    if (!wanted)
        window->raise();
}

OverlayKeyWindow* makeShareOverlay(const QRect& rect)
{
    auto* overlay = new OverlayKeyWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    // Before its native window exists; it still takes the focus itself when
    // a tool needs the keyboard.
    AboveFullScreen::setKept(overlay);
    // Over what is shared: its owner fits it there.
    AboveFullScreen::leavePlacementToOwner(overlay);
    overlay->setGeometry(rect);
    overlay->setFixedSize(rect.size());
    setLevel(overlay, 25);
    setSticky(overlay);
    // The input flag was already given to the constructor; this makes isClickThrough() agree with
    // it.
    overlay->setProperty(kThroughProperty, true);
    new OverlayGuard(overlay, overlay->drawnShape());
    return overlay;
}

} // namespace FloatingWindows

BorderWindow::BorderWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("shareBorderWindow"));
}

QRect BorderWindow::frameAround(const QRectF& f)
{
    // Rounds outwards, so the ring never cuts into the window: (10.5, 20) sized 100 × 50 grows to
    // (7.5, 17) sized 106 × 56 and becomes (7, 17) sized 107 × 56.
    return f.adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth).toAlignedRect();
}

void BorderWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path; drawn at the very edge, half the line would be cut off. With
    // a width of 3 the path lies 1.5 inside.
    const double half = lineWidth / 2;
    p.setPen(QPen(lineColor(), lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), cornerRadius, cornerRadius);
}

void BorderWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the ring is shown: without a compositor the clear inside would
    // paint black over what is shared.
    const QRectF outer(rect());
    // The hole starts 4 inside the edge, one more than the line's width, which leaves room for its
    // smoothed inner edge.
    const QRectF inner = outer.adjusted(lineWidth + 1, lineWidth + 1, -lineWidth - 1, -lineWidth - 1);
    QPainterPath ring;
    ring.addRoundedRect(outer, cornerRadius, cornerRadius);
    QPainterPath hole;
    hole.addRoundedRect(inner, std::max(0.0, cornerRadius - lineWidth), std::max(0.0, cornerRadius - lineWidth));
    setMask(QRegion(ring.toFillPolygon().toPolygon()).subtracted(QRegion(hole.toFillPolygon().toPolygon())));
}

void BorderWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The native window exists by now, so the flag reaches it.
    FloatingWindows::setClickThrough(this, true);
    if (FloatingWindows::isSticky(this))
        FloatingWindows::setSticky(this);
}

