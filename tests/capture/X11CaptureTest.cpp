// The capture engine on a private X server with openbox, with fake
// applications (xtestwin) and a window of this process.

#include "CaptureFakes.h"

#include "capture/CaptureEngine.h"
#include "capture/ScreenRecorder.h"
#include "capture/X11CaptureStream.h"
#include "capture/X11WindowServer.h"
#include "capture/XcbSupport.h"

#include "runtime/NotificationCenter.h"
#include "support/FrameWait.h"
#include "support/ManualClock.h"

#include "support/XTestApp.h"
#include "support/XvfbServer.h"
#include "support/WaitBound.h"

#include "webrtc/VideoFrame.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QImage>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace capturetest;
using namespace std::chrono_literals;
using testsupport::XTestApp;
using testsupport::XvfbServer;

namespace {

// A plain window of this process, shown by the window manager.
class OwnWindow {
public:
    // Opens a connection of its own from the test process, and returns once the window is viewable
    // or the tries run out. It sets WM_CLASS but no process property, so the window does not state
    // its process itself.
    OwnWindow(const QString& display, QRect g, std::uint32_t rgb, const char* wmClass)
    {
        c_ = xcb_connect(display.toUtf8().constData(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id_ = xcb_generate_id(c_);
        // XCB takes the values in the order of the mask bits, and the background pixel comes
        // before the event mask. Swapped, the colour would be read as events.
        const std::uint32_t values[] = {rgb, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, std::int16_t(g.x()), std::int16_t(g.y()),
                          std::uint16_t(g.width()), std::uint16_t(g.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // WM_CLASS is two strings, instance and class, each closed by a zero byte. Adding the
        // zeros as characters keeps them in the string, so size() counts them: "twin" and "Twin"
        // make 10 bytes.
        const std::string cls = std::string("twin") + '\0' + wmClass + '\0';
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(cls.size()), cls.data());
        xcb_map_window(c_, id_);
        xcb_flush(c_);
        // At most 200 tries with 10 ms between them, about two seconds. Viewable means that the
        // parents are mapped too, so it also covers the frame the window manager puts around the
        // window.
        for (int i = 0; i < 200; ++i) {
            auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id_), nullptr);
            const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            // The caller owns a reply from XCB, and freeing a null one does nothing, so the failed
            // request needs no branch.
            std::free(a);
            if (shown)
                break;
            QThread::msleep(10);
        }
        // A width and height of zero reach to the window's edges. The clear paints the background
        // colour over the whole window without sending an exposure.
        xcb_clear_area(c_, 0, id_, 0, 0, 0, 0);
        xcb_flush(c_);
    }
    // Closing the connection also ends the window, since the server destroys a client's windows
    // with it by default.
    ~OwnWindow() { xcb_disconnect(c_); }

private:
    xcb_connection_t* c_ = nullptr;
    std::uint32_t id_ = 0;
};

// How long a capture may take to bring its next frame or its end on a loaded
// machine; a wait ends as soon as one comes.
std::chrono::milliseconds frameBound()
{
    return std::chrono::milliseconds(testsupport::waitBound(15000));
}

// Samples one pixel at a relative place, so callers need not know the fitted size: the middle of a
// 1920 × 1072 picture is pixel 960, 536. Both parts must stay below 1, as 1 would fall just
// outside. The mask removes alpha, so the result compares with a plain RGB number.
QRgb centreOf(const std::shared_ptr<const rtc::VideoFrameBuffer>& frame, QPointF relative = {0.5, 0.5})
{
    const QImage image = rtc::VideoFrame{frame, 0, 0}.toImage();
    return image.pixel(int(image.width() * relative.x()), int(image.height() * relative.y())) & 0xffffff;
}

} // namespace

class X11CaptureTest : public ::testing::Test {
protected:
    // One X server serves the whole suite. If the programs are missing, the pointer stays null and
    // SetUp skips each test; if the start fails, the stored text makes each test fail with it.
    static void SetUpTestSuite()
    {
        if (!XvfbServer::installed())
            return;
        server_ = new XvfbServer();
        if (!server_->start(QStringLiteral("1920x1080x24")))
            failure_ = server_->failure();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        // X11ShareTest inherits this pair of functions, so its suite starts a server of its own,
        // again from a null pointer.
        server_ = nullptr;
    }
    void SetUp() override
    {
        if (!server_)
            GTEST_SKIP() << "Xvfb or openbox is not installed";
        ASSERT_TRUE(failure_.isEmpty()) << failure_.toStdString();
        display = server_->name();
    }

    // Only the type and the id are filled in; the capture has to find out the window's size and
    // place from the X server.
    static CaptureFilter windowFilter(std::uint32_t id)
    {
        CaptureFilter f;
        f.type = CaptureType::window;
        f.window.windowID = id;
        return f;
    }
    static CaptureConfiguration fast()
    {
        CaptureConfiguration c;
        // One thirtieth of a second, about 33 ms, is the least time between two frames.
        c.minimumFrameInterval = 1.0 / 30.0;
        c.queueDepth = 5;
        return c;
    }

