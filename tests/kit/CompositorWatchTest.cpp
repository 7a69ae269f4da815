/*
 * Runs a compositor watch against a private Xvfb server, so the result doesn't depend on the
 * desktop the tests run on. Real xcompmgr starts and stops drive the watch, and its state and its
 * change callback are both checked.
 */
#include "support/ChildProcess.h"
#include "support/XvfbServer.h"
#include "support/WaitBound.h"
#include "x11/CompositorWatch.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTest>

// A compositing manager that starts and ends is seen through its selection:
// none at first, one after xcompmgr starts, none again once it is stopped.
TEST(CompositorWatchX11, FollowsAManagerThatComesAndGoes)
{
    if (!testsupport::XvfbServer::installed() || QStandardPaths::findExecutable("xcompmgr").isEmpty())
        GTEST_SKIP() << "Xvfb, openbox or xcompmgr is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start("800x600x24")) << server.failure().toStdString();
    // The watch takes no display argument, so the variable is switched just around its creation. A
    // null value means it was unset, which differs from empty.
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.name().toUtf8());
    auto watch = x11::CompositorWatch::create();
    if (previous.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", previous);
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->active());
    std::vector<bool> changes;
    watch->onChange = [&](bool active) { changes.push_back(active); };

    testsupport::ChildProcess compositor;
    ASSERT_TRUE(compositor.start("xcompmgr", {}, {}, {"DISPLAY=" + server.name()}));
    // Waiting this way keeps the event loop running, which a plain sleep would not.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch->active(); }, testsupport::waitBound(10000)));
    compositor.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch->active(); }, testsupport::waitBound(10000)));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}
