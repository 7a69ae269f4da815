#include "support/XvfbServer.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>


// An own window share on a real X server with a window manager: the shared
// application is activated through the window manager, the border surrounds
// its window above it, the bar sits at the top of the screen.
TEST(CallShareX11, ActivationBorderAndBar)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start(QStringLiteral("1280x800x24"))) << server.failure().toStdString();
    QString output;
    EXPECT_EQ(server.runClient(testsupport::builtFile(ZT_CALL_SHARE_PROBE), {}, &output, 60000), 0)
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("ok"))) << output.toStdString();
}