    static XvfbServer* server_;
    static QString failure_;
    QString display;
    ReportRecorder reports;
};

XvfbServer* X11CaptureTest::server_ = nullptr;
QString X11CaptureTest::failure_;

TEST_F(X11CaptureTest, AnOccludedWindowIsCapturedInItsOwnColour)
{
    XTestApp back(display), front(display);
    const auto red = back.createWindow(QRect(100, 100, 400, 300), 0xff0000, QStringLiteral("Back"), QStringLiteral("Back"));
    ASSERT_NE(red, 0u);
    // The blue window spans 50 to 750 and 50 to 650 and so covers the red one, 100 to 500 and 100
    // to 400, completely.
    ASSERT_NE(front.createWindow(QRect(50, 50, 700, 600), 0x0000ff, QStringLiteral("Front"), QStringLiteral("Front")), 0u);
    front.sync();
    // Gives the window manager time to frame and stack both windows before the first picture is
    // taken.
    QThread::msleep(100);

    CaptureEngine engine(X11CaptureStream::factory(display));
    auto sequence = engine.startCapture(fast(), windowFilter(red));
    auto step = sequence.next(frameBound());
    ASSERT_EQ(step.step, CaptureSequence::Step::item);
    ASSERT_TRUE(step.item.video);
    // The frame with its decoration, fitted to sixteens.
    EXPECT_EQ(step.item.video->width() % 16, 0);
    EXPECT_EQ(step.item.video->height() % 16, 0);
    // The client is 400 wide, which is 25 × 16. Asking for 384 leaves one step of sixteen as
    // slack.
    EXPECT_GE(step.item.video->width(), 384);
    // Blue here would mean that the picture came from the screen and not from the window's own
    // content.
    EXPECT_EQ(centreOf(step.item.video), 0xff0000u);
    engine.stopCapture();
    // A requested stop ends the sequence as finished, in contrast to the failed end after a lost
    // window.
    EXPECT_EQ(sequence.next(1s).step, CaptureSequence::Step::finished);
}

TEST_F(X11CaptureTest, AStillWindowGivesNoSecondFrameUntilItChanges)
{
    XTestApp app(display);
    const auto w = app.createWindow(QRect(300, 200, 480, 320), 0x00ff00, QStringLiteral("Still"), QStringLiteral("Still"));
    ASSERT_NE(w, 0u);
    // The window manager focuses a new window and redraws its frame then;
    // on a loaded machine that comes well after the map.
    xcbsupport::Connection x(display);
    ASSERT_TRUE(x.isOpen());
    (void)QTest::qWaitFor(
        [&] {
            // The root window's property names the focused window. The outcome of this wait is
            // dropped: if the focus comes too late, the loop that drains early frames below still
            // absorbs the redraw.
            const auto v = x.cardinals(x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
            return !v.empty() && v.front() == w;
        },
        testsupport::waitBound(5000));
    CaptureEngine engine(X11CaptureStream::factory(display));
    auto sequence = engine.startCapture(fast(), windowFilter(w));
    auto step = sequence.next(frameBound());
    ASSERT_EQ(step.step, CaptureSequence::Step::item);
    // Frames painted just after the start (the application's own repaint
    // of its exposure) may still come; then it is quiet.
    while (sequence.next(1s).step == CaptureSequence::Step::item) {
    }
    // The loop above also stops when the sequence ends or fails. Asking for a time-out here tells
    // a quiet capture from one that is over.
    EXPECT_EQ(sequence.next(500ms).step, CaptureSequence::Step::timedOut);

    // The repaint is the only thing that changes, so the next frame shows that the same quiet
    // capture is still alive.
    ASSERT_TRUE(app.setColor(w, 0xffff00));
    step = sequence.next(frameBound());
    ASSERT_EQ(step.step, CaptureSequence::Step::item);
    EXPECT_EQ(centreOf(step.item.video), 0xffff00u);
    engine.stopCapture();
}

TEST_F(X11CaptureTest, IconifyEndsTheSequenceWithNoCaptureSource)
{
    XTestApp app(display);
    const auto w = app.createWindow(QRect(200, 200, 400, 300), 0x808080, QStringLiteral("Gone"), QStringLiteral("Gone"));
    ASSERT_NE(w, 0u);
    CaptureEngine engine(X11CaptureStream::factory(display));
    auto sequence = engine.startCapture(fast(), windowFilter(w));
    ASSERT_EQ(sequence.next(frameBound()).step, CaptureSequence::Step::item);
    ASSERT_TRUE(app.iconify(w));
    CaptureSequence::Next step;
    // Frames taken before the window was iconified may still be queued. They are passed over until
    // the sequence gives something else, and a time-out also leaves the loop and then fails the
    // assertion.
    do {
        step = sequence.next(frameBound());
    } while (step.step == CaptureSequence::Step::item);
    ASSERT_EQ(step.step, CaptureSequence::Step::failed);
    EXPECT_EQ(step.error.code, CaptureError::NoCaptureSource);
    EXPECT_TRUE(engine.didStopWithError());
    // Counted before the second start, which fails too and must not blur the number.
    EXPECT_EQ(reports.count(QStringLiteral("sck捕获异常 didStopWithError")), 1);

    // Starting on the iconified window fails the same way.
    auto again = engine.startCapture(fast(), windowFilter(w));
    // startCapture itself still returns a sequence for a window that cannot be captured. The
    // failure comes as its first step, without a frame before it.
    step = again.next(frameBound());
    ASSERT_EQ(step.step, CaptureSequence::Step::failed);
    EXPECT_EQ(step.error.code, CaptureError::NoCaptureSource);
    engine.stopCapture();
}

TEST_F(X11CaptureTest, AnUpdateOntoADestroyedWindowEndsTheSequence)
{
    XTestApp app(display);
    const auto a = app.createWindow(QRect(100, 100, 320, 240), 0x102030, QStringLiteral("A"), QStringLiteral("A"));
    const auto b = app.createWindow(QRect(600, 100, 320, 240), 0x302010, QStringLiteral("B"), QStringLiteral("B"));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    CaptureEngine engine(X11CaptureStream::factory(display));
    auto sequence = engine.startCapture(fast(), windowFilter(a));
    ASSERT_EQ(sequence.next(frameBound()).step, CaptureSequence::Step::item);
    // A live window: the capture moves there.
    engine.update(fast(), windowFilter(b));
    CaptureSequence::Next step;
    QRgb seen = 0;
    // Frames of the first window may still be in the queue after the update, so up to 20 steps are
    // taken until the second window's colour appears.
    for (int i = 0; i < 20 && seen != 0x302010u; ++i) {
        step = sequence.next(1s);
        if (step.step == CaptureSequence::Step::item)
            seen = centreOf(step.item.video);
    }
    EXPECT_EQ(seen, 0x302010u);
    ASSERT_TRUE(app.destroyWindow(a));
    // The update returns nothing to check. Its failure shows in two other places: the sequence
    // ends as failed, and one report is recorded.
    engine.update(fast(), windowFilter(a));
    do {
        step = sequence.next(frameBound());
    } while (step.step == CaptureSequence::Step::item);
    EXPECT_EQ(step.step, CaptureSequence::Step::failed);
    EXPECT_EQ(reports.count(QStringLiteral("stream 更新配置异常")), 1);
    engine.stopCapture();
}

TEST_F(X11CaptureTest, ADisplayCaptureLeavesOutThisProcessOnly)
{
    XTestApp other(display);
    // Both windows carry the class "Twin", so a capture that excluded by class would lose the
    // other application's window as well. The process id is what separates them.
    OwnWindow own(display, QRect(200, 300, 300, 200), 0x00ff00, "Twin");
    ASSERT_NE(other.createWindow(QRect(1000, 300, 300, 200), 0xff00ff, QStringLiteral("Twin"), QStringLiteral("Twin")), 0u);
    QThread::msleep(150);

    CaptureFilter filter;
    filter.type = CaptureType::display;
    filter.display = ShareableDisplay{1, 1920, 1080, QRectF(0, 0, 1920, 1080)};
    filter.excludedApplications = {{QStringLiteral("twin"), QStringLiteral("Twin"), std::int32_t(::getpid())}};
    CaptureEngine engine(X11CaptureStream::factory(display));
    auto sequence = engine.startCapture(fast(), filter);
    auto step = sequence.next(frameBound());
    ASSERT_EQ(step.step, CaptureSequence::Step::item);
    ASSERT_EQ(step.item.video->width(), 1920);
    // 1080 is 67.5 × 16, so the height goes down to 67 × 16 = 1072, while 1920 is 120 × 16 and
    // stays.
    ASSERT_EQ(step.item.video->height(), 1072);
    // The own window spans x 200 to 500 and y 300 to 500, with its middle at 350, 400; the other
    // starts at x 1000, which puts its middle at 1150, 400. Dividing by the screen size makes the
    // points independent of the 8 rows lost in fitting.
    const QPointF ownCentre(350.0 / 1920, 400.0 / 1080);
    const QPointF otherCentre(1150.0 / 1920, 400.0 / 1080);
    // What appears in place of the left-out window is not fixed here, only that its green is
    // absent.
    EXPECT_NE(centreOf(step.item.video, ownCentre), 0x00ff00u);
    EXPECT_EQ(centreOf(step.item.video, otherCentre), 0xff00ffu);
    engine.stopCapture();
}

TEST_F(X11CaptureTest, ADisplayCaptureShowsTheDesktopBackgroundColour)
{
    // The default root pattern comes back afterwards.
    struct RootReset {
        XvfbServer* server;
        // A destructor does this so that it also runs when an assertion leaves the test early. The
        // server is shared by the suite, and a left-over colour would reach the tests that follow.
        ~RootReset() { server->runClient(QStringLiteral("xsetroot"), {QStringLiteral("-def")}, nullptr); }
    } reset{server_};
    QString output;
    ASSERT_EQ(server_->runClient(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#336699")},
                                 &output),
              0)
        << output.toStdString();
    XTestApp app(display);
    ASSERT_NE(app.createWindow(QRect(0, 0, 600, 400), 0xc0c0c0, QStringLiteral("Corner"), QStringLiteral("Corner")), 0u);

    CaptureFilter filter;
    filter.type = CaptureType::display;
    filter.display = ShareableDisplay{1, 1920, 1080, QRectF(0, 0, 1920, 1080)};
    CaptureEngine engine(X11CaptureStream::factory(display));
    auto sequence = engine.startCapture(fast(), filter);
    // The window may reach the screen a frame later.
    QRgb window = 0, open = 0;
    // Takes at most five steps and stops at the first frame that shows the window. Both colours
    // come from the same frame, so the background is judged in a picture that already has the
    // window in it.
    for (int i = 0; i < 5 && window != 0xc0c0c0u; ++i) {
        const auto step = sequence.next(frameBound());
        if (step.step != CaptureSequence::Step::item)
            continue;
        // On 1920 × 1080 this is about 192, 108, inside the 600 × 400 window in the corner. The
        // other point, 1440, 810, lies well outside it on the bare desktop.
        window = centreOf(step.item.video, {0.1, 0.1});
        open = centreOf(step.item.video, {0.75, 0.75});
    }
    EXPECT_EQ(window, 0xc0c0c0u);
    EXPECT_EQ(open, 0x336699u);
    engine.stopCapture();
}

TEST_F(X11CaptureTest, AWindowWithAClearShadowIsCroppedAndBlendedOverWhatLiesBelow)
{
    XTestApp below(display), above(display);
    ASSERT_NE(below.createWindow(QRect(200, 150, 700, 500), 0xff0000, QStringLiteral("Below"), QStringLiteral("Below")),
              0u);
    // The 440 × 340 window includes a clear margin of 40 on each side. The result is 0 when the
    // server has no visual with alpha, which leaves nothing to test.
    const auto shadowed = above.createShadowedWindow(QRect(300, 200, 440, 340), 0x20c040, 40, QStringLiteral("Csd"),
                                                     QStringLiteral("Csd"));
    if (shadowed == 0)
        GTEST_SKIP() << "the X server offers no 32-bit visual";
    above.sync();
    QThread::msleep(150);

    // The window alone: 360 × 260 without its shadow, green to the corners.
    CaptureEngine windowEngine(X11CaptureStream::factory(display));
    auto sequence = windowEngine.startCapture(fast(), windowFilter(shadowed));
    auto step = sequence.next(frameBound());
    ASSERT_EQ(step.step, CaptureSequence::Step::item);
    // Without the margin 440 - 80 = 360 and 340 - 80 = 260 remain, and fitting to sixteens gives
    // 22 × 16 = 352 and 16 × 16 = 256.
    EXPECT_EQ(step.item.video->width(), 352);
    EXPECT_EQ(step.item.video->height(), 256);
    // On 352 × 256 this is pixel 7, 5. With the margin still in the picture, such a point would
    // lie within the 40 clear pixels and not be green.
    EXPECT_EQ(centreOf(step.item.video, {0.02, 0.02}), 0x20c040u);
    EXPECT_EQ(centreOf(step.item.video, {0.98, 0.98}), 0x20c040u);
    windowEngine.stopCapture();

    // On the display the clear shadow shows the red window below, not black.
    CaptureFilter filter;
    filter.type = CaptureType::display;
    filter.display = ShareableDisplay{1, 1920, 1080, QRectF(0, 0, 1920, 1080)};
    CaptureEngine displayEngine(X11CaptureStream::factory(display));
    sequence = displayEngine.startCapture(fast(), filter);
    step = sequence.next(frameBound());
    ASSERT_EQ(step.step, CaptureSequence::Step::item);
    // The point 520, 370 is the middle of the shadowed window, 300 + 220 and 200 + 170. The next
    // one, 320, 370, is 20 pixels into its left margin, above the red window that spans x 200 to
    // 900.
    EXPECT_EQ(centreOf(step.item.video, {520.0 / 1920, 370.0 / 1080}), 0x20c040u);
    EXPECT_EQ(centreOf(step.item.video, {320.0 / 1920, 370.0 / 1080}), 0xff0000u);
    displayEngine.stopCapture();
}

// A 32-bit window that does not name its clear margin: the window share keeps
// the margin and shows there what lies below, as a screen share does.
TEST_F(X11CaptureTest, AnUnannouncedClearMarginShowsWhatLiesBelowInAWindowShare)
{
    XTestApp below(display), above(display);
    ASSERT_NE(below.createWindow(QRect(200, 150, 700, 500), 0xff0000, QStringLiteral("Below"), QStringLiteral("Below")),
              0u);
    // The final false makes the window keep its margin to itself, so the capture has no measure by
    // which to crop.
    const auto clear = above.createShadowedWindow(QRect(300, 200, 440, 340), 0x20c040, 40, QStringLiteral("Argb"),
                                                  QStringLiteral("Argb"), false);
    if (clear == 0)
        GTEST_SKIP() << "the X server offers no 32-bit visual";
    above.sync();
    QThread::msleep(150);

    CaptureEngine engine(X11CaptureStream::factory(display));
    auto sequence = engine.startCapture(fast(), windowFilter(clear));
    auto step = sequence.next(frameBound());
    ASSERT_EQ(step.step, CaptureSequence::Step::item);
    // The full 440 gives 27 × 16 = 432. With the margin cropped, the width would come to 352, as
    // in the test above.
    EXPECT_GE(step.item.video->width(), 432) << "the margin stays in the picture";
    // At a width of 432 this is column 12, inside the 40 clear pixels at the left; 0.97 on the
    // next line is column 419, past 400, where the right margin begins.
    EXPECT_EQ(centreOf(step.item.video, {0.03, 0.03}), 0xff0000u) << "the window below, not black";
    EXPECT_EQ(centreOf(step.item.video, {0.97, 0.5}), 0xff0000u);
    EXPECT_EQ(centreOf(step.item.video), 0x20c040u);
    engine.stopCapture();
}

// --- The window server and the picker ------------------------------------------------------------

namespace {

// Gives a copy of the entry, so it outlives the list it was found in. A list that cannot be read
// and a window that is not in it both give nullopt.
std::optional<WindowServerWindow> listedById(WindowServer& server, std::uint32_t id)
{
    const auto list = server.windowList();
    if (list)
        for (const auto& w : *list)
            if (w.entry.windowID == std::int32_t(id))
                return w;
    return std::nullopt;
}

} // namespace

TEST_F(X11CaptureTest, TheWindowListNamesFramesLayersAndProcesses)
{
    X11WindowServer server(display);
    XTestApp app(display);
    // With openbox's frame (1, 1, 20, 5) these clients make 79 × 59 and 80 × 60 frames.
    const auto small = app.createWindow(QRect(100, 100, 77, 34), 0x111111, "Sizes", "Small");
    const auto edge = app.createWindow(QRect(300, 100, 78, 35), 0x222222, "Sizes", "Edge");
    const auto tool = app.createWindow(QRect(500, 100, 300, 200), 0x333333, "Sizes", "Tool", XTestApp::Type::Utility);
    const auto hidden = app.createWindow(QRect(900, 100, 300, 200), 0x444444, "Sizes", "Hidden");
    ASSERT_TRUE(small && edge && tool && hidden);
    ASSERT_TRUE(app.iconify(hidden));
    // An iconified window stays in the list and only loses its on-screen mark. The wait covers the
    // time until the window manager has acted on the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { auto w = listedById(server, hidden); return w && !w->entry.isOnScreen; },
                                testsupport::waitBound(3000)));

