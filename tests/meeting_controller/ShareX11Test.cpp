#include "support/XvfbServer.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>


namespace {

// Runs one check of the share probe on a fresh X server with openbox.
void runShareProbe(const char* check)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    QString output;
    EXPECT_EQ(server.runClient(testsupport::builtFile(ZT_SHARE_PROBE), {QString::fromLatin1(check)}, &output), 0)
        << output.toStdString();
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
