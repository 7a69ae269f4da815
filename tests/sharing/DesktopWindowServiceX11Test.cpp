// The desktop window service on a private X server with openbox and a fake
// application (xtestwin): what it lists, the thumbnails it takes, and how it
// follows a shared window through its slide show.

#include "sharing/DesktopWindowService.h"

#include "capture/X11WindowServer.h"

#include "support/ManualClock.h"
#include "support/WaitBound.h"
#include "support/XTestApp.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>

using testsupport::XTestApp;
using testsupport::XvfbServer;

namespace {

// Sets _NET_WM_WINDOW_OPACITY on a window of another client.
void setOpacity(const QString& display, std::uint32_t window, std::uint32_t value)
{
    // This is a connection of its own, apart from the ones the service and the application use, so
    // the property arrives as it would from any other client.
    xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
    // 22 is the length of the atom's name without the terminating null, and must change with the
    // name. The 0 lets the server create the atom if no client has used it yet.
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 22, "_NET_WM_WINDOW_OPACITY"), nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, reply->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    std::free(reply);
    // Waiting for this reply sends the queued property change and returns only after the server
    // has processed it. Disconnecting straight away could drop the request, since xcb_disconnect
    // does not flush.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Searches the list in order and returns the first entry with this winID. An empty map means the
// window is not listed, so callers test isEmpty() before they trust the values.
QVariantMap infoOf(const QVariantList& list, std::uint32_t id)
{
    for (const QVariant& v : list)
        if (v.toMap().value(QStringLiteral("winID")).toLongLong() == id)
            return v.toMap();
    return {};
}

} // namespace

TEST(DesktopWindowServiceX11Test, ListsShownAndIconifiedWindowsWithTheirThumbnails)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start(QStringLiteral("1600x900x24"))) << server.failure().toStdString();
    XTestApp app(server.name());
    const std::uint32_t shown =
        app.createWindow(QRect(100, 100, 640, 400), 0x2080C0, QStringLiteral("Notes"), QStringLiteral("Plan.txt"));
    const std::uint32_t hidden =
        app.createWindow(QRect(200, 150, 500, 300), 0xC04020, QStringLiteral("Notes"), QStringLiteral("Old.txt"));
    ASSERT_NE(shown, 0u);
    ASSERT_NE(hidden, 0u);
    // 0x7FFFFFFF out of 0xFFFFFFFF is just under one half, hence the tolerance in the alpha check
    // below. The second window gets no such property and is expected to report exactly 1.0.
    setOpacity(server.name(), shown, 0x7FFFFFFF);
    ASSERT_TRUE(app.iconify(hidden));
    ASSERT_TRUE(app.sync());

    DesktopWindowService service(std::make_shared<X11WindowServer>(server.name()), 1);
    QVariantMap a, b;
    // openbox manages the windows in its own time; slow under load.
    for (QDeadlineTimer until(testsupport::waitBound(15000)); !until.hasExpired();) {
        const QVariantList infos = service.collectWindowInfos();
        a = infoOf(infos, shown);
        b = infoOf(infos, hidden);
        // Being listed is not enough: the second window may still count as on screen until its
        // iconifying has taken effect.
        if (!a.isEmpty() && !b.isEmpty() && !b.value(QStringLiteral("isOnScreen")).toBool())
            break;
        QThread::msleep(20);
    }
    // The loop also ends when its time runs out, so these two checks tell a timeout from success.
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_EQ(a.value(QStringLiteral("title")).toString(), QStringLiteral("Plan.txt"));
    EXPECT_EQ(a.value(QStringLiteral("winName")).toString(), QStringLiteral("Notes"));
    EXPECT_EQ(a.value(QStringLiteral("pid")).toLongLong(), app.pid());
    EXPECT_TRUE(a.value(QStringLiteral("isOnScreen")).toBool());
    EXPECT_NEAR(a.value(QStringLiteral("alpha")).toDouble(), 0.5, 0.001);
    EXPECT_EQ(a.value(QStringLiteral("layer")).toInt(), 0);
    EXPECT_FALSE(b.value(QStringLiteral("isOnScreen")).toBool());
    EXPECT_DOUBLE_EQ(b.value(QStringLiteral("alpha")).toDouble(), 1.0);

    // The frame includes the decoration; the thumbnail is that frame's picture.
    const QVariantMap frame = service.getWinFrame(std::int32_t(shown));
    const QRectF rect = frame.value(QStringLiteral("rect")).toRectF();
    EXPECT_TRUE(frame.value(QStringLiteral("isOnScreen")).toBool());
    // Only a lower bound, because the size of the decoration around the 640x400 client area is up
    // to the window manager.
    EXPECT_GE(rect.width(), 640);
    EXPECT_GE(rect.height(), 400);
    const QVariantList snapshots = service.windowSnapshots();
    const QVariantMap snap = infoOf(snapshots, shown);
    ASSERT_FALSE(snap.isEmpty());
    const QImage image = snap.value(QStringLiteral("winSnapshot")).value<QImage>();
    EXPECT_EQ(QSizeF(image.size()), rect.size());
    // The mask drops the alpha byte. The centre lies well inside the client area, and its colour
    // must be the unblended fill although the window is set to half opacity.
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF, 0x2080C0u);
    // An iconified window has no picture of its own: its icon stands for it
    // (openbox gives one to windows that set none).
    const QImage icon = infoOf(snapshots, hidden).value(QStringLiteral("winSnapshot")).value<QImage>();
    // A null image has width 0 and would pass the width limit below, so it is ruled out first.
    EXPECT_FALSE(icon.isNull());
    EXPECT_LE(icon.width(), 128);
    EXPECT_FALSE(service.noimgWinIDList.contains(std::int32_t(hidden)));

    const QVariantList screens = service.screenSnapshots();
    ASSERT_EQ(screens.size(), 1);
    EXPECT_EQ(screens[0].toMap().value(QStringLiteral("winName")).toString(), QStringLiteral("1"));
    // The frame is the 1600x900 screen inset by 3 on each side: 1600 - 6 = 1594 and 900 - 6 = 894.
    EXPECT_EQ(screens[0].toMap().value(QStringLiteral("winFrame")).toString(), QStringLiteral("{{3, 3}, {1594, 894}}"));
}

