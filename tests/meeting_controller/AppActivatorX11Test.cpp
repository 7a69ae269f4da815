#include "meeting_controller/AppActivator.h"

#include "capture/XcbSupport.h"
#include "support/XTestApp.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include <xcb/xcb.h>

// Activating a process by its pid makes its window the active one.
TEST(AppActivatorX11, ActivatesTheTopWindowOfThePid)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    testsupport::XTestApp first(server.name());
    testsupport::XTestApp second(server.name());
    const auto w1 = first.createWindow(QRect(50, 50, 300, 200), 0xff0000, "first", "first");
    const auto w2 = second.createWindow(QRect(400, 50, 300, 200), 0x00ff00, "second", "second");
    ASSERT_NE(w1, 0u);
    ASSERT_NE(w2, 0u);
    second.activate(w2);
    second.sync();

    xcbsupport::Connection x(server.name());
    ASSERT_TRUE(x.isOpen());
    const auto active = [&] {
        const auto v = x.cardinals(x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return v.empty() ? 0u : v.front();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return active() == w2; }, 5000));

    // The window manager activates only windows it already manages.
    const auto managed = [&](std::uint32_t w) {
        const auto v = x.cardinals(x.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
        return std::find(v.begin(), v.end(), w) != v.end();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return managed(w1) && managed(w2); }, 5000));

    X11AppActivator activator(server.name());
    EXPECT_FALSE(activator.activate(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activator.topWindowOf(std::int32_t(first.pid())) == w1; }, 5000));
    // A loaded window manager may drop a request that arrives while it is busy
    // with the map; the user would ask again, and so does the test.
    bool activated = false;
    for (int attempt = 0; attempt < 3 && !activated; ++attempt) {
        ASSERT_TRUE(activator.activate(std::int32_t(first.pid())));
        activated = QTest::qWaitFor([&] { return active() == w1; }, 5000);
    }
    EXPECT_TRUE(activated);
}
