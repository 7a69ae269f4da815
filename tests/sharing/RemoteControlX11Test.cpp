// Remote touch control on a private X server with openbox: the XTest
// injector's events as a fake application receives them, and a granted
// touch on a window share landing on the window.

#include "sharing/RemoteControlService.h"
#include "sharing/SlideScriptRunner.h"
#include "sharing/X11RemoteControlDesktop.h"

#include "capture/XcbSupport.h"
#include "x11/GlobalHotkey.h"
#include "x11/XTestInputInjector.h"

#include "support/ManualClock.h"
#include "support/XTestApp.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <unistd.h>

using testsupport::ManualClock;
using testsupport::XTestApp;
using testsupport::XvfbServer;

namespace {

// The events until the `times`-th of type `last` (or a timeout). A press or release is
// preceded by a motion to its point, which X reports even when the pointer is
// there already: repeated motions to one point count once.
std::vector<QJsonObject> eventsUntil(XTestApp& app, const QString& last, int times = 1)
{
    // Callers get less than they asked for on a timeout, not an error, so they check the size
    // before indexing. The wait is at most thirty takes.
    std::vector<QJsonObject> out;
    int seen = 0;
    for (int round = 0; round < 30; ++round) {
        for (const QString& line : app.takeEvents(1, 100)) {
            const QJsonObject e = QJsonDocument::fromJson(line.toUtf8()).object();
            // The state is part of the key, so a motion with a button held differs from one
            // without. The time is left out, since it would make repeats look different.
            auto key = [](const QJsonObject& o) {
                return QStringList{o["type"].toString(), QString::number(o["root_x"].toInt()),
                                   QString::number(o["root_y"].toInt()), QString::number(o["state"].toInt())};
            };
            // The comparison is with the last kept event alone, so going back to an earlier point
            // still counts. Moved to p, then pressed at p, gives motion, motion, press; the second
            // motion is dropped and two events remain.
            if (!out.empty() && e["type"].toString() == QLatin1String("MotionNotify") && key(out.back()) == key(e))
                continue;
            out.push_back(e);
            seen += e["type"].toString() == last ? 1 : 0;
        }
        // The check comes after a whole batch, so events that arrived together with the last
        // wanted one are returned too.
        if (seen >= times)
            break;
    }
    return out;
}

QPoint pointerOf(xcbsupport::Connection& c)
{
    // xcb hands over a malloc'ed reply, or null on failure, and the caller frees it; free accepts
    // null. The fallback (-1, -1) can't equal a point on the screen, so a failed query doesn't
    // pass for a position.
    auto* r = xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), c.root()), nullptr);
    const QPoint p = r ? QPoint(r->root_x, r->root_y) : QPoint(-1, -1);
    std::free(r);
    return p;
}

QString touch(int action, double x, double y, double w, double h)
{
    // Each arg() fills the lowest marker left, so the calls must keep the order of the fields. X
    // and Y are measured on a surface of Width by Height, not in screen pixels. Seq is 7 in every
    // message, so nothing here depends on rising numbers.
    return QStringLiteral(R"({"Event":"TouchControl","Content":{"Action":%1,"Seq":7,"X":%2,"Y":%3,"Width":%4,"Height":%5}})")
        .arg(action)
        .arg(x)
        .arg(y)
        .arg(w)
        .arg(h);
}

// A private display with one window of a fake application, active and
// printing its input events.
struct RecordingDesk {
    // Empty when ready, else why not.
    QString start(QRect geometry)
    {
        // The order is fixed: the server gives the name that the application and the connection
        // open, and the window must exist before it can be activated, recorded or measured.
        if (!server.start(QStringLiteral("1280x800x24")))
            return server.failure();
        app = std::make_unique<XTestApp>(server.name());
        win = app->createWindow(geometry, 0x3060A0, QStringLiteral("Slides"), QStringLiteral("Deck"));
        if (!win || !app->activate(win) || !app->record(win))
            return QStringLiteral("no window");
        conn = std::make_unique<xcbsupport::Connection>(server.name());
        // The rectangle is read back from the server because the window manager may place the
        // window elsewhere than asked. Tests compute their points from it and not from the
        // geometry they passed.
        const auto inside = conn->windowRect(win);
        if (!inside)
            return QStringLiteral("window not found");
        rect = *inside;
        return {};
    }

    // Members are destroyed from last to first, so the connection closes and the application goes
    // before the server they both use. Keep the server first.
    XvfbServer server;
    std::unique_ptr<XTestApp> app;
    std::uint32_t win = 0;
    std::unique_ptr<xcbsupport::Connection> conn;
    QRect rect;
};

} // namespace

