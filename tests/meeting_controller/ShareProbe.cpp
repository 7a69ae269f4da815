// Run on a real X server with a window manager (Xvfb + openbox): shares a
// window of a fake application from the meeting page and checks the windows
// laid over it. The first argument picks the check; exits 0 when it holds.
//   border  the border surrounds the shared window and follows it when moved
//   clicks  a click passes through the whiteboard overlay to what lies below
//   watch   the watch follows a moved, covered, iconified and full-screen window
//   annotate  the screen (with a further argument "window": the window) is
//           shared and annotated with the real tool bar and engine, driven
//           with a real pointer (see AnnotationDrive); with a further
//           argument "compositor" a compositing manager runs first
// With ZT_SHOT_DIR set, screenshots of the desktop are written there (in the
// language of ZT_SHOT_LANG, "en" by default).

#include "FakeMeetingMedia.h"
#include "FakeShareServices.h"

#include "capture/X11WindowServer.h"
#include "l10n/Localizer.h"
#include "meeting_window/ContainerController.h"
#include "shell/wiring/AppWhiteboardTools.h"
#include "support/AnnotationDrive.h"
#include "whiteboard/WhiteboardEngine.h"
#include "whiteboard/WhiteboardView.h"
#include "whiteboard_tools/ToolController.h"
#include "sharing/FloatingWindows.h"
#include "meeting_controller/ShareGeometry.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "support/FakeRtcClient.h"
#include "support/WaitBound.h"
#include "support/XTestApp.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <cstdio>

using namespace testsupport;

namespace {

// The desktop window service over the real window list.
struct ProbeDesktop final : DesktopService {
    explicit ProbeDesktop(WindowServer& server) : server(server) {}
    WindowServer& server;
    QVariantMap getWinFrame(std::int32_t winID) override
    {
        if (const auto list = server.windowList())
            for (const auto& w : *list)
                if (w.entry.windowID == winID)
                    return {{QStringLiteral("rect"), w.entry.frame}, {QStringLiteral("isOnScreen"), w.entry.isOnScreen}};
        return {{QStringLiteral("rect"), QRectF()}, {QStringLiteral("isOnScreen"), false}};
    }
    QVariantMap observedWindowState(std::int32_t winID, std::int32_t, const QString&, const QString&) override
    {
        QVariantMap state = getWinFrame(winID);
        state.insert(QStringLiteral("mode"),
                     state.value(QStringLiteral("isOnScreen")).toBool() ? QStringLiteral("source_normal")
                                                                        : QStringLiteral("source_hidden"));
        return state;
    }
    QVariantMap replacementWindow(std::int32_t, std::int32_t, const QString&, const QString&, bool, bool) override
    {
        return {};
    }
    bool hasWindowFamily(std::int32_t, const QString&, const QString&, bool) override { return true; }
    void clearFullscreenDic() override {}
    void clearObservedState(std::int64_t) override {}
};

class PressRecorder : public QObject {
public:
    QStringList presses;
    QWidget* overlay = nullptr;
    QWidget* content = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            QWidget* top = static_cast<QWidget*>(watched)->window();
            presses << (top == overlay ? "overlay" : top == content ? "content" : "other");
        }
        return false;
    }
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

bool probeClick(const QPoint& global)
{
    return QProcess::execute("xdotool", {"mousemove", QString::number(global.x()), QString::number(global.y()),
                                         "click", "1"}) == 0;
}

std::optional<QRectF> frameOf(WindowServer& server, std::int32_t id)
{
    if (const auto list = server.windowList())
        for (const auto& w : *list)
            if (w.entry.windowID == id)
                return w.entry.frame;
    return std::nullopt;
}

// Waits (events running) until `check` holds, at most `ms` (stretched where
// the code runs slower). The window manager and the watch's ticks run late on
// a loaded machine: the bound is generous, a wait ends when its check holds.
template <typename F>
bool waitFor(F check, int ms = 20000)
{
    QDeadlineTimer deadline(waitBound(ms));
    while (!deadline.hasExpired()) {
        if (check())
            return true;
        QTest::qWait(50);
    }
    return check();
}

WindowServer* probeServer = nullptr;

int fail(const char* what)
{
    std::printf("FAIL: %s\n", what);
    if (probeServer)
        if (const auto list = probeServer->windowList())
            for (const auto& w : *list)
                std::printf("  window %d layer %d onScreen %d owner '%s' title '%s' %s\n", w.entry.windowID,
                            w.entry.windowLayer, int(w.entry.isOnScreen), qPrintable(w.ownerName),
                            qPrintable(w.entry.title), qPrintable(WindowGeometry::rectString(w.entry.frame)));
    return 1;
}

// A meeting page over the real window list, its share bar a plain dark
// strip, and its meeting window; `tools` binds the annotation tool bar.
template <typename Page>
struct ProbeMeeting {
    FakeRtcClient rtc;
    FakeMeetingMedia media;
    X11WindowServer server;
    ProbeDesktop desktop{server};
    QWidget meetingWindow;
    Page* page = nullptr;

