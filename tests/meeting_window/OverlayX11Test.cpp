#include "support/ChildProcess.h"
#include "support/XvfbServer.h"
#include "support/BuildTree.h"
#include "support/WaitBound.h"
#include "x11/CompositorWatch.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

namespace {

// Runs a probe on a fresh X server with a window manager, without and then
// with a compositing manager; it passes by exiting with 0.
void runProbeWithAndWithoutCompositor(const char* probePath)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    const bool haveCompositor = !QStandardPaths::findExecutable("xcompmgr").isEmpty();
    for (const bool composited : {false, true}) {
        if (composited && !haveCompositor)
            continue;
        SCOPED_TRACE(composited ? "with xcompmgr" : "without a compositor");
        testsupport::XvfbServer server;
        ASSERT_TRUE(server.start()) << server.failure().toStdString();
        testsupport::ChildProcess compositor;
        if (composited) {
            const QByteArray previous = qgetenv("DISPLAY");
            qputenv("DISPLAY", server.name().toUtf8());
            const auto watch = x11::CompositorWatch::create();
            if (previous.isNull())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", previous);
            ASSERT_TRUE(watch);
            ASSERT_TRUE(compositor.start("xcompmgr", {}, {}, {"DISPLAY=" + server.name()}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return watch->active(); }, testsupport::waitBound(10000)))
                << "xcompmgr took no compositing selection";
        }
        QProcess probe;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", server.name());
        env.insert("QT_QPA_PLATFORM", "xcb");
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(testsupport::builtFile(probePath), {});
        ASSERT_TRUE(probe.waitForFinished(testsupport::waitBound(60000)));
        const QString output = QString::fromUtf8(probe.readAll());
        EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    }
}

} // namespace

// The viewer overlay on a real X server with a window manager, without and
// with a compositing manager: clicks pass through it until the user draws,
// the pen then takes them except over another application's window above the
// meeting window, only the strokes show, and it goes with the meeting window
// (see the probe).
TEST(OverlayX11, ShowsOnlyStrokesAndKeepsOutOfOtherWindowsWay)
{
    runProbeWithAndWithoutCompositor(ZT_OVERLAY_PROBE);
}

// The floating strip there: a double-click brings the meeting window back
// unless the user shares, a drag from the fold button moves the strip without
// leaving a press behind, the button still folds it (see the probe).
TEST(ToolStripX11, DoubleClickDragAndFoldWithARealPointer)
{
    runProbeWithAndWithoutCompositor(ZT_TOOL_STRIP_PROBE);
}
