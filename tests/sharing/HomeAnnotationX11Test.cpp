#include "support/XvfbServer.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

// The annotation over a home share on a fresh X server with openbox, with
// and without a compositor, driven with a real pointer: the tool bar and its
// bubble take clicks in front of the overlay, the pen draws over the shared
// window, Marker and Undo act, and clicks pass while no drawing tool is
// chosen (see the probe).
TEST(HomeAnnotationX11, DrawsOverTheSharedWindowWithAndWithoutACompositor)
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
