// Run on a real X server with a window manager (Xvfb + openbox): opens the
// annotation over a window of a fake application shared from the home
// window and clicks into it with XTest. The mouse tool lets the click reach
// the window; the pen keeps it and draws. With the argument "compositor" a
// compositing manager runs first and the overlay shows; without one only the
// tool bar shows and clicks always reach the window. Exits 0 when all hold.
// With ZT_SHOT_DIR set, screenshots of the desktop are written there, in the
// language of ZT_SHOT_LANG ("en" by default).

#include "sharing/HomeAnnotation.h"
#include "sharing/HomeShareController.h"

#include "capture/X11WindowServer.h"
#include "kit/Compositing.h"
#include "kit/FlatButton.h"
#include "kit/OverlayKeyWindow.h"
#include "l10n/Localizer.h"
#include "support/WaitBound.h"
#include "support/XTestApp.h"
#include "whiteboard/WhiteboardView.h"
#include "whiteboard_tools/DraggableWindow.h"
#include "whiteboard_tools/ToolController.h"
#include "x11/XTestInputInjector.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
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

void shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("ZT_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(300);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(dir + "/" + name + ".png");
}

template <typename F>
bool waitFor(F check, int ms = 5000)
{
    return QTest::qWaitFor(check, testsupport::waitBound(ms));
}

int fail(const char* what)
{
    std::printf("FAIL: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const bool withCompositor = argc > 1 && QByteArray(argv[1]) == "compositor";
    const QString language = qEnvironmentVariable("ZT_SHOT_LANG", QStringLiteral("en"));
    l10n::Localizer::shared().setLanguage(language);
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString mode = (withCompositor ? QStringLiteral("composited-") : QStringLiteral("plain-")) + language;

    QProcess compositor;
    if (withCompositor) {
        compositor.start(QStringLiteral("xcompmgr"), {});
        if (!compositor.waitForStarted(5000))
            return fail("xcompmgr did not start");
        if (!waitFor([] { return Compositing::active(); }))
            return fail("no compositor seen");
    }
    const auto stopCompositor = [&] {
        if (compositor.state() != QProcess::NotRunning) {
            compositor.terminate();
            compositor.waitForFinished(3000);
        }
    };

    XTestApp app(display);
    const QRect frame(200, 150, 600, 400);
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
    vm->winID = std::int32_t(shared);
    vm->winFrame = frame;
    share.shareWinVM = vm;
    HomeAnnotation annotation(home, share, nullptr, [] { return QStringLiteral("Ann"); });
    annotation.loadWhiteboard(false, frame, nullptr);
    if (!annotation.screenWBWinVC || !annotation.flutterViewController)
        return fail("no overlay");
    if (withCompositor && !waitFor([&] { return annotation.screenWBWinVC->isVisible(); }))
        return fail("overlay not shown");
    if (!withCompositor && annotation.screenWBWinVC->isVisible())
        return fail("overlay shown without a compositor");
    QTest::qWait(300);

    x11::XTestInputInjector injector(display);
    const QPoint centre = frame.center();
    // A press, a short drag and a release at `at`; true when the shared
    // window saw the press.
    const auto clickReachesWindow = [&](QPoint at) {
        app.takeEvents(0, 100);
        injector.postMouse(x11::MouseEventType::moved, at);
        injector.postMouse(x11::MouseEventType::leftDown, at);
        injector.postMouse(x11::MouseEventType::leftDragged, at + QPoint(40, 20));
        injector.postMouse(x11::MouseEventType::leftDragged, at + QPoint(80, 30));
        injector.postMouse(x11::MouseEventType::leftUp, at + QPoint(80, 30));
        bool pressed = false;
        QDeadlineTimer deadline(testsupport::waitBound(1500));
        while (!pressed && !deadline.hasExpired()) {
            QTest::qWait(50);
            for (const QString& line : app.takeEvents(0, 100))
                pressed = pressed || line.contains(QLatin1String("ButtonPress"));
        }
        QTest::qWait(200);
        return pressed;
    };

    if (!clickReachesWindow(centre))
        return fail("click under the idle overlay did not reach the window");

    annotation.showWhiteboardTool();
    if (!annotation.wbToolWindow || !waitFor([&] { return annotation.wbToolWindow->isVisible(); }))
        return fail("tool bar not shown");
    QTest::qWait(300);
    shot("home-annotation-pen-" + mode);

    const std::size_t strokesBefore = annotation.flutterViewController->strokes().size();
    const bool penPassed = clickReachesWindow(centre + QPoint(-150, -100));
    if (withCompositor) {
        if (penPassed)
            return fail("the pen let the click through");
        if (!waitFor([&] { return annotation.flutterViewController->strokes().size() > strokesBefore; }))
            return fail("the pen drew nothing");
    } else if (!penPassed) {
        return fail("the hidden overlay kept the click");
    }
    shot("home-annotation-stroke-" + mode);

    // The pen's bubble, opened from the tool bar.
    if (FlatButton* pen = annotation.toolVC->button(ToolButtonClickType::pen)) {
        QTest::mouseClick(pen, Qt::LeftButton);
        QTest::qWait(400);
        shot("home-annotation-bubble-" + mode);
    }

    annotation.toolButtonClicked(ToolButtonClickType::mouse, QString());
    QTest::qWait(300);
    if (!clickReachesWindow(centre + QPoint(100, 80)))
        return fail("the mouse tool kept the click");

    annotation.closeWhiteboard();
    QTest::qWait(300);
    stopCompositor();
    std::puts("home annotation ok");
    return 0;
}
