#include "support/XvfbServer.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <string>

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

// The screen or a window shared from a meeting and annotated with a real
// pointer, without and with a compositor: the tool bar and its bubble take
// clicks in front of the overlay, the pen draws over another application's
// window, Marker and Undo act, and clicks pass while no drawing tool is
// chosen.
TEST(ShareX11, AnnotationDrawsOverTheSharedScreenOrWindowWithAndWithoutACompositor)
{
    const bool hasCompositor = !QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty();
    for (const char* source : {"screen", "window"})
        for (const bool composited : {false, true}) {
            SCOPED_TRACE(std::string(source) + (composited ? " with a compositor" : " without a compositor"));
            if (composited && !hasCompositor) {
                ADD_FAILURE() << "xcompmgr is not installed (scripts/setup)";
                continue;
            }
            QStringList args{QStringLiteral("annotate"), QString::fromLatin1(source)};
            if (composited)
                args << QStringLiteral("compositor");
            runShareProbe(args);
        }
}