    ProbeMeeting(const QString& display, const std::function<void(ShareServices&)>& tools) : server(display)
    {
        rtc.roomModuleValue = makeShareRoom();
        meetingWindow.setGeometry(1200, 600, 600, 400);
        page = new Page(rtc, media, {}, &meetingWindow);
        page->shareServices.windowServer = &server;
        page->shareServices.desktop = &desktop;
        page->shareServices.recorderRoad = [] { return false; };
        page->shareServices.makeShareMenu = [] {
            auto menu = std::make_unique<FakeShareMenu>();
            menu->win.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
            menu->win.setStyleSheet(QStringLiteral("background:#181B29"));
            return menu;
        };
        tools(page->shareServices);
        page->viewDidLoad();
        meetingWindow.show();
    }
    bool shown() { return QTest::qWaitForWindowExposed(&meetingWindow, waitBound(20000)); }
};

// The whole screen, or a window of another application, shared from the
// meeting page and annotated over that window lying under the tool bar.
int annotate(bool withCompositor, bool window)
{
    const QString language = qEnvironmentVariable("ZT_SHOT_LANG", QStringLiteral("en"));
    l10n::Localizer::shared().setLanguage(language);
    QProcess compositor;
    if (withCompositor && !startCompositor(compositor))
        return fail("no compositor");
    const QString display = qEnvironmentVariable("DISPLAY");
    XTestApp app(display);
    const QRect frame(100, 100, 1720, 900);
    const std::uint32_t shared = app.createWindow(frame, 0x3A6EA5, "editor", "Notes");
    if (!shared || !app.activate(shared) || !app.record(shared))
        return fail("no application window");
    app.sync();

    ProbeMeeting<ConferenceController> meeting(display, wiring::bindWhiteboardTools);
    meeting.rtc.callTypeValue = RTCCallType::room;
    ConferenceController* page = meeting.page;
    if (!meeting.shown())
        return fail("meeting window not shown");

    probeServer = &meeting.server;
    auto vm = std::make_shared<ShareWindowViewModel>();
    if (window) {
        std::optional<QRectF> listed;
        if (!waitFor([&] { return (listed = frameOf(meeting.server, std::int32_t(shared))) && listed->width() > 0; }))
            return fail("shared window not listed");
        vm->winID = std::int32_t(shared);
        vm->pid = std::int32_t(app.pid());
        vm->winName = QStringLiteral("editor");
        vm->winFrame = *listed;
    } else {
        vm->isScreen = true;
        vm->winName = QStringLiteral("screen");
    }
    page->showShareWindow(vm, false, false);
    page->screenShareConnectSuccess(vm);
    ContainerController* container = page->containerVC();
    if (!container || !waitFor([&] { return page->screenWBWinVC && page->screenWBWinVC->isVisible(); }))
        return fail("no overlay over the screen");
    if (!waitFor([&] { return container->flutterEngine && container->flutterEngine->joined(); }))
        return fail("the whiteboard did not open");

    AnnotationDrive drive;
    drive.app = &app;
    drive.sharedColour = 0x3A6EA5;
    drive.strokeArea = QRect(300, 250, 1200, 400);
    drive.showTools = [page] { page->showWhiteboardTool(); };
    drive.tools = [page] {
        return page->toolVC ? qobject_cast<ToolController*>(page->toolVC->view()) : nullptr;
    };
    drive.view = [container] { return container->flutterViewController.data(); };
    drive.engineTool = [container] {
        return container->flutterEngine ? container->flutterEngine->currentTool() : QString();
    };
    drive.engineStatus = [container] {
        return container->flutterEngine ? container->flutterEngine->statusLine() : QString();
    };
    drive.shotName = QStringLiteral("meeting-annotation-") + (window ? "window-" : "screen-") +
                     (withCompositor ? "composited-" : "plain-") + language;
    const QString failure = driveAnnotation(drive);
    stopCompositor(compositor);
    if (!failure.isEmpty())
        return fail(qPrintable(failure));
    std::puts("annotate ok");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString check = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("border");
    if (check == QLatin1String("annotate")) {
        const QStringList options = application.arguments().mid(2);
        return annotate(options.contains(QStringLiteral("compositor")), options.contains(QStringLiteral("window")));
    }
    const QString display = qEnvironmentVariable("DISPLAY");

    ProbeMeeting<SharePage> meeting(display, [](ShareServices& services) {
        services.makeToolBar = [] {
            auto bar = std::make_unique<FakeToolBar>();
            bar->toolView.setStyleSheet(QStringLiteral("background:#2B2F3D"));
            return bar;
        };
    });
    X11WindowServer& server = meeting.server;
    probeServer = &server;
    SharePage* page = meeting.page;
    if (!meeting.shown())
        return fail("meeting window not shown");

    XTestApp app(display);
    const std::uint32_t shared = app.createWindow(QRect(200, 150, 600, 400), 0x3A6EA5, "editor", "Notes");
    if (!shared)
        return fail("no application window");
    app.sync();
    std::optional<QRectF> frame;
    if (!waitFor([&] { return (frame = frameOf(server, std::int32_t(shared))) && frame->width() > 0; }))
        return fail("shared window not listed");

    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = std::int32_t(shared);
    vm->pid = std::int32_t(app.pid());
    vm->winName = QStringLiteral("editor");
    vm->winFrame = *frame;
    page->showShareWindow(vm, false, false);
    page->screenShareConnectSuccess(vm);
    if (!waitFor([&] { return page->screenWBWinVC && page->borderWinVC && page->borderWinVC->isVisible(); }))
        return fail("no border or overlay");
    const auto borderAround = [&](const QRectF& f) {
        const auto listed = frameOf(server, std::int32_t(page->borderWinVC->winId()));
        return listed && *listed == ShareGeometry::borderFrame(f);
    };

    if (check == QLatin1String("border")) {
        if (!waitFor([&] { return borderAround(*frame); }))
            return fail("border not around the window");
        if (page->screenWBWinVC->geometry() != ShareGeometry::windowRect(*frame))
            return fail("overlay not over the window");
        page->showWhiteboardTool();
        shot("share-window");
        app.moveResize(shared, QRect(500, 300, 700, 450));
        app.sync();
        std::optional<QRectF> moved;
        if (!waitFor([&] { return (moved = frameOf(server, std::int32_t(shared))) && *moved != *frame; }))
            return fail("window did not move");
        // The window manager may place the window in more than one step (on
        // a loaded machine well apart): the border goes to each frame seen.
        std::optional<QRectF> placed;
        const auto follows = [&] {
            const auto now = frameOf(server, std::int32_t(shared));
            if (!now)
                return false;
            if (now != placed) {
                page->showWindowBorder(false, *now, true, false);
                placed = now;
            }
            return borderAround(*now);
        };
        if (!waitFor(follows))
            return fail("border did not follow");
        shot("share-window-moved");
        std::puts("border ok");
        return 0;
    }

    if (check == QLatin1String("clicks")) {
        // Our own window under the overlay stands for the shared content.
        QWidget content;
        content.setGeometry(page->screenWBWinVC->geometry());
        content.show();
        if (!QTest::qWaitForWindowExposed(&content, waitBound(20000)))
            return fail("content window not shown");
        page->screenWBWinVC->raise();
        QTest::qWait(300);
        PressRecorder recorder;
        recorder.overlay = page->screenWBWinVC;
        recorder.content = &content;
        application.installEventFilter(&recorder);
        const QPoint target = page->screenWBWinVC->geometry().center();
        for (int i = 0; i < 5 && recorder.presses.isEmpty(); ++i) {
            if (!probeClick(target + QPoint(i, 0)))
                return fail("xdotool failed");
            waitFor([&] { return !recorder.presses.isEmpty(); }, 1000);
        }
        std::printf("presses: %s\n", qPrintable(recorder.presses.join(",")));
        if (recorder.presses.isEmpty() || recorder.presses.contains("overlay"))
            return fail("the overlay took the click");
        std::puts("clicks ok");
        return 0;
    }

    if (check == QLatin1String("watch")) {
        // The watch ticks on its own: the border follows a move.
        app.moveResize(shared, QRect(500, 300, 700, 450));
        app.sync();
        std::optional<QRectF> moved;
        if (!waitFor([&] { return (moved = frameOf(server, std::int32_t(shared))) && *moved != *frame; }))
            return fail("window did not move");
        // The frame may still settle (decorations): compare with the latest one.
        const auto latest = [&] { return frameOf(server, std::int32_t(shared)).value_or(QRectF()); };
        if (!waitFor([&] { return page->borderWinVC && borderAround(latest()); }))
            return fail("watch: border did not follow the move");
        if (!waitFor([&] {
                return page->screenWBWinVC && page->screenWBWinVC->geometry() == ShareGeometry::windowRect(latest());
            }))
            return fail("watch: overlay did not follow the move");
        // Covered by another application's window once the grace is over: both go.
        XTestApp other(display);
        const std::uint32_t cover = other.createWindow(QRect(450, 250, 900, 600), 0x999999, "viewer", "Cover");
        other.activate(cover);
        other.sync();
        if (!waitFor([&] { return page->screenWBWinVC && !page->screenWBWinVC->isVisible(); }))
            return fail("watch: overlay stayed over a covered window");
        shot("share-watch-covered");
        // Back in front: raised again.
        app.activate(shared);
        app.sync();
        if (!waitFor([&] { return page->screenWBWinVC && page->screenWBWinVC->isVisible(); }))
            return fail("watch: overlay not raised again");
        // Iconified: taken away.
        app.iconify(shared);
        app.sync();
        if (!waitFor([&] { return page->screenWBWinVC && !page->screenWBWinVC->isVisible(); }))
            return fail("watch: overlay stayed over an iconified window");
        // Full screen: no border, the overlay over the screen.
        app.activate(shared);
        app.setFullscreen(shared, true);
        app.sync();
        if (!waitFor([&] { return !page->borderWinVC && page->screenWBWinVC && page->screenWBWinVC->isVisible(); }))
            return fail("watch: border shown around a full-screen window");
        shot("share-watch-fullscreen");
        std::puts("watch ok");
        return 0;
    }
    return fail("unknown check");
}
