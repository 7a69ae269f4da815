// Run on a real X server with a window manager (Xvfb + openbox): shares a
// window of a fake application from the home window, feeds the follow step
// the window's frames as the X server lists them, and checks the border: the
// ring around the window, following a move, letting a click through to the
// window and going away when the window is hidden. Exits 0 when all hold.
// With ZT_SHOT_DIR set, screenshots of the desktop are written there.

#include "sharing/FloatingWindows.h"
#include "sharing/HomeShareController.h"

#include "capture/X11WindowServer.h"
#include "support/WaitBound.h"
#include "support/XTestApp.h"
#include "x11/XTestInputInjector.h"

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

// No overlay, whiteboard or projection here: only the border is looked at.
class ProbeHooks final : public HomeShareHooks {
public:
    HomeShareOverlay* overlay() override { return nullptr; }
    void closeOverlayWindow() override {}
    void resetWindowResized() override {}
    bool isDrawingToolSelected() const override { return false; }
    void loadWhiteboard(bool, const QRectF&, const std::shared_ptr<XmppJoinRoomItem>&) override {}
    void fitWhiteboardToBorder() override {}
    void closeWhiteboard() override {}
    void showWhiteboardTool() override {}
    bool isLaserToolSelected() const override { return false; }
    void setOverlayIgnoresMouse(bool) override {}
    void sendWhiteboardMessage(const QString&, const QString&) override {}
    void sendProjectionInfo(const QString&) override {}
    void stopProjection() override {}
    void resumeHighShareVideo(const ShareWindowViewModelPtr&) override {}
    void endRemoteControl() override {}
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

std::optional<WindowServerWindow> listedWindow(WindowServer& server, std::uint32_t id)
{
    if (const auto list = server.windowList())
        for (const auto& w : *list)
            if (w.entry.windowID == std::int32_t(id))
                return w;
    return std::nullopt;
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
    const QString display = qEnvironmentVariable("DISPLAY");
    X11WindowServer server(display);

    XTestApp app(display);
    const std::uint32_t shared = app.createWindow(QRect(200, 150, 600, 400), 0x3A6EA5, "editor", "Notes");
    if (!shared || !app.activate(shared) || !app.record(shared))
        return fail("no application window");
    std::optional<WindowServerWindow> listed;
    if (!waitFor([&] { return (listed = listedWindow(server, shared)) && listed->entry.isOnScreen; }))
        return fail("shared window not listed");

    ProbeHome home;
    HomeShareServices s;
    s.hooks = std::make_shared<ProbeHooks>();
    s.screens = [&server] { return server.screens(); };
    s.windowList = [&server] { return server.windowList(); };
    s.mainScreen = [] { return QRectF(QGuiApplication::primaryScreen()->geometry()); };
    HomeShareController share(s, home);
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = std::int32_t(shared);
    vm->pid = listed->ownerPID;
    vm->winName = listed->ownerName;
    vm->winFrame = listed->entry.frame;
    share.shareWinVM = vm;

    // One tick of the watch on what the X server says now.
    const auto tick = [&] {
        const auto w = listedWindow(server, shared);
        share.applyObservedWindowState(w && w->entry.isOnScreen, false, std::nullopt, shared,
                                       w ? w->entry.frame : QRectF());
        return w ? w->entry.frame : QRectF();
    };
    const auto ringAround = [&](const QRectF& frame) {
        if (!share.borderWinVC || !share.borderWinVC->isVisible())
            return false;
        const auto ring = listedWindow(server, std::uint32_t(share.borderWinVC->winId()));
        return ring && ring->entry.frame == QRectF(BorderWindow::frameAround(frame));
    };

    QRectF frame = tick();
    if (!waitFor([&] { return ringAround(frame); }))
        return fail("border not around the window");
    shot("home-border");

    // A click inside the ring reaches the shared window.
    x11::XTestInputInjector injector(display);
    const QPoint centre = frame.center().toPoint();
    injector.postMouse(x11::MouseEventType::moved, centre);
    injector.postMouse(x11::MouseEventType::leftDown, centre);
    injector.postMouse(x11::MouseEventType::leftUp, centre);
    bool pressed = false;
    for (int round = 0; round < 30 && !pressed; ++round)
        for (const QString& line : app.takeEvents(1, 100))
            pressed = pressed || line.contains(QLatin1String("ButtonPress"));
    if (!pressed)
        return fail("click did not reach the window");

    // Moved: the ring follows.
    app.moveResize(shared, QRect(420, 260, 500, 350));
    if (!waitFor([&] {
            frame = tick();
            return frame.x() > 300 && ringAround(frame);
        }))
        return fail("border did not follow the move");
    shot("home-border-moved");

    // Iconified: the ring goes.
    app.iconify(shared);
    if (!waitFor([&] {
            tick();
            return !share.borderWinVC || !share.borderWinVC->isVisible();
        }))
        return fail("border stayed on a hidden window");
    std::puts("home border ok");
    return 0;
}