    const auto smallEntry = listedById(server, small);
    ASSERT_TRUE(smallEntry);
    EXPECT_EQ(smallEntry->entry.frame.size(), QSizeF(79, 59));
    EXPECT_EQ(smallEntry->entry.title, QStringLiteral("Small"));
    EXPECT_EQ(smallEntry->ownerPID, std::int32_t(app.pid()));
    EXPECT_EQ(smallEntry->ownerName, QStringLiteral("Sizes"));
    EXPECT_TRUE(smallEntry->entry.isOnScreen);
    // A utility window is reported in layer 3 and an ordinary one in layer 0. The lookups by title
    // on the fake server depend on this difference.
    EXPECT_EQ(listedById(server, tool)->entry.windowLayer, 3);
    EXPECT_EQ(listedById(server, edge)->entry.windowLayer, 0);

    ScreenRecorder::Dependencies d;
    d.windowServer = std::make_shared<X11WindowServer>(display);
    ScreenRecorder recorder(std::move(d));
    std::vector<std::int32_t> ids;
    // Repeats the size rule of the fake list with real frames: 79 × 59 falls out, 80 × 60 stays.
    // The iconified window remains because this lookup does not ask for windows on screen.
    for (const auto& e : recorder.listedWindows(std::int32_t(app.pid())))
        ids.push_back(e.windowID);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::int32_t(small)), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::int32_t(edge)), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::int32_t(hidden)), 1);
    // Front to back: the last one shown is first.
    ASSERT_FALSE(ids.empty());
    EXPECT_NE(ids.front(), std::int32_t(small));
    // One monitor in root coordinates.
    EXPECT_EQ(recorder.screens(), (WindowGeometry::Screens{QRectF(0, 0, 1920, 1080)}));
    EXPECT_EQ(recorder.scaleFactor(), 1);
}

