#include "support/XvfbServer.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <string>

// The annotation over a window and over the whole screen shared from home,
// on a fresh X server with openbox, with and without a compositor, driven
// with a real pointer: the tool bar and its bubble take clicks in front of
// the overlay, the pen draws over the shared window, Marker and Undo act,
// and clicks pass while no drawing tool is chosen (see the probe).
TEST(HomeAnnotationX11, DrawsOverTheSharedWindowOrScreenWithAndWithoutACompositor)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    const bool hasCompositor = !QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty();
    for (const char* source : {"window", "screen"})
        for (const bool composited : {true, false}) {
            SCOPED_TRACE(std::string(source) + (composited ? " with a compositor" : " without a compositor"));
            if (composited && !hasCompositor) {
                ADD_FAILURE() << "xcompmgr is not installed (scripts/setup)";
                continue;
            }
            testsupport::XvfbServer server;
            ASSERT_TRUE(server.start()) << server.failure().toStdString();
            QStringList args{QString::fromLatin1(source)};
            if (composited)
                args << QStringLiteral("compositor");
            QString output;
            EXPECT_EQ(server.runClient(testsupport::builtFile(ZT_HOME_ANNOTATION_PROBE), args, &output), 0)
                << output.toStdString();
        }
}