TEST(DesktopWindowServiceX11Test, FollowsASlideShowWindowAndNoticesTheApplicationGone)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start(QStringLiteral("1600x900x24"))) << server.failure().toStdString();
    XTestApp app(server.name());
    const std::uint32_t deck =
        app.createWindow(QRect(100, 100, 800, 600), 0x2080C0, QStringLiteral("Keynote"), QStringLiteral("Deck"));
    ASSERT_NE(deck, 0u);
    ASSERT_TRUE(app.sync());
    testsupport::ManualClock clock;
    DesktopWindowService service(std::make_shared<X11WindowServer>(server.name()), 1);
    // With both name arguments left empty, the process id and the deck's window id are what the
    // calls below identify the share by.
    const auto pid = std::int32_t(app.pid());
    // The window server's answer as it is now, waited for in real time.
    const auto awaitMode = [&](const char* mode) {
        for (QDeadlineTimer until(testsupport::waitBound(15000)); !until.hasExpired();) {
            // Asks for the undelayed state, so waiting here, however many rounds it takes, does
            // not use up the polls counted below.
            if (service.currentObservedState(deck, pid, QString(), QString()).mode == QLatin1String(mode))
                return true;
            QThread::msleep(20);
        }
        return false;
    };
    // Each call moves the manual clock on by 200 ms before asking, so the settling steps do not
    // depend on how fast the machine runs.
    const auto poll = [&] {
        clock.advance(rt::Millis(200));
        return service.observedState(deck, pid, QString(), QString());
    };
    ASSERT_TRUE(awaitMode("source_normal"));
    EXPECT_EQ(poll().mode, QStringLiteral("source_normal"));

    const std::uint32_t show =
        app.createWindow(QRect(0, 0, 640, 480), 0x101010, QStringLiteral("Keynote"), QStringLiteral("Deck"));
    ASSERT_NE(show, 0u);
    ASSERT_TRUE(app.setFullscreen(show, true));
    // The server must already show the change before the counting starts; otherwise a slow window
    // manager would shift the poll at which the mode switches.
    ASSERT_TRUE(awaitMode("replacement_fullscreen"));
    // A new mode has to hold before it is reported: the polls at 200, 400 and 600 ms still give
    // the old one, and the fourth, at 800 ms, gives the new one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(poll().mode, QStringLiteral("source_normal")) << "poll " << i;
    const ObservedWindowState settled = poll();
    EXPECT_EQ(settled.mode, QStringLiteral("replacement_fullscreen"));
    // The question is still about the deck's id, but the answer names the window that took its
    // place, with the full-screen size instead of the 640x480 it was created with.
    EXPECT_EQ(settled.activeWindowID, show);
    EXPECT_EQ(settled.rect, QRectF(0, 0, 1600, 900));

    app.kill();
    ASSERT_TRUE(awaitMode("missing"));
    // Disappearing settles the same way: three polls keep the last reported mode, and the fourth
    // reports the loss with a null rectangle.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(poll().mode, QStringLiteral("replacement_fullscreen")) << "poll " << i;
    const ObservedWindowState gone = poll();
    EXPECT_EQ(gone.mode, QStringLiteral("missing"));
    EXPECT_TRUE(gone.rect.isNull());
    EXPECT_FALSE(service.hasWindowFamily(pid, QString(), QString(), true));
}