TEST_F(X11CaptureTest, AKilledApplicationsWindowIsConfirmedClosedOnce)
{
    // Declared before the recorder, so that it exists when the recorder sets its timers and is
    // still there when the recorder goes.
    testsupport::ManualClock clock;
    QStringList printed;
    std::mutex printedMutex;
    CaptureLog::setPrintObserver([&](const QString& line) {
        std::lock_guard lock(printedMutex);
        printed << line;
    });
    ScreenRecorder::Dependencies d;
    d.windowServer = std::make_shared<X11WindowServer>(display);
    ScreenRecorder recorder(std::move(d));

    XTestApp staying(display);
    // The control case: the window stays open, and the check after the delay must find it and
    // confirm nothing.
    const auto kept = staying.createWindow(QRect(100, 100, 640, 480), 0x00aa00, "wps", "Plan.docx - WPS");
    ASSERT_NE(kept, 0u);
    recorder.observedWindowID = std::int32_t(kept);
    recorder.scheduleOfficeCloseVerification(std::int32_t(kept), std::int32_t(staying.pid()), "Plan.docx");
    clock.advance(rt::Millis(800));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.pendingOfficeCloseVerificationWindowIDs.empty(); },
                                testsupport::waitBound(5000)));
    EXPECT_TRUE(recorder.confirmedClosedWindowIDs.empty());

    XTestApp leaving(display);
    const auto gone = leaving.createWindow(QRect(200, 200, 640, 480), 0xaa0000, "wps", "Deck.pptx - WPS");
    ASSERT_NE(gone, 0u);
    const auto pid = std::int32_t(leaving.pid());
    recorder.observedWindowID = std::int32_t(gone);
    // Both the window and its process are moved over to the second application, because the
    // evaluation after the confirmation works on these two values.
    recorder.observedWindowPID = pid;
    recorder.scheduleOfficeCloseVerification(std::int32_t(gone), pid, "Deck.pptx - WPS");
    // The repeated request falls while the first is pending and is ignored. The count of one
    // printed line at the end depends on that.
    recorder.scheduleOfficeCloseVerification(std::int32_t(gone), pid, "Deck.pptx - WPS");
    leaving.kill();
    X11WindowServer probe(display);
    // The clock may move only after the X server has dropped the window. Advanced earlier, the
    // check could still find it listed and leave it unconfirmed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listedById(probe, gone); }, testsupport::waitBound(3000)));
    clock.advance(rt::Millis(800));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.pendingOfficeCloseVerificationWindowIDs.empty(); },
                                testsupport::waitBound(5000)));
    // The evaluation ran at once: the window is closed (its application is gone).
    ASSERT_TRUE(recorder.sharedWindowState.value());
    EXPECT_TRUE(recorder.sharedWindowState.value()->isClosed());
    // The observer refers to variables of this test, so it is taken out before they go.
    CaptureLog::setPrintObserver({});
    const QString line = QStringLiteral("😁😁😁-----ScreenRecorder Office窗口延迟确认为关闭 source:%1 pid:%2").arg(gone).arg(pid);
    // Compares whole lines, with the real window and process numbers filled in, unlike the search
    // by prefix in the other test file.
    EXPECT_EQ(printed.count(line), 1);
}

