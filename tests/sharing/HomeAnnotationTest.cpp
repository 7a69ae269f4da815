// Annotation over a home share: the overlay, the stand-in whiteboard engine
// behind the real plug-in handler, the real tool bar, and the home share
// controller whose share it covers, on the fake facade and a manual clock.

#include "SharingFakes.h"

#include "sharing/DesktopWindowService.h"
#include "sharing/FloatingWindows.h"
#include "sharing/HomeAnnotation.h"
#include "sharing/HomeShareController.h"

#include "core/LogManagerHelper.h"
#include "kit/Compositing.h"
#include "kit/FlatButton.h"
#include "kit/OverlayKeyWindow.h"
#include "meeting_window/OverlayGuard.h"
#include "meeting_window/WhiteboardJoinParams.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "support/FakeActivationPolicy.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"
#include "whiteboard/WhiteboardEngine.h"
#include "whiteboard/WhiteboardView.h"
#include "whiteboard_tools/DraggableWindow.h"
#include "whiteboard_tools/ToolController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace home_annotation_test {

using T = ToolButtonClickType;

// The tests search the event records and the log lines for this text to show that the id stays out
// of them. It is 23 characters long, so its redacted form is ***(23).
const QString kSession = QStringLiteral("5f0c2a1e-secret-session");

// Runs five rounds because a delivered event may post another one or schedule a deletion.
// processEvents leaves DeferredDelete events alone when no event loop is running, so they are sent
// by hand; without that a closed overlay would still exist when a test counts or checks it.
void settleMain()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The home window: the canvas size goes straight to the annotation's engine.
class FakeHome final : public HomeShareHost {
public:
    // One entry per canvas size, written as "x,y,w,h", for example "100,50,800,600" for the window
    // that sharedWindow(false) describes.
    QStringList frames;
    void toShareScreenWindowList(const ShareWindowViewModelPtr&, PickCallback) override {}
    void hideShareWindow() override {}
    void toScreenOnlyMeeting(const QString&, bool, const QString&) override {}
    void setBorderWindow(QWidget*) override {}
    void updateWindowFrame(qreal x, qreal y, qreal w, qreal h) override
    {
        frames << QStringLiteral("%1,%2,%3,%4").arg(x).arg(y).arg(w).arg(h);
    }
};

// What the application binds: the overlay's hooks go to the annotation.
class AnnotationHooks final : public HomeShareHooks {
public:
    // Not owned; the fixture holds the annotation. It stays null until SetUp has built both
    // objects, because the controller needs the hooks first and the annotation needs the
    // controller. The overrides below dereference it unchecked, so it must be set before the
    // controller calls a hook.
    HomeAnnotation* a = nullptr;
    HomeShareOverlay* overlay() override { return a->overlay(); }
    void closeOverlayWindow() override { a->closeOverlayWindow(); }
    void resetWindowResized() override { a->resetWindowResized(); }
    bool isDrawingToolSelected() const override { return a->isDrawingToolSelected(); }
    void loadWhiteboard(bool isScreen, const QRectF& frame, const std::shared_ptr<XmppJoinRoomItem>& room) override
    {
        a->loadWhiteboard(isScreen, frame, room);
    }
    void fitWhiteboardToBorder() override { a->fitWhiteboardToBorder(); }
    void closeWhiteboard() override { a->closeWhiteboard(); }
    void showWhiteboardTool() override { a->showWhiteboardTool(); }
    bool isLaserToolSelected() const override { return a->isLaserToolSelected(); }
    void setOverlayIgnoresMouse(bool ignores) override { a->setOverlayIgnoresMouse(ignores); }
    void sendWhiteboardMessage(const QString& type, const QString& message) override { a->sendMessage(type, message); }
    void sendProjectionInfo(const QString&) override {}
    void stopProjection() override {}
    void resumeHighShareVideo(const ShareWindowViewModelPtr&) override {}
    void endRemoteControl() override {}
};

// Builds just the chain the join message reads its session id from: room, roomInfo, room_status.
// The other fields keep their defaults.
std::shared_ptr<XmppJoinRoomItem> joinedRoom()
{
    auto room = std::make_shared<XmppJoinRoomItem>();
    room->roomInfo = std::make_shared<RoomInfo>();
    room->roomInfo->room_status = std::make_shared<Room_status>();
    room->roomInfo->room_status->sessionId = kSession;
    return room;
}

