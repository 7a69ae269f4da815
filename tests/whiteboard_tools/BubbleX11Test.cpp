/*
 * Starts an Xvfb server, runs the bubble probe as a separate process on it and passes when the
 * probe exits with 0.
 */
#include "support/XvfbServer.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

TEST(BubbleX11, ClickInAnotherClientClosesTheBubble)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    QProcess probe;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", server.name());
    // Overrides an inherited platform such as offscreen, under which the X server would have no
    // bubble to click on.
    env.insert("QT_QPA_PLATFORM", "xcb");
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(testsupport::builtFile(ZT_BUBBLE_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString output = QString::fromUtf8(probe.readAll());
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}
