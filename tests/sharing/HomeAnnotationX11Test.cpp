#include "support/XvfbServer.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

// The annotation over a home share on a fresh X server with openbox: with a
// compositor the overlay passes clicks while the mouse tool is chosen and
// keeps them for the pen; without one it is not shown and the tool bar is.
TEST(HomeAnnotationX11, OverlayPassesClicksUntilADrawingToolIsChosen)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        if (composited && QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty()) {
            ADD_FAILURE() << "xcompmgr is not installed (scripts/setup)";
            continue;
        }
        testsupport::XvfbServer server;
        ASSERT_TRUE(server.start()) << server.failure().toStdString();
        QString output;
        const QStringList args = composited ? QStringList{QStringLiteral("compositor")} : QStringList{};
        EXPECT_EQ(server.runClient(testsupport::builtFile(ZT_HOME_ANNOTATION_PROBE), args, &output), 0)
            << output.toStdString();
    }
}
