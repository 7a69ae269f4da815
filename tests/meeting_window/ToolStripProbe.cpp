// Run on a real X server with a window manager: the floating strip beside a
// meeting window, driven with XTest. A double-click on the strip brings the
// minimised meeting window back unless the user shares; a drag that starts
// on the fold button moves the strip and leaves no press behind, so a later
// click elsewhere on the strip folds nothing; the button still folds it.
// Exits 0 when all hold. With ZT_SHOT_DIR set, screenshots are written
// there, named with ZT_SHOT_LANG ("en" by default).

#include "MeetingWindowTestSupport.h"

#include "kit/FlatButton.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/VoiceView.h"
#include "support/WaitBound.h"
#include "x11/XTestInputInjector.h"

#include <QApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

namespace {

int fail(const QString& what)
{
    std::printf("FAIL: %s\n", qPrintable(what));
    return 1;
}

void shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("ZT_SHOT_DIR");
    if (!dir.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = mwtest::probeShotMode();
    const auto bound = [](int ms) { return testsupport::waitBound(ms); };

    QWidget meeting;
    meeting.setWindowTitle(QStringLiteral("Meeting"));
    meeting.setGeometry(100, 100, 640, 400);
    meeting.show();
    if (!QTest::qWaitForWindowExposed(&meeting))
        return fail("meeting window not exposed");

    QtScreenInfo screens;
    ConferenceToolWindowController window;
    auto* strip = new ConferenceToolController(screens);
    window.setContentViewController(strip);
    window.placeOnFirstScreen(screens);
    strip->mainWindow = &meeting;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return fail("strip not exposed");
    const QRect placed = window.geometry();
    const QRect avail = *screens.firstScreenAvailableGeometry();
    if (placed != QRect(avail.right() + 1 - 240, avail.bottom() + 1 - 76, 240, 36))
        return fail("strip placed at " + rectText(placed));
    // A speaker: the name after the label, the level in the microphone.
    auto speaker = ConferenceViewModel::make(mwtest::member("200", QStringLiteral("韩梅梅 Han")));
    speaker->voiceLevel = 80;
    strip->updateSpeaker(speaker);
    if (!QTest::qWaitFor([&] { return strip->voiceView->currentBar() == strip->voiceView->targetBar(); }, bound(5000))
        || strip->voiceView->isHidden() || strip->voiceView->currentBar().height() <= 0)
        return fail("the speaker's level is not drawn");
    QTest::qWait(300);
    shot("tool-strip-" + mode);

    x11::XTestInputInjector pointer;
    // What the strip has had of the pointer.
    struct Seen : QObject {
        QWidget* area = nullptr;
        QWidget* button = nullptr;
        QWindow* strip = nullptr;
        int doubleClicks = 0;
        int releases = 0;
        int buttonPresses = 0;
        QPoint buttonMovedTo;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == area && event->type() == QEvent::MouseButtonDblClick)
                ++doubleClicks;
            else if (watched == strip && event->type() == QEvent::MouseButtonRelease)
                ++releases;
            else if (watched == button && event->type() == QEvent::MouseButtonPress)
                ++buttonPresses;
            else if (watched == button && event->type() == QEvent::MouseMove)
                buttonMovedTo = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            return false;
        }
    } seen;
    seen.area = strip->btnDoubleClick;
    seen.button = strip->btnTool;
    seen.strip = window.windowHandle();
    app.installEventFilter(&seen);
    const auto waitFor = [&](const std::function<bool()>& condition) { return QTest::qWaitFor(condition, bound(5000)); };
    const auto onStrip = [&](QPoint local) { return window.mapToGlobal(local); };
    const auto click = [&](QPoint at) {
        const int before = seen.releases;
        pointer.postMouse(x11::MouseEventType::moved, at);
        pointer.postMouse(x11::MouseEventType::leftDown, at);
        pointer.postMouse(x11::MouseEventType::leftUp, at);
        return waitFor([&] { return seen.releases > before; });
    };
    // Two clicks as a hand gives them. Under load the window manager's
    // click-to-focus now and then loses the second one (it then never reaches
    // the application): the pair is given again until a double-click arrives.
    const auto doubleClick = [&](QPoint at) {
        const int before = seen.doubleClicks;
        for (int attempt = 0; attempt < 3; ++attempt) {
            pointer.postMouse(x11::MouseEventType::moved, at);
            for (int i = 0; i < 2; ++i) {
                if (i == 1)
                    QTest::qWait(50);
                pointer.postMouse(x11::MouseEventType::leftDown, at);
                pointer.postMouse(x11::MouseEventType::leftUp, at);
            }
            if (QTest::qWaitFor([&] { return seen.doubleClicks > before; }, bound(2000)))
                return true;
        }
        return false;
    };
    // Judged by the window manager's doing: the window unmapped or mapped again.
    const auto minimised = [&](bool wanted) {
        return waitFor([&] {
            return meeting.isMinimized() == wanted && meeting.windowHandle()->isExposed() != wanted;
        });
    };
    // Sharing: a double-click leaves the minimised meeting window where it is.
    strip->selfShare = true;
    meeting.showMinimized();
    if (!minimised(true))
        return fail("the meeting window did not minimise");
    if (!doubleClick(onStrip(QPoint(100, 18))))
        return fail(QStringLiteral("no double-click reached the strip (%1 releases)").arg(seen.releases));
    if (!meeting.isMinimized())
        return fail("a double-click brought the meeting window back while sharing");

    // Not sharing: it comes back.
    strip->selfShare = false;
    if (!doubleClick(onStrip(QPoint(100, 18))))
        return fail("no second double-click reached the strip");
    if (!minimised(false))
        return fail(QStringLiteral("a double-click did not bring the meeting window back (state %1)")
                        .arg(int(meeting.windowState())));

    // A drag from the fold button moves the strip and leaves it unfolded. The
    // move begins once the pointer has gone the drag distance, at `start`.
    const QPoint from = onStrip(QPoint(226, 18));
    const QPoint start = from + QPoint(-8, -6);
    const QPoint to = from + QPoint(-300, -200);
    pointer.postMouse(x11::MouseEventType::moved, from);
    pointer.postMouse(x11::MouseEventType::leftDown, from);
    if (!waitFor([&] { return seen.buttonPresses == 1; }))
        return fail("the fold button had no press");
    pointer.postMouse(x11::MouseEventType::leftDragged, start);
    if (!waitFor([&] { return seen.buttonMovedTo == start; }))
        return fail("the fold button saw no drag");
    // The window manager takes the move over: nudge until the strip follows
    // (asked of the server: Qt hears of the new place when the move ends).
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                                  xcb_disconnect);
    const auto placeOnServer = [&] {
        xcb_connection_t* c = connection.get();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* reply = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, xcb_window_t(window.winId()), root, 0, 0), nullptr);
        const QPoint at = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
        std::free(reply);
        return at;
    };
    const QPoint path = to - start;
    QPoint at = start;
    bool following = false;
    for (int nudge = 1; nudge <= 50 && !following; ++nudge) {
        at = start + path * (2.0 * nudge / std::hypot(path.x(), path.y()));
        pointer.postMouse(x11::MouseEventType::leftDragged, at);
        following = QTest::qWaitFor([&] { return placeOnServer() != placed.topLeft(); }, bound(100));
    }
    if (!following)
        return fail("the strip did not follow a drag from the fold button");
    for (int step = 1; step <= 10; ++step)
        pointer.postMouse(x11::MouseEventType::leftDragged, at + (to - at) * step / 10);
    pointer.postMouse(x11::MouseEventType::leftUp, to);
    // It keeps its offset from the pointer from where the move began, a few
    // pixels along the path.
    const auto draggedAlong = [&] {
        const QPoint d = window.pos() - placed.topLeft();
        return window.size() == QSize(240, 36) && d.x() >= path.x() && d.x() <= path.x() * 9 / 10
               && d.y() >= path.y() && d.y() <= path.y() * 9 / 10;
    };
    if (!waitFor(draggedAlong))
        return fail("dragged to " + rectText(window.geometry()) + " from " + rectText(placed));
    // The last moves of the drag may still be on their way on a busy desktop.
    QRect moved = window.geometry();
    for (int still = 0; still < 3;) {
        QTest::qWait(100);
        still = window.geometry() == moved ? still + 1 : 0;
        moved = window.geometry();
    }
    if (!draggedAlong())
        return fail("dragged to " + rectText(moved) + " from " + rectText(placed));
    if (!strip->isShow)
        return fail("the drag folded the strip");

    // A click on the label afterwards folds nothing.
    if (!click(onStrip(QPoint(120, 18))))
        return fail("the click on the label did not reach the strip");
    if (!strip->isShow || window.geometry() != moved)
        return fail("a click on the label after the drag folded the strip to " + rectText(window.geometry()));

    // The button still folds it, to the right edge at the same height.
    const QRect folded(avail.right() + 1 - 28, moved.y(), 28, 36);
    if (!click(onStrip(QPoint(226, 18))))
        return fail("the click on the fold button did not reach the strip");
    if (!waitFor([&] { return window.geometry() == folded; }))
        return fail("the button folded the strip to " + rectText(window.geometry()));
    if (strip->isShow || !strip->lblSpeaker->isHidden())
        return fail("folded strip still shows its label");
    QTest::qWait(300);
    shot("tool-strip-folded-" + mode);
    std::printf("ok\n");
    return 0;
}