// The "message" of every share event record while it lives.
class EventMessages {
public:
    EventMessages()
        : handle_(LogManagerHelper::observeRecords([this](int, const nlohmann::json& record) {
              // Records without a "message", or with one that is not a string, are skipped;
              // get<std::string>() throws on another JSON type.
              if (const auto it = record.find("message"); it != record.end() && it->is_string())
                  lines_ << QString::fromStdString(it->get<std::string>());
          }))
    {
    }
    // The observer captures this object, so it has to be removed before the list it appends to is
    // gone.
    ~EventMessages() { handle_.dispose(); }
    // Counts the lines that contain the text, not its occurrences: a line that holds it twice adds
    // one.
    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& line : lines_)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    // Declared before the handle, so the list already exists when the constructor's initializer
    // registers the observer that fills it.
    QStringList lines_;
    rx::Disposable handle_;
};

// The two sources the tests share. A screen has id 1 and covers 1440x900, the same rectangle SetUp
// gives as the main screen; a window has id 77 and lies at 100,50 with 800x600. The geometry
// checks further down rely on these numbers.
ShareWindowViewModelPtr sharedWindow(bool isScreen)
{
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = isScreen ? 1 : 77;
    vm->isScreen = isScreen;
    vm->winFrame = isScreen ? QRectF(0, 0, 1440, 900) : QRectF(100, 50, 800, 600);
    return vm;
}

} // namespace home_annotation_test

using namespace home_annotation_test;

// Wires the controller and the annotation to each other as an application would: the controller
// reaches the annotation through the hooks, and the annotation is built on the controller. A test
// starts with open(), works through either object, and reads the result from the engine's list of
// received messages or from the overlay window.
class HomeAnnotationTest : public ::testing::Test {
protected:
    // Delays in the tested code, such as the 200 ms before a laser message or the 100 ms before
    // the engine's shutdown report, elapse when a test advances this clock, so both sides of a
    // limit can be checked to the millisecond.
    testsupport::ManualClock clock;
    std::shared_ptr<testsupport::FakeRtcClient> rtc = std::make_shared<testsupport::FakeRtcClient>();
    testsupport::FakeAlertPresenter alerts;
    std::shared_ptr<FakeWindowServer> windows = std::make_shared<FakeWindowServer>();
    DesktopWindowService desktop{windows, 4242};
    std::shared_ptr<AnnotationHooks> hooks = std::make_shared<AnnotationHooks>();
    FakeHome home;
    std::unique_ptr<HomeShareController> share;
    // Declared after the controller it is built on, so it is destroyed first even without
    // TearDown.
    std::unique_ptr<HomeAnnotation> wb;

    void SetUp() override
    {
        // Fixed here so that the outcome does not depend on the desktop the tests run on. One test
        // sets it to false; TearDown removes the override so that it does not leak into other
        // tests of the same process.
        Compositing::setOverride(true);
        // This number has to come back in the join message, both as "number" and as "owerNumber".
        rtc->shareNumberValue = QStringLiteral("8001");
        HomeShareServices s;
        s.rtc = rtc;
        s.alerts = &alerts;
        s.desktop = &desktop;
        s.activationPolicy = std::make_shared<testsupport::FakeActivationPolicy>();
        s.hooks = hooks;
        s.operateScreenShare = [](const ScreenShareOperateType&) {};
        s.nickName = [] { return QStringLiteral("Ann"); };
        s.mainScreen = [] { return QRectF(0, 0, 1440, 900); };
        share = std::make_unique<HomeShareController>(s, home);
        // The name holds a slash, spaces and a non-Latin character, which the join message must
        // carry unchanged.
        wb = std::make_unique<HomeAnnotation>(home, *share, rtc, [] { return QStringLiteral("Ann / 安"); });
        hooks->a = wb.get();
    }
    void TearDown() override
    {
        // The annotation goes before the controller it was built on. The override is lifted after
        // the deferred deletions have run, so the windows still see the setting they were created
        // under.
        wb.reset();
        share.reset();
        settleMain();
        Compositing::setOverride(std::nullopt);
    }

