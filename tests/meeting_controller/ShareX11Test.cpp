#include "support/XvfbServer.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QStandardPaths>


namespace {

// Runs one check of the share probe on a fresh X server with openbox.
void runShareProbe(const QStringList& args)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    QString output;
    EXPECT_EQ(server.runClient(testsupport::builtFile(ZT_SHARE_PROBE), args, &output), 0) << output.toStdString();
}

void runShareProbe(const char* check)
{
    runShareProbe(QStringList{QString::fromLatin1(check)});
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

// The screen shared from a meeting and annotated with a real pointer,
// without and with a compositor: the tool bar and its bubble take clicks in
// front of the overlay, the pen draws over another application's window,
// Marker and Undo act, and clicks pass while no drawing tool is chosen.
TEST(ShareX11, AnnotationDrawsOverTheSharedScreenWithAndWithoutACompositor)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        if (composited && QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty()) {
            ADD_FAILURE() << "xcompmgr is not installed (scripts/setup)";
            continue;
        }
        runShareProbe(composited ? QStringList{"annotate", "compositor"} : QStringList{"annotate"});
    }
}
