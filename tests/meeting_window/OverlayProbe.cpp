// Run on a real X server with a window manager: opens the viewer overlay over
// a share tile and drives it with XTest. The overlay lets clicks through until
// the user draws; while drawing the pen takes the pointer over the overlay but
// not over another application's window that covers part of the meeting
// window; the overlay shows its strokes and nothing else (never a black fill,
// never over the covering window); it goes with the meeting window. Exits 0
// when all hold. With ZT_SHOT_DIR set, screenshots are written there, named
// with ZT_SHOT_LANG ("en" by default).

#include "MeetingWindowTestSupport.h"

#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/OverlayGuard.h"
#include "support/FakeRtcClient.h"
#include "support/WaitBound.h"
#include "support/XTestApp.h"
#include "whiteboard/WhiteboardView.h"
#include "x11/XTestInputInjector.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace {

class PressRecorder : public QObject {
public:
    QStringList presses;
    int releases = 0;
    QWidget* overlayWindow = nullptr;
    QWidget* meetingWindow = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            QWidget* top = static_cast<QWidget*>(watched)->window();
            presses << (top == overlayWindow ? "overlay" : top == meetingWindow ? "meeting" : "other");
        } else if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) {
            ++releases;
        }
        return false;
    }
};

int fail(const QString& what)
{
    std::printf("FAIL: %s\n", qPrintable(what));
    return 1;
}

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void shot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZT_SHOT_DIR");
    if (!dir.isEmpty())
        image.save(dir + "/" + name + ".png");
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
           std::abs(qBlue(a) - qBlue(b)) < 24;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = mwtest::probeShotMode();
    testsupport::FakeRtcClient rtc;
    QWidget meeting;
    meeting.setGeometry(100, 100, 800, 500);
    auto* container = new ContainerController(rtc, {}, &meeting);
    container->setGeometry(0, 0, 800, 500);
    auto large = ConferenceViewModel::make(mwtest::member("100_sc", "A", false, "scSHARE"));
    container->setupViewStyle(RoomViewStyles::shareScreen{large, nullptr});
    meeting.show();
    if (!QTest::qWaitForWindowExposed(&meeting))
        return fail("meeting window not exposed");
    QTest::qWait(300);
    container->recvShareOpenWB("{}");
    if (!container->overlayWindow || !container->overlayGuard)
        return fail("no overlay");
    QWidget* overlay = container->overlayWindow;
    if (!QTest::qWaitForWindowExposed(overlay))
        return fail("overlay not exposed");
    QTest::qWait(500);

    PressRecorder recorder;
    recorder.overlayWindow = overlay;
    recorder.meetingWindow = &meeting;
    app.installEventFilter(&recorder);
    x11::XTestInputInjector pointer;
    // A press and release here (several widgets may each see one) ends a gesture.
    const auto released = [&](int before) {
        return QTest::qWaitFor([&] { return recorder.releases > before; }, testsupport::waitBound(2000));
    };
    const auto click = [&](QPoint at) {
        const int before = recorder.releases;
        pointer.postMouse(x11::MouseEventType::moved, at);
        pointer.postMouse(x11::MouseEventType::leftDown, at);
        pointer.postMouse(x11::MouseEventType::leftUp, at);
        released(before);
    };
    const auto drag = [&](QPoint from, QPoint to) {
        const int before = recorder.releases;
        pointer.postMouse(x11::MouseEventType::moved, from);
        pointer.postMouse(x11::MouseEventType::leftDown, from);
        for (int step = 1; step <= 10; ++step)
            pointer.postMouse(x11::MouseEventType::leftDragged, from + (to - from) * step / 10);
        pointer.postMouse(x11::MouseEventType::leftUp, to);
        released(before);
    };
    // The catcher takes the pointer while drawing, none otherwise.
    // The catcher's requests go through its own connection: wait until the
    // server has it (an override-redirect input-only window on top at `at`).
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                                  xcb_disconnect);
    xcb_connection_t* server = connection.get();
    const auto catcherOnTop = [&](QPoint at) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(server)).data->root;
        auto* where = xcb_translate_coordinates_reply(
            server, xcb_translate_coordinates(server, root, root, std::int16_t(at.x()), std::int16_t(at.y())),
            nullptr);
        const xcb_window_t child = where ? where->child : XCB_NONE;
        std::free(where);
        if (child == XCB_NONE)
            return false;
        auto* a = xcb_get_window_attributes_reply(server, xcb_get_window_attributes(server, child), nullptr);
        const bool catcher = a && a->override_redirect && a->_class == XCB_WINDOW_CLASS_INPUT_ONLY &&
                             a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return catcher;
    };
    const auto catches = [&](bool drawing, QPoint at) {
        return QTest::qWaitFor(
            [&] { return container->overlayGuard->catching().isEmpty() != drawing && catcherOnTop(at) == drawing; },
            testsupport::waitBound(5000));
    };
    const auto global = [&](QPoint local) { return overlay->mapToGlobal(local); };

    // Idle: a click passes through to the meeting window, and the overlay
    // shows nothing (no clear fill painted black over the video).
    const QImage video = container->shareView->grab().toImage();
    const QPoint blank(400, 400);
    for (int i = 0; i < 5 && recorder.presses.isEmpty(); ++i)
        click(global(QPoint(400, 250) + QPoint(i, 0)));
    if (recorder.presses.isEmpty() || recorder.presses.contains("overlay"))
        return fail("idle overlay: " + recorder.presses.join(","));
    QImage idle = screen();
    shot(idle, "viewer-overlay-idle-" + mode);
    const QPoint blankOnScreen = global(blank);
    if (!near(idle.pixel(blankOnScreen), video.pixel(container->shareView->mapFromGlobal(global(blank)))))
        return fail(QStringLiteral("idle overlay paints over the video: %1 for %2")
                        .arg(idle.pixel(blankOnScreen), 0, 16)
                        .arg(video.pixel(container->shareView->mapFromGlobal(global(blank))), 0, 16));

    // Drawing: the pen takes the pointer anywhere over the overlay.
    container->attachWhiteboardView(true);
    if (!catches(true, global(QPoint(100, 300))))
        return fail("no catcher while drawing");
    WhiteboardView* view = container->flutterViewController;
    recorder.presses.clear();
    drag(global(QPoint(100, 300)), global(QPoint(300, 300)));
    if (recorder.presses != QStringList{"overlay"} || view->strokes().size() != 1)
        return fail(QStringLiteral("pen over a blank part: %1, %2 strokes")
                        .arg(recorder.presses.join(","))
                        .arg(view->strokes().size()));

    // Another application's window covers the right part of the meeting window.
    testsupport::XTestApp other(qEnvironmentVariable("DISPLAY"));
    const QRect otherFrame(global(QPoint(500, 40)), QSize(400, 300));
    const std::uint32_t otherWindow = other.createWindow(otherFrame, 0x20A040, "editor", "Notes");
    if (!otherWindow || !other.activate(otherWindow) || !other.record(otherWindow))
        return fail("no covering window");
    other.sync();
    if (!QTest::qWaitFor([&] { return container->overlayGuard->covered().contains(QPoint(600, 100)); }))
        return fail("the covering window was not seen");
    if (container->overlayGuard->covered().contains(QPoint(300, 300)))
        return fail("cover too large");
    other.takeEvents(0, 100);
    recorder.presses.clear();
    // A stroke from the open part runs on under the covering window.
    drag(global(QPoint(200, 200)), global(QPoint(700, 200)));
    if (recorder.presses != QStringList{"overlay"} || view->strokes().size() != 2)
        return fail(QStringLiteral("pen from the open part: %1").arg(recorder.presses.join(",")));
    recorder.presses.clear();
    pointer.postMouse(x11::MouseEventType::moved, global(QPoint(650, 250)));
    pointer.postMouse(x11::MouseEventType::leftDown, global(QPoint(650, 250)));
    pointer.postMouse(x11::MouseEventType::leftUp, global(QPoint(650, 250)));
    // Events here keep running while the other application is asked.
    bool otherPressed = false;
    QTest::qWaitFor(
        [&] {
            for (const QString& line : other.takeEvents(0, 10))
                otherPressed = otherPressed || line.contains(QLatin1String("ButtonPress"));
            return otherPressed;
        },
        testsupport::waitBound(5000));
    if (!otherPressed || !recorder.presses.isEmpty() || view->strokes().size() != 2)
        return fail(QStringLiteral("a click on the covering window: reached it %1, here %2")
                        .arg(otherPressed)
                        .arg(recorder.presses.join(",")));
    const QRgb background = video.pixel(container->shareView->mapFromGlobal(global(blank)));
    // The screen shows the stroke once the overlay has been painted and cut.
    QImage drawing;
    QTest::qWaitFor(
        [&] {
            drawing = screen();
            return !near(drawing.pixel(global(QPoint(250, 300))), background) &&
                   near(drawing.pixel(global(QPoint(650, 200))), qRgb(0x20, 0xA0, 0x40)) &&
                   near(drawing.pixel(blankOnScreen), background);
        },
        testsupport::waitBound(5000));
    shot(drawing, "viewer-overlay-drawing-" + mode);
    const QRgb ink = drawing.pixel(global(QPoint(250, 300)));
    if (near(ink, background))
        return fail("the stroke does not show");
    if (!near(drawing.pixel(global(QPoint(650, 200))), qRgb(0x20, 0xA0, 0x40)))
        return fail(QStringLiteral("the stroke shows over the covering window: %1")
                        .arg(drawing.pixel(global(QPoint(650, 200))), 0, 16));
    if (!near(drawing.pixel(blankOnScreen), background))
        return fail(QStringLiteral("the drawing overlay paints over the video: %1")
                        .arg(drawing.pixel(blankOnScreen), 0, 16));

    // The covering window goes: the whole stroke shows again.
    other.destroyWindow(otherWindow);
    other.sync();
    if (!QTest::qWaitFor([&] { return container->overlayGuard->covered().isEmpty(); }))
        return fail("the cover stayed");
    QTest::qWaitFor([&] { return !near(screen().pixel(global(QPoint(650, 200))), background); },
                    testsupport::waitBound(5000));
    if (near(screen().pixel(global(QPoint(650, 200))), background))
        return fail("the uncovered stroke does not show");

    // Done drawing: clicks pass through again.
    container->attachWhiteboardView(false);
    if (!catches(false, global(QPoint(450, 350))))
        return fail("the catcher stays after drawing");
    recorder.presses.clear();
    click(global(QPoint(450, 350)));
    if (recorder.presses.isEmpty() || recorder.presses.count("meeting") != recorder.presses.size() ||
        !container->overlayGuard->catching().isEmpty())
        return fail("after drawing: " + recorder.presses.join(","));

    // It goes with the meeting window: minimised and back, hidden and back.
    meeting.showMinimized();
    const bool goneMinimised = QTest::qWaitFor([&] { return !overlay->isVisible(); });
    meeting.showNormal();
    const bool backFromMinimised = QTest::qWaitFor([&] { return overlay->isVisible(); });
    meeting.hide();
    const bool goneHidden = QTest::qWaitFor([&] { return !overlay->isVisible(); });
    meeting.show();
    const bool backFromHidden = QTest::qWaitFor([&] { return overlay->isVisible(); });
    if (!(goneMinimised && backFromMinimised && goneHidden && backFromHidden))
        return fail(QStringLiteral("follows minimise %1/%2, hide %3/%4")
                        .arg(goneMinimised)
                        .arg(backFromMinimised)
                        .arg(goneHidden)
                        .arg(backFromHidden));
    std::puts("ok");
    return 0;
}