    // Lets queued channel deliveries and engine reports run.
    void settle(rt::Millis by = rt::Millis(0))
    {
        // The first drain lets queued deliveries start their timers before the clock moves; the
        // second, after the advance, delivers what those timers queued. With the default of zero
        // the clock is not touched.
        settleMain();
        if (by.count() > 0)
            clock.advance(by);
        settleMain();
    }
    // Sets the controller's shared model by hand and loads the whiteboard directly, without a
    // start or a result. The model comes first because tools such as select and laser behave
    // differently for a window and for a screen. A second call replaces the model and loads again.
    void open(bool isScreen)
    {
        share->shareWinVM = sharedWindow(isScreen);
        wb->loadWhiteboard(isScreen, share->shareWinVM->winFrame, joinedRoom());
        settle();
    }
    std::shared_ptr<WhiteboardEngine> engine() const { return wb->flutterEngine; }
    // What the engine has got so far, as "type message", or the bare type when the message is
    // empty, as in "tool_undo".
    QStringList received() const
    {
        QStringList out;
        for (const auto& [type, message] : engine()->received())
            out << (message.isEmpty() ? type : type + u' ' + message);
        return out;
    }
    // Looks through the application's top-level widgets, hidden ones included, so an overlay that
    // was replaced but not deleted is found as well.
    int overlaysAlive() const
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("homeAnnotationOverlay"))
                ++n;
        return n;
    }
};

