#include "support/XvfbServer.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

// The home share's border on a fresh X server with openbox (no compositor):
// around the window, following a move, letting a click through, gone with
// the window.
TEST(HomeBorderX11, RingFollowsTheSharedWindowAndLetsClicksThrough)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    QString output;
    EXPECT_EQ(server.runClient(testsupport::builtFile(ZT_HOME_BORDER_PROBE), {}, &output), 0) << output.toStdString();
}
