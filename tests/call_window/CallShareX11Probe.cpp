// Runs on a test X display (Xvfb + openbox): shares an `xtestwin` window
// that another window covers, then checks that the shared application was
// brought forward, that the orange border surrounds the window and that the
// share bar sits at the top of the screen. Prints "ok" or the failure; with
// a file name as the first argument it saves the screen there.

#include "CallWindowFakes.h"

#include "call_window/CallShareWindows.h"
#include "call_window/X11DesktopWindowOps.h"
#include "sharing/ShareMenuWindowController.h"
#include "capture/X11WindowServer.h"
#include "capture/XcbSupport.h"
#include "support/XTestApp.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdio>

using namespace cwtest;

namespace {

// The observed state of the shared window: on screen where it is.
class ProbeDesktopService final : public DesktopService {
public:
    void clearFullscreenDic() override {}
    void clearObservedState(std::int64_t) override {}
    QVariantMap getWinFrame(std::int32_t) override { return {}; }
    // Names the asked-for window as the active one whatever is really in front. The answer stays
    // the same during the run, so it cannot be what makes the border hide when the other window
    // covers the shared one.
    QVariantMap observedWindowState(std::int32_t winID, std::int32_t, const QString&, const QString&) override
    {
        return {{QStringLiteral("rect"), rect},
                {QStringLiteral("isOnScreen"), true},
                {QStringLiteral("activeWindowID"), winID}};
    }
    QVariantMap replacementWindow(std::int32_t, std::int32_t, const QString&, const QString&, bool, bool) override
    {
        return {};
    }
    bool hasWindowFamily(std::int32_t, const QString&, const QString&, bool) override { return true; }
    QRectF rect;
};

// Gives main its exit code along with the message: the test expects code 0 and prints this output
// when it gets another.
int fail(const QString& what)
{
    std::printf("%s\n", what.toUtf8().constData());
    return 1;
}

// Formats as "x,y WxH", for example "200,220 640x400". A window without a rectangle gives "none",
// so the failure message still shows what was seen.
QString rectText(const std::optional<QRect>& r)
{
    if (!r)
        return QStringLiteral("none");
    return QStringLiteral("%1,%2 %3x%4").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString display = qEnvironmentVariable("DISPLAY");
    // Two separate applications, so that bringing the shared one forward is a real change of
    // active window between clients.
    testsupport::XTestApp shared(display);
    testsupport::XTestApp other(display);
    const std::uint32_t doc = shared.createWindow(QRect(200, 220, 640, 400), 0x2F6FD0, QStringLiteral("xtestwin"),
                                                  QStringLiteral("Shared document"));
    const std::uint32_t cover = other.createWindow(QRect(420, 320, 600, 380), 0x8A8F99, QStringLiteral("xtestwin"),
                                                   QStringLiteral("Covering window"));
    if (!doc || !cover)
        return fail(QStringLiteral("xtestwin windows not made"));
    xcbsupport::Connection x(display);
    // Reads the active window from the root window's property. A missing or empty property gives
    // 0, which is no window's id, so the waiting loops below simply go on.
    const auto activeWindow = [&] {
        const auto v = x.cardinals(x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return v.empty() ? 0u : v[0];
    };
    // The covering window settles as the active one before the share starts.
    other.activate(cover);
    other.sync();
    // Polls for up to about 5 seconds (50 times 100 ms), because the window manager handles the
    // activation request in its own time. The check after the loop tells success from running out
    // of tries.
    for (int i = 0; i < 50 && activeWindow() != cover; ++i)
        QTest::qWait(100);
    if (activeWindow() != cover)
        return fail(QStringLiteral("the covering window did not become active"));
    QTest::qWait(300);

    // Measured instead of assuming the requested 200,220 640x400, since a window manager may place
    // windows differently. The view model, the fake desktop service and the border check all use
    // this rectangle, so the window has to stay where it is.
    const std::optional<QRect> docRect = x.windowRect(doc);
    if (!docRect)
        return fail(QStringLiteral("no rectangle for the shared window"));

    CallFixture f;
    X11DesktopWindowOps ops(display);
    QWidget callWindow;
    callWindow.resize(400, 300);
    callWindow.show();
    // The host's window is the call window, which must be hidden once the share runs; that is
    // checked after the bar.
    f.host.window = &callWindow;
    // The services are handed over as addresses of locals. They are all declared before the page,
    // so the page is destroyed first and its pointers stay valid until then.
    P2PController::Services s;
    s.rtc = &f.rtc;
    s.commands = &f.commands;
    s.audio = &f.audioDevices;
    s.alerts = &f.alerts;
    s.host = &f.host;
    s.screens = &f.screens;
    s.desktopOps = &ops;
    X11WindowServer windows(display);
    s.windowServer = &windows;
    ProbeDesktopService desktop;
    desktop.rect = QRectF(*docRect);
    s.desktop = &desktop;
    P2PController page(s);

    auto vm = std::make_shared<ShareWindowViewModel>();
    // X window ids leave their top three bits clear, so the conversion to a signed 32-bit number
    // loses nothing.
    vm->winID = std::int32_t(doc);
    vm->pid = std::int32_t(shared.pid());
    vm->winFrame = QRectF(*docRect);
    vm->winName = QStringLiteral("xtestwin");
    page.showShareWindow(vm, false, false);
    // The fixture stands in for the call engine, so the connected status is reported by hand.
    // Border and bar must exist as soon as this returns; being exposed on screen is waited for
    // separately.
    page.didShareStatus(ScreenShareCode::connectSuccess);
    if (!page.borderWinVC || !page.shareWinVC)
        return fail(QStringLiteral("no border or bar"));
    if (!QTest::qWaitForWindowExposed(page.borderWinVC, 20000) || !QTest::qWaitForWindowExposed(page.shareWinVC, 20000))
        return fail(QStringLiteral("border or bar not shown"));

    // The shared application comes forward.
    std::uint32_t active = 0;
    // Nothing here activates the shared window, so it can only become active through the share
    // itself. It gets about 3 seconds.
    for (int i = 0; i < 30 && active != doc; ++i) {
        QTest::qWait(100);
        active = activeWindow();
    }
    if (active != doc)
        return fail(QStringLiteral("active window %1, not the shared one %2").arg(active).arg(doc));

    // The border: 3 px outside the window on every side, above it.
    const QRect expected = docRect->adjusted(-3, -3, 3, 3);
    std::optional<QRect> borderRect;
    // An empty optional differs from any rectangle, so the loop also waits while the border has no
    // rectangle yet. A window measured at 200,220 640x400 needs a border at 197,217 646x406.
    for (int i = 0; i < 20 && borderRect != expected; ++i) {
        QTest::qWait(100);
        borderRect = x.windowRect(xcbsupport::Window(page.borderWinVC->winId()));
    }
    if (borderRect != expected)
        return fail(QStringLiteral("border at %1, expected %2").arg(rectText(borderRect), rectText(expected)));
    const auto stacking = x.clientsStacking();
    // Position in the stacking list, which runs from bottom to top, so a larger index is higher. A
    // window that is not listed gives the list's size; the check below refuses that for the
    // border, and an unlisted shared window fails it too.
    const auto at = [&](std::uint32_t w) {
        return std::find(stacking.begin(), stacking.end(), w) - stacking.begin();
    };
    const auto borderAt = at(std::uint32_t(page.borderWinVC->winId()));
    if (borderAt == std::ptrdiff_t(stacking.size()) || borderAt < at(doc))
        return fail(QStringLiteral("the border is not above the shared window"));

    // The bar: 462 wide, centred, its bottom edge 82 below the top.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int barWidth = 462;
    const int barHeight = ShareMenuController::kHeight;
    // On a screen 1280 wide the bar starts at x = (1280 - 462) / 2 = 409. The screen's own origin
    // is not added, so the primary screen is taken to start at 0,0.
    const QRect barExpected((screen.width() - barWidth) / 2, 82 - barHeight, barWidth, barHeight);
    const std::optional<QRect> barRect = x.windowRect(xcbsupport::Window(page.shareWinVC->winId()));
    if (barRect != barExpected)
        return fail(QStringLiteral("bar at %1, expected %2").arg(rectText(barRect), rectText(barExpected)));
    if (callWindow.isVisible())
        return fail(QStringLiteral("the call window is still shown"));

    // Following: raised while the shared window is in front, hidden once the
    // grace is over and another window covers it.
    const auto follow = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            // Each tick moves the fixture's clock by 200 ms and then runs the real event loop for
            // about 50 ms, so X events and repaints are handled too. follow(8) is thus 1600 ms of
            // fixture time in roughly 400 ms.
            f.clock.advance(rt::Millis(200));
            QTest::qWait(50);
        }
    };
    follow(8);
    if (!page.borderWinVC || !page.borderWinVC->isVisible())
        return fail(QStringLiteral("the border is not shown while the shared window is in front"));
    other.activate(cover);
    other.sync();
    for (int i = 0; i < 50 && activeWindow() != cover; ++i)
        QTest::qWait(100);
    follow(3);
    // The border has to be hidden but still exist: a null pointer counts as a failure here,
    // because the same share must raise it again afterwards.
    if (!page.borderWinVC || page.borderWinVC->isVisible())
        return fail(QStringLiteral("the border stays while another window covers the shared one"));
    shared.activate(doc);
    shared.sync();
    for (int i = 0; i < 50 && activeWindow() != doc; ++i)
        QTest::qWait(100);
    follow(3);
    if (!page.borderWinVC || !page.borderWinVC->isVisible())
        return fail(QStringLiteral("the border is not raised again"));

    if (argc > 1) {
        QTest::qWait(300);
        // Window 0 stands for the whole screen, so the picture shows border, bar and shared window
        // together.
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1]));
    }
    page.didEndShare();
    std::printf("ok\n");
    return 0;
}
