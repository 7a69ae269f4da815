#include "call_window/X11DesktopWindowOps.h"

#include "capture/XcbSupport.h"
#include "support/XTestApp.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include <xcb/xcb.h>

// Activating a program by its pid makes the asked window of it the active
// one, even under another window of that program; without a window of it,
// its top window.
TEST(DesktopWindowOpsX11, ActivatesTheAskedWindowOfThePid)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    testsupport::XTestApp first(server.name());
    testsupport::XTestApp second(server.name());
    const auto w1 = first.createWindow(QRect(50, 50, 300, 200), 0xff0000, "first", "first");
    const auto w1b = first.createWindow(QRect(60, 60, 300, 200), 0xff8000, "first-b", "first-b");
    const auto w2 = second.createWindow(QRect(400, 50, 300, 200), 0x00ff00, "second", "second");
    ASSERT_NE(w1, 0u);
    ASSERT_NE(w1b, 0u);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return managed(w1) && managed(w1b) && managed(w2); }, 5000));

    X11DesktopWindowOps ops(server.name());
    EXPECT_FALSE(ops.activateApplication(0, 0));
    // A loaded window manager may drop a request that arrives while it is busy
    // with the map; the user would ask again, and so does the test.
    const auto activates = [&](std::int64_t asked, std::uint32_t expected) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!ops.activateApplication(std::int32_t(first.pid()), asked))
                return false;
            if (QTest::qWaitFor([&] { return active() == expected; }, 5000))
                return true;
        }
        return false;
    };
    // The lower of its two windows, asked for, comes to the front.
    EXPECT_TRUE(activates(w1, w1));
    second.activate(w2);
    second.sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return active() == w2; }, 5000));
    // A window not of the program: its top window.
    EXPECT_TRUE(activates(w2, w1));
}