TEST_F(HomeAnnotationTest, OpenToolClicksAndEndOfShareSendTheSequence)
{
    testsupport::LogLines logs;
    EventMessages events;
    open(false);
    ASSERT_TRUE(engine());
    ASSERT_FALSE(received().isEmpty());
    // The join message: seven keys, in this order, with these values.
    const auto join = nlohmann::ordered_json::parse(engine()->received().front().second.toStdString());
    // The message was parsed as ordered_json, which keeps the keys as they were written. Plain
    // nlohmann::json sorts them, and this comparison would then say nothing about the order sent.
    std::vector<std::string> keys;
    for (const auto& item : join.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"nickName", "number", "role", "sessionId", "owerNumber", "marsHost",
                                              "isInfinity"}));
    EXPECT_EQ(join["nickName"], "Ann / 安");
    EXPECT_EQ(join["number"], "8001");
    EXPECT_EQ(join["owerNumber"], "8001");
    EXPECT_EQ(join["role"], 0);
    EXPECT_EQ(join["sessionId"], kSession.toStdString());
    EXPECT_EQ(join["marsHost"], whiteboardServiceHost().toStdString());
    EXPECT_EQ(join["isInfinity"], 1);
    EXPECT_TRUE(engine()->joined());
    // Both join lines are written, neither with the session id.
    const QString hidden = QStringLiteral("\"sessionId\":\"***(%1)\"").arg(kSession.size());
    EXPECT_EQ(events.count(QStringLiteral("投屏加载批注 ") + QStringLiteral("{\"nickName\"")), 1);
    EXPECT_EQ(events.count(hidden), 1);
    EXPECT_EQ(logs.count(QStringLiteral("w join 白板参数{\"nickName\"")), 1);
    EXPECT_EQ(logs.count(hidden), 1);
    // The raw id must be in neither log. The counts are added, so one occurrence in either makes
    // the sum non-zero.
    EXPECT_EQ(events.count(kSession) + logs.count(kSession), 0);

    share->showWhiteboardTool();
    ASSERT_TRUE(wb->toolVC);
    // Four tool actions of different kinds: undo without a message, a shape with its JSON
    // settings, collapse, which concerns the tool bar and must send nothing, and a real click on
    // the mouse button, which passes through the button's own signal.
    wb->toolButtonClicked(T::undo, QString());
    wb->toolButtonClicked(T::shape, QStringLiteral(R"({"color":"#0066FF","size":"m","shape":"rect","style":"fill"})"));
    wb->toolButtonClicked(T::collapse, QString());
    QTest::mouseClick(wb->toolVC->button(T::mouse), Qt::LeftButton);
    settle();
    // Keeps the engine alive for the checks below, since the annotation lets go of its pointer
    // after the shutdown report.
    const auto engineBefore = engine();
    // The share ends: the engine leaves with "", then the tool bar closes.
    share->didEndShare();
    settle();
    // The whole conversation in order. The pen comes from opening the tool bar, which selects the
    // default tool. Collapse has no entry. The second "tool_mouse" follows LeaveWhiteBoard,
    // because the tool bar closes after the engine was told to leave and falls back to the mouse
    // as it does so.
    const QStringList expected{QStringLiteral("JoinWhiteBoard ") + QString::fromStdString(join.dump()),
                               QStringLiteral("tool_pen ") + QString::fromLatin1(HomeAnnotation::kDefaultPen),
                               QStringLiteral("tool_undo"),
                               QStringLiteral(R"(tool_shape {"color":"#0066FF","size":"m","shape":"rect","style":"fill"})"),
                               QStringLiteral("tool_mouse"),
                               QStringLiteral("LeaveWhiteBoard"),
                               QStringLiteral("tool_mouse")};
    QStringList got;
    for (const auto& [type, message] : engineBefore->received())
        got << (message.isEmpty() ? type : type + u' ' + message);
    EXPECT_EQ(got, expected);
    // Status, overlay and tool bar window are gone at once; the engine itself is held until it
    // reports its shutdown, 100 ms later on the manual clock.
    EXPECT_FALSE(wb->whiteboardStatus);
    EXPECT_FALSE(wb->screenWBWinVC);
    EXPECT_FALSE(wb->wbToolWindow);
    // The shutdown report releases the engine.
    settle(rt::Millis(100));
    EXPECT_TRUE(engineBefore->isShutDown());
    EXPECT_FALSE(wb->flutterEngine);
    EXPECT_FALSE(wb->zuvanorHandler);
}

TEST_F(HomeAnnotationTest, OpeningIsRefusedUntilTheEngineReportsItsShutdown)
{
    testsupport::LogLines logs;
    open(true);
    // Switching on what is already on must not join a second time.
    wb->setupWhiteboardStatus(true, QStringLiteral("{}"), nullptr);
    EXPECT_EQ(engine()->receivedTypes().count(QStringLiteral("JoinWhiteBoard")), 1);
    const auto first = engine();
    wb->closeWhiteboard();
    // The second close in a row finds the whiteboard already closing, so one LeaveWhiteBoard is
    // sent, not two.
    wb->closeWhiteboard();
    settle();
    EXPECT_EQ(first->receivedTypes().count(QStringLiteral("LeaveWhiteBoard")), 1);

    // No time has passed since the close, so the old engine has not reported yet. The load is
    // refused with a log line and the old engine stays in place without a new join.
    open(true);
    EXPECT_FALSE(wb->whiteboardStatus);
    EXPECT_EQ(wb->flutterEngine, first);
    EXPECT_EQ(logs.count(QStringLiteral("flutterEngine尚未销毁")), 1);
    EXPECT_EQ(first->receivedTypes().count(QStringLiteral("JoinWhiteBoard")), 1);

    settle(rt::Millis(100));
    EXPECT_FALSE(wb->flutterEngine);
    open(true);
    EXPECT_TRUE(wb->whiteboardStatus);
    ASSERT_TRUE(engine());
    // The variable "first" still holds the old engine, so its address cannot be reused and a
    // different pointer really means a new engine.
    EXPECT_NE(engine(), first);
    EXPECT_TRUE(engine()->joined());
}

TEST_F(HomeAnnotationTest, AnEngineThatNeverReportsIsReleasedAfterTheTimeout)
{
    open(true);
    // Without a delay the engine does not report its shutdown at all, which leaves the
    // annotation's own timeout to release it. The checks sit one millisecond before that limit and
    // exactly on it.
    engine()->shutdownDelay.reset();
    wb->closeWhiteboard();
    settle(wb->engineShutdownTimeout - rt::Millis(1));
    EXPECT_TRUE(wb->flutterEngine);
    settle(rt::Millis(1));
    EXPECT_FALSE(wb->flutterEngine);
}

TEST_F(HomeAnnotationTest, EngineReportsReachTheToolBar)
{
    open(true);
    // Looks up the tool bar on each call, because hiding and showing it again in this test gives
    // another one.
    const auto undoEnabled = [this] { return wb->toolVC->button(T::undo)->isEnabled(); };
    // Before the tool bar: one try a second later.
    engine()->report(QStringLiteral("undoEnableCompleteCallback"), true);
    // The report comes at 0 ms without a tool bar. The bar appears at 500 ms with undo disabled,
    // stays so at 999 ms, and the retry at 1000 ms enables it. Showing the bar does not by itself
    // pull in the waiting report.
    settle(rt::Millis(500));
    share->showWhiteboardTool();
    ASSERT_FALSE(undoEnabled());
    settle(rt::Millis(499));
    EXPECT_FALSE(undoEnabled());
    settle(rt::Millis(1));
    EXPECT_TRUE(undoEnabled());
    // With the tool bar: at once.
    engine()->report(QStringLiteral("undoEnableCompleteCallback"), false);
    settle();
    EXPECT_FALSE(undoEnabled());
    // No tool bar by the retry: the report is lost.
    wb->hideWhiteboardTool();
    engine()->report(QStringLiteral("redoEnableCompleteCallback"), true);
    // The single retry runs while the bar is still hidden and finds nothing to update, so a bar
    // shown afterwards starts with redo disabled.
    settle(rt::Millis(1000));
    share->showWhiteboardTool();
    EXPECT_FALSE(wb->toolVC->button(T::redo)->isEnabled());

    // A dark canvas: the shown tool bar goes light, the next one is dark.
    engine()->report(QStringLiteral("bgColorChangeCallback"), true);
    settle();
    EXPECT_TRUE(wb->isDark);
    EXPECT_FALSE(wb->toolVC->isDark());
    wb->hideWhiteboardTool();
    share->showWhiteboardTool();
    EXPECT_TRUE(wb->toolVC->isDark());
}

TEST_F(HomeAnnotationTest, ToolBarSitsCentredAboveTheVisibleFrameBottomAndAboveTheOverlay)
{
    open(false);
    share->showWhiteboardTool();
    const QPointer<ToolController> tools = wb->toolVC;
    share->showWhiteboardTool();
    // Showing the tool bar twice keeps the first one, so its state and position survive a repeated
    // request.
    EXPECT_EQ(wb->toolVC, tools);
    DraggableWindow* win = wb->wbToolWindow;
    ASSERT_TRUE(win);
    EXPECT_TRUE(win->isVisible());
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(win->geometry().x(), visible.x() + (visible.width() - win->width()) / 2);
    // QRect::bottom() is y + height - 1, so one is added on both sides to compare the real edges.
    EXPECT_EQ(win->geometry().bottom() + 1, visible.bottom() + 1 - HomeAnnotation::kToolBarBottom);
    // The tool bar is one level above the overlay, 26 over 25; otherwise the overlay would cover
    // it and take its clicks while a drawing tool is chosen.
    EXPECT_EQ(FloatingWindows::level(win), 26);
    EXPECT_EQ(FloatingWindows::level(wb->screenWBWinVC), 25);
    EXPECT_EQ(wb->screenWBWinVC->geometry(), QRect(100, 50, 800, 600));
    // Equal minimum and maximum sizes pin the overlay to the shared window's 800x600.
    EXPECT_EQ(wb->screenWBWinVC->minimumSize(), QSize(800, 600));
    EXPECT_EQ(wb->screenWBWinVC->maximumSize(), QSize(800, 600));
    EXPECT_EQ(wb->flutterViewController->window(), wb->screenWBWinVC.data());

    // Fitted 3 inside the border.
    BorderWindow border;
    // The ring is 3 wider than the window on each side: 97 + 3 = 100, 47 + 3 = 50, 806 - 6 = 800
    // and 606 - 6 = 600, which is the canvas size the home window must be given.
    border.setGeometry(97, 47, 806, 606);
    share->borderWinVC = &border;
    wb->fitWhiteboardToBorder();
    // The border lives on this test's stack, so the controller must not keep a pointer to it
    // beyond this point.
    share->borderWinVC = nullptr;
    EXPECT_EQ(home.frames, QStringList{QStringLiteral("100,50,800,600")});
}

// Pointer and focus of the overlay after each tool, for a window share and
// for a screen share (select and laser act only on a window share).
TEST_F(HomeAnnotationTest, OverlayInputFollowsTheTool)
{
    // One tool with the expected state for both kinds of share: whether the overlay lets the
    // pointer through, and whether it may take the keyboard focus. On a screen, select and laser
    // leave the pen's state as it was.
    struct Row {
        T tool;
        bool ignoresOnWindow, focusOnWindow;
        bool ignoresOnScreen, focusOnScreen;
    };
    // From the pen (takes the pointer, no focus).
    const Row rows[] = {
        {T::mouse, true, false, true, false},      {T::select, false, true, false, false},
        {T::laser, false, true, false, false},     {T::pen, false, false, false, false},
        {T::highlightpen, false, false, false, false}, {T::text, false, true, false, true},
        {T::shape, false, false, false, false},    {T::eraser, false, false, false, false},
        {T::undo, false, false, false, false},     {T::close, true, false, true, false},
    };
    for (const bool isScreen : {false, true}) {
        open(isScreen);
        for (const Row& row : rows) {
            SCOPED_TRACE(QStringLiteral("%1 tool %2").arg(isScreen).arg(int(row.tool)).toStdString());
            share->showWhiteboardTool();
            // Each row starts again from the pen, so its result does not depend on the row before.
            wb->toolButtonClicked(T::pen, QString());
            ASSERT_FALSE(wb->overlayIgnoresMouse());
            wb->toolButtonClicked(row.tool, QString());
            const bool ignores = isScreen ? row.ignoresOnScreen : row.ignoresOnWindow;
            const bool focus = isScreen ? row.focusOnScreen : row.focusOnWindow;
            EXPECT_EQ(wb->overlayIgnoresMouse(), ignores);
            EXPECT_EQ(wb->overlayMayTakeFocus(), focus);
            // The shown window carries the same state.
            QWindow* handle = wb->screenWBWinVC->windowHandle();
            ASSERT_TRUE(handle);
            EXPECT_EQ(bool(handle->flags() & Qt::WindowTransparentForInput), ignores);
            EXPECT_EQ(bool(handle->flags() & Qt::WindowDoesNotAcceptFocus), !focus);
        }
        wb->closeWhiteboard();
        // Gives the engine its 100 ms to report the shutdown. Without it the load for the second
        // kind of share would be refused.
        settle(rt::Millis(100));
    }
}

TEST_F(HomeAnnotationTest, LaserSwitchesWhenThePointerLeavesAndEntersTheToolBar)
{
    open(false);
    share->showWhiteboardTool();
    settle();
    // The messages sent so far, the join and the default pen among them; the checks below look for
    // growth beyond this number.
    const int before = int(engine()->received().size());
    // Choosing the laser sends nothing yet.
    QTest::mouseClick(wb->toolVC->button(T::laser), Qt::LeftButton);
    ASSERT_TRUE(wb->isLaserToolSelected());
    settle();
    EXPECT_EQ(int(engine()->received().size()), before);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(wb->toolVC, &leave);
    // Leaving the tool bar switches the laser on after 200 ms: nothing at 199 ms, the message at
    // 200 ms. The delay keeps a pointer that brushes the edge from causing messages at once.
    settle(rt::Millis(199));
    EXPECT_EQ(int(engine()->received().size()), before);
    settle(rt::Millis(1));
    EXPECT_EQ(received().back(), QStringLiteral(R"(tool_laserpen {"enable":true})"));
    EXPECT_TRUE(wb->overlayMayTakeFocus());

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(wb->toolVC, &enter);
    // On entering, the overlay gives up the focus immediately, while the engine's message waits
    // the same 200 ms as on leaving.
    EXPECT_FALSE(wb->overlayMayTakeFocus());
    settle(rt::Millis(199));
    EXPECT_EQ(received().back(), QStringLiteral(R"(tool_laserpen {"enable":true})"));
    settle(rt::Millis(1));
    EXPECT_EQ(received().back(), QStringLiteral(R"(tool_laserpen {"enable":false})"));
}

TEST_F(HomeAnnotationTest, ASecondLoadLeavesOneOverlayHoldingTheEngine)
{
    open(false);
    const QPointer<OverlayKeyWindow> first = wb->screenWBWinVC;
    share->showWhiteboardTool();
    open(false);
    EXPECT_NE(wb->screenWBWinVC, first);
    EXPECT_EQ(overlaysAlive(), 1);
    // The guarded pointer has become null, so the first overlay was deleted and not merely hidden.
    // The engine's view has moved to the new overlay, and the engine did not join again.
    EXPECT_FALSE(first);
    ASSERT_TRUE(wb->flutterViewController);
    EXPECT_EQ(wb->flutterViewController->window(), wb->screenWBWinVC.data());
    EXPECT_EQ(engine()->receivedTypes().count(QStringLiteral("JoinWhiteBoard")), 1);
}

// A stroke drawn on the engine's view, from `from` to `to` (view coordinates).
void drawStroke(QWidget* view, QPoint from, QPoint to)
{
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    // Goes through the midpoint, so the stroke has a point there as well as at its ends.
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

TEST_F(HomeAnnotationTest, WithoutACompositorTheOverlayShowsOnlyItsStrokes)
{
    // Set before the load, so the overlay is created for a desktop without transparency and has to
    // cut its window down to what is drawn.
    Compositing::setOverride(false);
    open(false);
    share->showWhiteboardTool();
    wb->orderFront();
    settle();
    OverlayKeyWindow* overlay = wb->screenWBWinVC;
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(wb->wbToolWindow->isVisible());
    // The pen takes the pointer through the overlay's guard, the mouse lets it go.
    OverlayGuard* guard = OverlayGuard::of(overlay);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(guard->drawing());
    // The stroke runs from (300,300) to (500,300). The middle is therefore outside the shown
    // region before drawing and inside after it, while (400,400), 100 below the line, stays
    // outside.
    const QPoint mid(400, 300);
    overlay->updateShape();
    EXPECT_FALSE(guard->shown().contains(mid));
    drawStroke(wb->flutterViewController, mid - QPoint(100, 0), mid + QPoint(100, 0));
    settle();
    // The region is recomputed by hand, so the check does not wait for a refresh of the overlay.
    overlay->updateShape();
    EXPECT_TRUE(guard->shown().contains(mid));
    EXPECT_FALSE(guard->shown().contains(mid + QPoint(0, 100)));
    wb->toolButtonClicked(T::mouse, QString());
    EXPECT_FALSE(guard->drawing());
}

// Undo, redo and clear act on the strokes; the strokes go with the shared
// source; the engine's label goes with the tool bar.
TEST_F(HomeAnnotationTest, CommandsAndASourceChangeActOnTheStrokes)
{
    open(false);
    share->showWhiteboardTool();
    settle();
    WhiteboardView* view = wb->flutterViewController;
    ASSERT_TRUE(view);
    drawStroke(view, QPoint(100, 100), QPoint(300, 100));
    drawStroke(view, QPoint(100, 200), QPoint(300, 200));
    settle();
    ASSERT_EQ(view->strokes().size(), 2u);
    const auto enabled = [this](T type) { return wb->toolVC->button(type)->isEnabled(); };
    // One action and the state after it. The steps build on each other, starting from two strokes:
    // undo leaves 1, redo brings back 2, clear leaves 0, a new stroke makes 1, and another shared
    // source leaves 0 again. Clear also empties the history, so undo is disabled after it.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::size_t strokes;
        bool undo, redo, clear;
    };
    const Step steps[] = {
        {"undo", [&] { QTest::mouseClick(wb->toolVC->button(T::undo), Qt::LeftButton); }, 1, true, true, true},
        {"redo", [&] { QTest::mouseClick(wb->toolVC->button(T::redo), Qt::LeftButton); }, 2, true, false, true},
        {"clear", [&] { QTest::mouseClick(wb->toolVC->button(T::clear), Qt::LeftButton); }, 0, false, false, false},
        {"draw", [&] { drawStroke(view, QPoint(100, 300), QPoint(300, 300)); }, 1, true, false, true},
        {"another source", [&] { hooks->sendWhiteboardMessage(QStringLiteral("ChangeScreenSource"), QString()); }, 0,
         false, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // The engine reports the state of the buttons through queued deliveries, so they are
        // drained before the tool bar is read.
        settle();
        EXPECT_EQ(view->strokes().size(), step.strokes);
        EXPECT_EQ(enabled(T::undo), step.undo);
        EXPECT_EQ(enabled(T::redo), step.redo);
        EXPECT_EQ(enabled(T::clear), step.clear);
    }
    EXPECT_FALSE(engine()->statusLine().isEmpty());
    wb->hideWhiteboardTool();
    settle();
    EXPECT_TRUE(engine()->statusLine().isEmpty());
}

TEST(WhiteboardJoinLogText, HidesOnlyTheSessionId)
{
    // The id's value is replaced by its length: "abcd" becomes ***(4). Text without the key, or
    // that is not JSON, comes back unchanged. The expected text contains a bracket followed by a
    // quote, which would end a plain raw string, hence the x in the delimiter.
    EXPECT_EQ(WhiteboardJoinParams::redactedLogText(QStringLiteral(R"({"number":"8001","sessionId":"abcd"})")),
              QStringLiteral(R"x({"number":"8001","sessionId":"***(4)"})x"));
    EXPECT_EQ(WhiteboardJoinParams::redactedLogText(QStringLiteral(R"({"number":"8001"})")),
              QStringLiteral(R"({"number":"8001"})"));
    EXPECT_EQ(WhiteboardJoinParams::redactedLogText(QStringLiteral("not json")), QStringLiteral("not json"));
}