TEST(RemoteControlX11Test, InjectedPointerAndKeysReachTheWindowAsRealInput)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    RecordingDesk desk;
    ASSERT_EQ(desk.start(QRect(200, 150, 800, 500)), QString());
    XTestApp& app = *desk.app;
    xcbsupport::Connection& conn = *desk.conn;
    const QString display = desk.server.name();

    x11::XTestInputInjector injector(display);
    ASSERT_TRUE(injector.isAvailable());
    EXPECT_TRUE(x11::InputInjectionAvailability::isTrusted(display));
    const QPoint p = desk.rect.center();
    const QPoint q = p + QPoint(40, 25);
    EXPECT_TRUE(injector.postMouse(x11::MouseEventType::moved, p));
    EXPECT_TRUE(injector.postMouse(x11::MouseEventType::leftDown, p));
    EXPECT_TRUE(injector.postMouse(x11::MouseEventType::leftDragged, q));
    EXPECT_TRUE(injector.postMouse(x11::MouseEventType::leftUp, q));
    // Four calls leave four events: the press repeats the motion to p and the release repeats the
    // motion to q, and both repeats are dropped. The release comes last, so waiting for it
    // collects the rest.
    const auto events = eventsUntil(app, QStringLiteral("ButtonRelease"));
    ASSERT_EQ(events.size(), 4u);
    const char* types[] = {"MotionNotify", "ButtonPress", "MotionNotify", "ButtonRelease"};
    const QPoint at[] = {p, p, q, q};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(QJsonDocument(events[i]).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(events[i]["type"].toString(), QLatin1String(types[i]));
        EXPECT_EQ(QPoint(events[i]["root_x"].toInt(), events[i]["root_y"].toInt()), at[i]);
        EXPECT_FALSE(events[i]["synthetic"].toBool());
    }
    EXPECT_EQ(events[1]["detail"].toInt(), 1);
    // X reports the buttons held in the state; bit 0x100 is button 1. It shows that the move to q
    // was a drag and not a plain motion.
    EXPECT_EQ(events[2]["state"].toInt() & 0x100, 0x100);
    EXPECT_EQ(pointerOf(conn), q);

    // Far outside the root (and the protocol's 16 bits): kept on the screen.
    EXPECT_TRUE(injector.postMouse(x11::MouseEventType::moved, QPointF(-5000, 1e9)));
    // Each axis is clamped by itself on the 1280x800 screen: x -5000 becomes 0, and y 1e9 becomes
    // 799, the last row. The clamp must come before the narrowing to 16 bits, which would
    // otherwise wrap the value.
    EXPECT_EQ(pointerOf(conn), QPoint(0, 799));
    // This brings the pointer back over the window and takes the motion out of the queue, so that
    // the next list holds key events alone.
    EXPECT_TRUE(injector.postMouse(x11::MouseEventType::moved, p));
    eventsUntil(app, QStringLiteral("MotionNotify"));
    for (std::uint32_t keysym : {0xff51u, 0xff53u}) {
        EXPECT_TRUE(injector.postKey(keysym, true));
        EXPECT_TRUE(injector.postKey(keysym, false));
    }
    // Two releases are awaited, one for each keysym; stopping at the first could miss the second
    // pair.
    const auto keys = eventsUntil(app, QStringLiteral("KeyRelease"), 2);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0]["type"].toString(), QLatin1String("KeyPress"));
    EXPECT_EQ(keys[0]["keysym"].toInt(), 0xff51);
    EXPECT_EQ(keys[1]["type"].toString(), QLatin1String("KeyRelease"));
    EXPECT_EQ(keys[2]["keysym"].toInt(), 0xff53);
    EXPECT_FALSE(keys[2]["synthetic"].toBool());
}