TEST_F(X11CaptureTest, ThePickerListsOtherApplicationsSortedWithThumbnails)
{
    ScreenRecorder::Dependencies d;
    d.windowServer = std::make_shared<X11WindowServer>(display);
    ScreenRecorder recorder(std::move(d));
    XTestApp alpha(display), beta(display);
    // This window belongs to the test's process and exists only to be missing from the picker's
    // list.
    OwnWindow own(display, QRect(50, 600, 300, 200), 0x00ff00, "Picker");
    const auto a = alpha.createWindow(QRect(100, 100, 400, 300), 0x3366ff, "alpha", "Notes");
    const auto b = beta.createWindow(QRect(600, 100, 400, 300), 0xff6633, "Beta", "Board");
    const auto m = beta.createWindow(QRect(1100, 100, 400, 300), 0x123456, "Beta", "Away");
    ASSERT_TRUE(a && b && m);
    // The icon is what the thumbnail of the iconified window falls back on, so its colour is
    // unlike that of any window here.
    ASSERT_TRUE(beta.setIcon(m, 0xabcdef));
    ASSERT_TRUE(beta.iconify(m));
    X11WindowServer probe(display);
    // The window must be off screen before the list is read, otherwise the case of a minimised
    // window in the picker would not be covered.
    ASSERT_TRUE(QTest::qWaitFor([&] { auto w = listedById(probe, m); return w && !w->entry.isOnScreen; },
                                testsupport::waitBound(3000)));

    bool done = false;
    recorder.monitorAvailableContent([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, testsupport::waitBound(5000)));
    std::vector<std::uint32_t> ids;
    // Keeps the three known windows and anything owned by this process. If the own window were
    // listed, it would add a fourth id and break the comparison. The application can be read
    // without a check, since the picker's filter drops windows that have none.
    for (const auto& w : recorder.availableWindows.value())
        if (w.windowID == a || w.windowID == b || w.windowID == m || w.owningApplication->processID == ::getpid())
            ids.push_back(w.windowID);
    // "Beta" before "alpha"; titles in order; this process's window absent.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{m, b, a}));
    ASSERT_EQ(recorder.availableDisplays.value().size(), 1u);
    EXPECT_EQ(recorder.availableDisplays.value()[0].frame, QRectF(0, 0, 1920, 1080));

    // The id alone is enough to ask for a thumbnail.
    ShareableWindow shown;
    shown.windowID = b;
    const QImage thumbnail = recorder.thumbnailImage(shown);
    ASSERT_FALSE(thumbnail.isNull());
    // The middle is sampled because the thumbnail's size is not fixed here, and the middle stays
    // clear of the window's frame.
    EXPECT_EQ(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2) & 0xffffff, 0xff6633u);
    shown.windowID = m;
    const QImage icon = recorder.thumbnailImage(shown);
    // The picture has the size of the icon and is not enlarged to that of a window.
    ASSERT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(icon.pixel(8, 8) & 0xffffff, 0xabcdefu);
    EXPECT_FALSE(recorder.thumbnailImage(recorder.availableDisplays.value()[0]).isNull());
    recorder.stopMonitoringAvailableContent();
}

