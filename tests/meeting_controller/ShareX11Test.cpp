#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Runs one check of the share probe on a fresh X server with openbox.
void runShareProbe(const char* check)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    QProcess probe;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", server.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QString::fromUtf8(ZT_SHARE_PROBE), {QString::fromLatin1(check)});
    ASSERT_TRUE(probe.waitForFinished(90000));
    const QString output = QString::fromUtf8(probe.readAll());
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}

} // namespace

TEST(ShareX11, BorderSurroundsTheSharedWindowAndFollowsAMove)
{
    runShareProbe("border");
}

TEST(ShareX11, ClicksPassThroughTheOverlay)
{
    runShareProbe("clicks");
}

TEST(ShareX11, WatchFollowsMovedCoveredIconifiedAndFullScreenWindow)
{
    runShareProbe("watch");
}