TEST(RemoteControlX11Test, AGrantedTapOnAWindowShareClicksItsCentreAndTurnsSlides)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    RecordingDesk desk;
    ASSERT_EQ(desk.start(QRect(300, 200, 640, 400)), QString());
    XTestApp& app = *desk.app;
    xcbsupport::Connection& conn = *desk.conn;
    const std::uint32_t win = desk.win;
    const QRect& rect = desk.rect;

    // One of our own windows, unmanaged, in the screen's top-left corner.
    const xcb_window_t own = xcb_generate_id(conn.get());
    // With override-redirect set, the window manager neither frames nor moves the window, so it
    // covers exactly the pixels from 0 to 119 on both axes.
    const std::uint32_t override = 1;
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, own, conn.root(), 0, 0, 120, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &override);
    xcb_map_window(conn.get(), own);
    // The reply isn't needed for its content. Waiting for it sends the buffered requests and
    // proves that the server has handled the create and the map, before the service looks at the
    // screen through another connection.
    std::free(xcb_get_input_focus_reply(conn.get(), xcb_get_input_focus(conn.get()), nullptr));

    ManualClock clock;
    const QString display = desk.server.name();
    TouchControlManager::Services services;
    services.injector = std::make_shared<x11::XTestInputInjector>(display);
    // The id passed is that of this process, which also created the corner window.
    services.desktop = std::make_shared<X11RemoteControlDesktop>(display, std::int32_t(::getpid()));
    services.slideScripts = std::make_shared<DesktopSlideScriptRunner>();
    services.isTrusted = [display] { return x11::InputInjectionAvailability::isTrusted(display); };
    RemoteControlService service(services);
    // It starts on the main screen, at its mode's size.
    EXPECT_EQ(service.targetRect(), QRectF(0, 0, 1280, 800));

    service.setControlGranted(QStringLiteral("p1"), true);
    // A touch-down on our own window is dropped, so is its up.
    service.handleMessage(touch(0, 50, 50, 1280, 800));
    // The surface has the size of the target, so (50, 50) maps to the same screen pixel, inside
    // the 120x120 window. If the touch had gone through, the pointer would now be there.
    service.handleMessage(touch(1, 50, 50, 1280, 800));
    service.waitUntilIdle();
    EXPECT_NE(pointerOf(conn), QPoint(50, 50));

    // Both the rectangle and the window id are set before the touch, since the point is mapped
    // onto the new target.
    service.updateTargetRect(QRectF(rect));
    service.updateSharedWindow(win);
    // The surface differs from the window, so this tests the scaling: 500 of 1000 across 640 is
    // 320, and 250 of 500 down 400 is 200, the centre.
    service.handleMessage(touch(0, 500, 250, 1000, 500));
    service.handleMessage(touch(1, 500, 250, 1000, 500));
    service.waitUntilIdle();
    const auto events = eventsUntil(app, QStringLiteral("ButtonRelease"));
    std::vector<QJsonObject> presses;
    // Motions are left out, as their number doesn't matter for a tap; one press and one release
    // do.
    for (const auto& e : events)
        if (e["type"].toString() == QLatin1String("ButtonPress") || e["type"].toString() == QLatin1String("ButtonRelease"))
            presses.push_back(e);
    ASSERT_EQ(presses.size(), 2u);
    for (const auto& e : presses) {
        EXPECT_EQ(e["window"].toInt(), int(win));
        EXPECT_EQ(QPoint(e["event_x"].toInt(), e["event_y"].toInt()), QPoint(rect.width() / 2, rect.height() / 2));
    }

    // Actions 3 and 4 are slide turns, seen by the window as the Left key (0xff51) and then the
    // Right key (0xff53). Their order is checked too.
    service.handleMessage(touch(3, 0, 0, 1, 1));
    service.handleMessage(touch(4, 0, 0, 1, 1));
    service.waitUntilIdle();
    std::vector<int> pressed;
    for (const auto& e : eventsUntil(app, QStringLiteral("KeyRelease"), 2))
        if (e["type"].toString() == QLatin1String("KeyPress"))
            pressed.push_back(e["keysym"].toInt());
    EXPECT_EQ(pressed, (std::vector<int>{0xff51, 0xff53}));

    xcb_destroy_window(conn.get(), own);
    // No reply is awaited after the destroy request, so it would stay in xcb's buffer without this
    // flush.
    xcb_flush(conn.get());
}

TEST(RemoteControlX11Test, TheWithdrawHotkeyFiresOnlyWithItsModifiersAndIsHeldByOneClient)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start(QStringLiteral("1280x800x24"))) << server.failure().toStdString();
    const QString display = server.name();
    constexpr std::uint32_t s = 0x73;
    constexpr std::uint16_t mods =
        x11::GlobalHotkey::controlMask | x11::GlobalHotkey::mod1Mask | x11::GlobalHotkey::shiftMask;
    auto hotkey = x11::GlobalHotkey::create(s, mods, display);
    ASSERT_TRUE(hotkey);
    int presses = 0;
    hotkey->onPress = [&] { ++presses; };
    x11::XTestInputInjector keys(display);
    auto press = [&](std::vector<std::uint32_t> held) {
        for (std::uint32_t k : held)
            keys.postKey(k, true);
        keys.postKey(s, true);
        keys.postKey(s, false);
        // Modifiers are let go in reverse order, and none stays down. One left held would count
        // towards the next call and spoil the test of too few modifiers.
        for (auto k = held.rbegin(); k != held.rend(); ++k)
            keys.postKey(*k, false);
    };
    // The single key a room device can send, and too few modifiers: nothing.
    press({});
    press({0xffe3, 0xffe1}); // Control_L, Shift_L
    // The wait runs the event loop, so that a wrong press has time to reach the callback. Without
    // it the count would be 0 whatever the hotkey did.
    QTest::qWait(300);
    EXPECT_EQ(presses, 0);
    press({0xffe3, 0xffe9, 0xffe1}); // with Alt_L
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, 3000));

    // Held by one client at a time; free again once it is let go.
    EXPECT_FALSE(x11::GlobalHotkey::create(s, mods, display));
    // The hotkey must be destroyed before the next create, which otherwise finds the combination
    // still taken, as the line above shows.
    hotkey.reset();
    EXPECT_TRUE(x11::GlobalHotkey::create(s, mods, display));
}