// --- The capture life cycle on real windows --------------------------------------------------------

class X11ShareTest : public X11CaptureTest {
protected:
    void SetUp() override
    {
        X11CaptureTest::SetUp();
        // A skip or a failed assertion in the base SetUp returns from that function only. Without
        // this check the recorder would be built on a display that does not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        ScreenRecorder::Dependencies d;
        d.windowServer = std::make_shared<X11WindowServer>(display);
        // Wraps the real factory to count the streams made. The count is what later proves that
        // waiting for a minimised window makes none and a restore makes exactly one.
        d.streamFactory = [this, factory = X11CaptureStream::factory(display)](
                              const CaptureFilter& filter, const CaptureConfiguration& configuration,
                              std::weak_ptr<CaptureStreamOutput> delegate) {
            ++streamsMade;
            return factory(filter, configuration, std::move(delegate));
        };
        d.audioModule = std::make_shared<FakeSpeakerSink>();
        recorder = std::make_unique<ScreenRecorder>(std::move(d));
        recorder->setDesktopCaptureController(receiver);
        endShares = 0;
        rt::NotificationCenter::defaultCenter().observe(ScreenRecorder::endShareNotification, &context,
                                                        [this](const rt::Notification&) {
                                                            ++endShares;
                                                            // Noted at the moment of the notification, since
                                                            // afterwards it could no longer be told whether the
                                                            // recorder had finished stopping and marked the
                                                            // window closed before it announced the end.
                                                            stoppedBeforeEnd = !recorder->isStopping &&
                                                                               recorder->isWinClosed.value();
                                                        });
    }
    void TearDown() override
    {
        // A skipped test has no recorder. Otherwise the stop runs to its completion, with the
        // event loop turning, before the recorder is destroyed.
        if (recorder) {
            bool done = false;
            recorder->stop([&] { done = true; });
            (void)QTest::qWaitFor([&] { return done; }, testsupport::waitBound(5000));
        }
        recorder.reset();
    }

