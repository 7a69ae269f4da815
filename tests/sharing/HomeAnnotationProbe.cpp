// Run on a real X server with a window manager (Xvfb + openbox): opens the
// annotation over a window of a fake application shared from the home
// window and drives it with XTest as a person does (see AnnotationDrive):
// the tool bar and its bubble in front of the overlay, a stroke shown over
// the window, Marker, Undo, clicks reaching the window while no drawing tool
// is chosen. With the argument "compositor" a compositing manager runs
// first; with "screen" the whole screen is shared instead of the window.
// Exits 0 when all hold. With ZT_SHOT_DIR set, screenshots of the
// desktop are written there, in the language of ZT_SHOT_LANG ("en" by
// default).

#include "sharing/HomeAnnotation.h"
#include "sharing/HomeShareController.h"

#include "kit/OverlayKeyWindow.h"
#include "l10n/Localizer.h"
#include "support/AnnotationDrive.h"
#include "support/WaitBound.h"
#include "support/XTestApp.h"
#include "whiteboard/WhiteboardEngine.h"
#include "whiteboard/WhiteboardView.h"
#include "whiteboard_tools/ToolController.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <cstdio>

using namespace testsupport;

namespace {

class ProbeHome final : public HomeShareHost {
public:
    void toShareScreenWindowList(const ShareWindowViewModelPtr&, PickCallback) override {}
    void hideShareWindow() override {}
    void toScreenOnlyMeeting(const QString&, bool, const QString&) override {}
    void setBorderWindow(QWidget*) override {}
    void updateWindowFrame(qreal, qreal, qreal, qreal) override {}
};

int fail(const QString& what)
{
    std::printf("FAIL: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    const bool withCompositor = args.contains(QStringLiteral("compositor"));
    const bool wholeScreen = args.contains(QStringLiteral("screen"));
    const QString language = qEnvironmentVariable("ZT_SHOT_LANG", QStringLiteral("en"));
    l10n::Localizer::shared().setLanguage(language);
    const QString mode = (wholeScreen ? QStringLiteral("screen-") : QStringLiteral("window-")) +
                         (withCompositor ? QStringLiteral("composited-") : QStringLiteral("plain-")) + language;

    QProcess compositor;
    if (withCompositor && !startCompositor(compositor))
        return fail("no compositor");

    // A window under where the tool bar shows, so that both lie in one place.
    XTestApp app(qEnvironmentVariable("DISPLAY"));
    const QRect frame(100, 100, 1720, 900);
    const std::uint32_t shared = app.createWindow(frame, 0x3A6EA5, "editor", "Notes");
    if (!shared || !app.activate(shared) || !app.record(shared))
        return fail("no application window");
    app.sync();
    QTest::qWait(300);

    ProbeHome home;
    HomeShareServices s;
    s.mainScreen = [] { return QRectF(QGuiApplication::primaryScreen()->geometry()); };
    HomeShareController share(s, home);
    auto vm = std::make_shared<ShareWindowViewModel>();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    vm->isScreen = wholeScreen;
    vm->winID = wholeScreen ? 0 : std::int32_t(shared);
    vm->winFrame = wholeScreen ? screen : frame;
    share.shareWinVM = vm;
    HomeAnnotation annotation(home, share, nullptr, [] { return QStringLiteral("Ann"); });
    annotation.loadWhiteboard(wholeScreen, vm->winFrame, nullptr);
    if (!annotation.screenWBWinVC || !annotation.flutterViewController)
        return fail("no overlay");
    if (!QTest::qWaitFor([&] { return annotation.screenWBWinVC->isVisible(); }, waitBound(5000)))
        return fail("overlay not shown");
    QTest::qWait(300);

    AnnotationDrive drive;
    drive.app = &app;
    drive.sharedColour = 0x3A6EA5;
    drive.strokeArea = QRect(300, 250, 1200, 400);
    drive.showTools = [&] { annotation.showWhiteboardTool(); };
    drive.tools = [&] { return annotation.toolVC.data(); };
    drive.view = [&] { return annotation.flutterViewController.data(); };
    drive.engineTool = [&] { return annotation.flutterEngine ? annotation.flutterEngine->currentTool() : QString(); };
    drive.engineStatus = [&] {
        return annotation.flutterEngine ? annotation.flutterEngine->statusLine() : QString();
    };
    drive.shotName = QStringLiteral("home-annotation-") + mode;
    const QString failure = driveAnnotation(drive);
    annotation.closeWhiteboard();
    QTest::qWait(300);
    stopCompositor(compositor);
    if (!failure.isEmpty())
        return fail(failure);
    std::puts("home annotation ok");
    return 0;
}