    // Shares the window with this id once the picker lists it.
    void shareWindow(std::uint32_t id)
    {
        bool listed = false;
        recorder->monitorAvailableContent([&] { listed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed; }, testsupport::waitBound(5000)));
        std::optional<ShareableWindow> window;
        // The first read may come too early for a new window. The list is renewed every 3 seconds,
        // so 8 seconds leave room for two more reads.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const auto& w : recorder->availableWindows.value())
                if (w.windowID == id)
                    window = w;
            return window.has_value();
        }, testsupport::waitBound(8000)));
        recorder->captureType = CaptureType::window;
        recorder->setSelectedWindow(window);
        bool started = false;
        recorder->start([&](ScreenRecorder::StartResult r, const QString&) {
            // Any other result leaves the flag false, so a failed start shows as a failed wait.
            started = r == ScreenRecorder::StartResult::started;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, testsupport::waitBound(5000)));
        // Returns only after a frame has come in following the start, so callers can take the last
        // frame without checking for an empty list.
        const int before = receiver->count();
        ASSERT_TRUE(QTest::qWaitFor([&] { return receiver->count() > before; }, testsupport::waitBound(5000)));
    }

    std::shared_ptr<FakeFrameReceiver> receiver = std::make_shared<FakeFrameReceiver>();
    std::unique_ptr<ScreenRecorder> recorder;
    // Atomic because the factory need not be called on the thread that reads the count.
    std::atomic<int> streamsMade{0};
    QObject context;
    int endShares = 0;
    bool stoppedBeforeEnd = false;
};

TEST_F(X11ShareTest, AMinimisedWindowIsAwaitedQuietlyAndResumesInFullSize)
{
    XTestApp app(display);
    const auto w = app.createWindow(QRect(200, 150, 500, 400), 0x2080c0, "Writer", "Letter");
    ASSERT_NE(w, 0u);
    shareWindow(w);
    // The size of the shared picture before minimising, against which each frame after the restore
    // is measured.
    const QSize shared(receiver->frames().back()->width(), receiver->frames().back()->height());
    ASSERT_TRUE(app.iconify(w));
    // Both must hold: the flag says that the recorder is waiting, and the active timer says that
    // something will end the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->waitingWindowRestore && recorder->windowRestoreCancellable.isActive(); },
                                testsupport::waitBound(5000)));
    EXPECT_FALSE(recorder->isRunning);
    EXPECT_EQ(reports.count("sck startCapture捕获到异常，进入窗口恢复等待"), 1);
    EXPECT_EQ(recorder->restoreWindowID, std::optional<std::int32_t>(std::int32_t(w)));

    // Minimised for five seconds: no new stream, no further record of a failure.
    const int streams = streamsMade.load();
    // Counts all the records that carry an error, whatever their text, so a new kind of failure
    // during the wait is noticed too.
    const auto errorRecords = [&] {
        const auto records = reports.records();
        return std::count_if(records.begin(), records.end(), [](const nlohmann::json& r) { return r.contains("error"); });
    };
    const auto errorsBefore = errorRecords();
    // Real time, as no manual clock is used in this fixture: a recorder that kept trying to start
    // would have several chances to make a stream or report an error.
    QTest::qWait(5000);
    EXPECT_EQ(streamsMade.load(), streams);
    EXPECT_EQ(errorRecords(), errorsBefore);
    EXPECT_TRUE(recorder->waitingWindowRestore);

    // Restored: one new stream, and every frame again has the shared size.
    const int framesBefore = receiver->count();
    ASSERT_TRUE(app.activate(w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->isRunning && !recorder->waitingWindowRestore; },
                                testsupport::waitBound(8000)));
    // A still window gives no further frames, so the colour is changed to bring one. The second
    // change below adds more frames to the size check.
    ASSERT_TRUE(app.setColor(w, 0xc08020));
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver->count() > framesBefore; }, testsupport::waitBound(5000)));
    ASSERT_TRUE(app.setColor(w, 0x208040));
    QTest::qWait(500);
    // Checked after another half second, so a second restart shortly after the first would be
    // counted as well.
    EXPECT_EQ(streamsMade.load(), streams + 1);
    const auto frames = receiver->frames();
    // The earlier count serves as the index of the first frame after the restore, so no frame is
    // left out, not even one in an intermediate size.
    for (std::size_t i = std::size_t(framesBefore); i < frames.size(); ++i)
        EXPECT_EQ(QSize(frames[i]->width(), frames[i]->height()), shared) << "frame " << i;
    EXPECT_FALSE(recorder->isWinClosed.value());
    EXPECT_EQ(endShares, 0);
}

TEST_F(X11ShareTest, ASecondTitledWindowTakesOverAndAQuitEndsTheShareOnce)
{
    XTestApp app(display);
    // Both windows are titled and belong to one process, which makes the second a candidate when
    // the first goes.
    const auto first = app.createWindow(QRect(100, 100, 500, 400), 0x40a040, "Viewer", "One");
    const auto second = app.createWindow(QRect(700, 100, 500, 400), 0xa04040, "Viewer", "Two");
    ASSERT_TRUE(first && second);
    shareWindow(first);
    // The window goes while its application lives on. This has to lead to a change of window and
    // not to the end of the share.
    ASSERT_TRUE(app.destroyWindow(first));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The selection is tested before it is read because it may be empty, and the running state
        // is required as well, since the id can change before the new capture runs.
        return recorder->selectedWindow() && recorder->selectedWindow()->windowID == second && recorder->isRunning;
    }, testsupport::waitBound(8000)));
    const int before = receiver->count();
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver->count() > before; }, testsupport::waitBound(5000)));
    EXPECT_EQ(endShares, 0);

    // Now no window and no process are left, so nothing can take over.
    app.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return endShares == 1; }, testsupport::waitBound(8000)));
    // The wait above ends at the first notification; a second one would need a moment more to
    // arrive.
    QTest::qWait(200);
    EXPECT_EQ(endShares, 1);
    EXPECT_TRUE(stoppedBeforeEnd);
    EXPECT_TRUE(recorder->isWinClosed.value());
    EXPECT_FALSE(recorder->isRunning);
    EXPECT_EQ(reports.count("sck startCapture捕获到异常 结束投屏"), 1);
}

TEST_F(X11ShareTest, AnObservedWindowIsPublishedOnChangesOnly)
{
    XTestApp app(display);
    const auto w = app.createWindow(QRect(300, 200, 600, 400), 0x506070, "Editor", "Notes");
    ASSERT_NE(w, 0u);
    // The observation starts from the frame as the server lists it, decoration included, so the
    // first tick finds nothing changed.
    const auto listedEntry = listedById(recorder->windowServer(), w);
    ASSERT_TRUE(listedEntry);
    int published = 0;
    auto sub = recorder->sharedWindowState.subscribe([&](const std::optional<SharedWindowState>&) { ++published; });
    recorder->startObservingSharedWindow(std::int32_t(w), std::int32_t(app.pid()), "Notes", listedEntry->entry.frame);
    // One call for the current empty value on subscribing and one for the first state. No event
    // loop ran in between, so the state is published before startObservingSharedWindow returns.
    EXPECT_EQ(published, 2);
    // The observation ticks every 200 ms, so this is 4100 ms, with 100 ms to spare for the last
    // tick.
    QTest::qWait(20 * 200 + 100); // twenty ticks of a still window
    EXPECT_EQ(published, 2);

    ASSERT_TRUE(app.moveResize(w, QRect(340, 240, listedEntry->entry.frame.width(), listedEntry->entry.frame.height())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return published == 3; }, testsupport::waitBound(3000)));
    // The state follows the outer frame, whose corner is where the move put it.
    EXPECT_EQ(recorder->sharedWindowState.value()->frame().topLeft(), QPointF(340, 240));

    ASSERT_TRUE(app.iconify(w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->sharedWindowState.value()->isMinimized(); },
                                testsupport::waitBound(3000)));
    const auto state = *recorder->sharedWindowState.value();
    EXPECT_FALSE(state.isClosed());
    // A minimised window stays the active one and is not taken for closed; only the minimised mark
    // changes.
    EXPECT_EQ(state.activeWindowID(), std::int32_t(w));
    recorder->stopObservingSharedWindow();
    // Stopping the observation clears the state, so a reader does not go on with the last known
    // window.
    EXPECT_FALSE(recorder->sharedWindowState.value());
    sub.dispose();
}

TEST_F(X11ShareTest, AFullScreenSlideShowTakesOverTheCapture)
{
    XTestApp app(display);
    // The switch restarts the capture on another window: as long as a stream
    // may take to bring frames on a loaded machine.
    const int switchBound = testsupport::waitBound(testsupport::kFrameStallMs);
    const auto deck = app.createWindow(QRect(200, 150, 800, 600), 0x3050a0, "Keynote", "Deck.key");
    ASSERT_NE(deck, 0u);
    shareWindow(deck);
    const auto listedDeck = listedById(recorder->windowServer(), deck);
    ASSERT_TRUE(listedDeck);
    // Sharing and observing are started separately. The observation is what finds the slide show,
    // and the running capture then follows it.
    recorder->startObservingSharedWindow(std::int32_t(deck), std::int32_t(app.pid()), "Deck.key",
                                         listedDeck->entry.frame);
    EXPECT_FALSE(recorder->sharedWindowState.value()->isPresentationMode());

    const auto show = app.createWindow(QRect(100, 100, 640, 480), 0xe0c000, "Keynote", "Slide Show");
    ASSERT_NE(show, 0u);
    // The window first appears as an ordinary one of 640 × 480 and only then fills the screen, so
    // the recorder may see it in between.
    ASSERT_TRUE(app.setFullscreen(show, true));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto s = recorder->sharedWindowState.value();
        // All the conditions are asked of one state value. Asked one after another, they could be
        // met by different states on the way.
        return s && s->isPresentationMode() && s->activeWindowID() == std::int32_t(show) && s->isFullscreen();
    }, switchBound));
    const auto state = *recorder->sharedWindowState.value();
    ASSERT_TRUE(state.replacementWindow());
    EXPECT_EQ(state.replacementWindow()->windowID(), std::int32_t(show));
    // The source stays the deck while the slide show is only its replacement, so the state still
    // knows which window was shared at first.
    EXPECT_EQ(state.sourceWindowID(), std::int32_t(deck));
    // The running capture follows the slide show.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return recorder->selectedWindow() && recorder->selectedWindow()->windowID == show && recorder->isRunning;
    }, switchBound));
    // One report for the whole switch: later ticks see the same slide show and must not switch
    // again.
    EXPECT_EQ(reports.count("sck 观察窗口切换捕获源"), 1);
    // Frames of the slide show arrive (the still deck picture may be resent meanwhile).
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto frames = receiver->frames();
        // There is a last frame to read, since shareWindow waited for one.
        const QImage frame = rtc::VideoFrame{frames.back(), 0, 0}.toImage();
        return (frame.pixel(frame.width() / 2, frame.height() / 2) & 0xffffff) == 0xe0c000u;
    }, switchBound));
    recorder->stopObservingSharedWindow();
}
