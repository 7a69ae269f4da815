// The shared-window watch: the pure placement planner, and the page on the
// desktop road with a fake desktop window service and a manual clock.

#include "meeting_controller/ConferenceController.h"
#include "sharing/DesktopObservation.h"
#include "sharing/FloatingWindows.h"
#include "meeting_controller/ObservedWindowPlanner.h"

#include "FakeMeetingMedia.h"
#include "FakeShareServices.h"
#include "support/FakeRtcClient.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"

#include "core/Settings.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace testsupport;
using Kind = ObservedWindowPlan::Kind;
using std::chrono::milliseconds;

// --- Planner ---

namespace {

// Runs the planner as a sequence of ticks. `memory` carries what the planner remembers from one
// tick to the next, and `context` holds the clock and the shared window, so a test changes
// `context` or `front` between ticks and reads the returned plan.
struct PlannerFixture : ::testing::Test {
    ObservedWindowMemory memory;
    ObservedWindowContext context;
    bool front = true;
    // Counts the front-window queries, so a test can show that a verdict was reached without
    // asking.
    int frontAsks = 0;

    void SetUp() override
    {
        ShareWindowViewModel vm;
        vm.winID = 7;
        vm.pid = 70;
        vm.winName = QStringLiteral("Editor");
        context.shareWinVM = vm;
        // A single screen of 1440 x 900; the full-width and full-screen rectangles in the planner
        // tests are measured against it.
        context.screens = {QRectF(0, 0, 1440, 900)};
        context.now = rt::SteadyTime(milliseconds(100000));
        // Reads `front` when the planner calls it, so flipping the member takes effect on the next
        // tick without rebuilding the context.
        context.isFrontmost = [this](std::int64_t) {
            ++frontAsks;
            return front;
        };
    }
    // Plans at the current time and then moves the clock on 200 ms, so the n-th call sees the
    // start plus (n - 1) x 200 ms. The active window is fixed at 7, the shared one; a test that
    // needs another window calls the planner directly.
    ObservedWindowPlan tick(const QRectF& rect, bool visible = true, bool fullscreen = false,
                            std::optional<SharedWindowDescriptor> replacement = std::nullopt)
    {
        auto plan = planObservedWindow({visible, fullscreen, replacement, 7, rect}, context, memory);
        context.now += milliseconds(200);
        return plan;
    }
};

} // namespace

TEST_F(PlannerFixture, FrontWindowRaisedCoveredOneTaken)
{
    // The deadline is 1200 ms after the first tick. The six ticks of the loop run at 0 to 1000 ms
    // and fall inside it.
    memory.observedWindowFrontmostGraceDeadline = context.now + milliseconds(1200);
    front = false;
    // Within the start grace the overlays stay up although another window is in front.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tick(QRectF(100, 50, 800, 600)).kind, Kind::raised) << i;
    // This tick runs at exactly 1200 ms, so the grace no longer holds at the deadline itself.
    EXPECT_EQ(tick(QRectF(100, 50, 800, 600)).kind, Kind::behind);
    // In front: raised, and the grace runs 0.2 s past the last front tick.
    front = true;
    const auto raised = tick(QRectF(100, 50, 800, 600));
    EXPECT_EQ(raised.kind, Kind::raised);
    EXPECT_EQ(raised.overlayRect, QRectF(100, 50, 800, 600));
    EXPECT_FALSE(raised.borderBelow);
    front = false;
    // The front tick ran at 1400 ms and left the clock at 1600 ms; stepping back gives 1599 ms.
    // The tick after that runs at 1799 ms and is behind, which also shows that a covered tick does
    // not extend the grace.
    context.now -= milliseconds(1); // 199 ms after the front tick
    EXPECT_EQ(tick(QRectF(100, 50, 800, 600)).kind, Kind::raised);
    EXPECT_EQ(tick(QRectF(100, 50, 800, 600)).kind, Kind::behind);
    // Not visible: taken away without asking who is in front.
    frontAsks = 0;
    EXPECT_EQ(tick(QRectF(100, 50, 800, 600), false).kind, Kind::away);
    EXPECT_EQ(frontAsks, 0);
}

TEST_F(PlannerFixture, ControlWindowStandsInForLastContent)
{
    // The name is set before the first tick, so the content rectangle is remembered for the same
    // application that the toolbar strip belongs to.
    context.shareWinVM->winName = QStringLiteral("Microsoft PowerPoint");
    EXPECT_EQ(tick(QRectF(200, 100, 900, 600)).kind, Kind::raised);
    EXPECT_EQ(memory.lastStableObservedContentRect, QRectF(200, 100, 900, 600));
    // The toolbar strip of the presentation app, even reported off screen, keeps the overlay on the content.
    const auto plan = planObservedWindow({false, false, std::nullopt, 99, QRectF(0, 40, 700, 150)}, context, memory);
    EXPECT_EQ(plan.kind, Kind::raised);
    EXPECT_EQ(plan.rect, QRectF(200, 100, 900, 600));
    // The strip was reported as window 99, but the plan names the content window, so callers go on
    // treating 7 as the active one.
    EXPECT_EQ(plan.activeWindowID, 7);
    // The strip's own rectangle must not replace the remembered one, or the next strip tick would
    // shrink the overlay to 700 x 150.
    EXPECT_EQ(memory.lastStableObservedContentRect, QRectF(200, 100, 900, 600));
}

TEST_F(PlannerFixture, BottomAnchoredFullWidthCoversMainScreenWithoutBorder)
{
    // The bottom edge is 200 + 700 = 900, the bottom of the screen, and the width is the full
    // 1440. The limit of 828 is 92 % of the height of 900, so the verdict stays `raised` while the
    // overlay still takes the whole screen.
    const auto plan = tick(QRectF(0, 200, 1440, 700)); // not nearly full: 700 < 828
    EXPECT_EQ(plan.kind, Kind::raised);
    EXPECT_TRUE(plan.borderBelow);
    EXPECT_EQ(plan.overlayRect, QRectF(0, 0, 1440, 900));
}

TEST_F(PlannerFixture, BorderReturnsOneSecondAfterLastVerdictChange)
{
    EXPECT_EQ(tick(QRectF(100, 50, 800, 600)).kind, Kind::raised);
    // The full-screen verdict falls at 200 ms and the return to a window at 400 ms. The second is
    // counted from the return: the loop covers 400 to 1200 ms, and the border is back at 1400 ms.
    // Counted from 200 ms, the last tick of the loop would already be raised.
    EXPECT_EQ(tick(QRectF(0, 0, 1440, 900), true, true).kind, Kind::fullscreen);
    // Back to a window: still hidden for 1.0 s after the change.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tick(QRectF(100, 50, 800, 600)).kind, Kind::fullscreen) << i;
    EXPECT_EQ(tick(QRectF(100, 50, 800, 600)).kind, Kind::raised);
}

TEST_F(PlannerFixture, PresentationMarkKeepsBorderClosedUntilOrdinaryAndActive)
{
    context.shareWinVM->isPlaySwitchMode = true;
    auto plan = tick(QRectF(0, 0, 1440, 900));
    // The tick passes `fullscreen` as false, so it is the mark on the shared window that leads to
    // the presentation verdict here.
    EXPECT_EQ(plan.kind, Kind::presentation);
    EXPECT_FALSE(plan.clearPlaySwitchMode);
    // An ordinary frame while the shared window is active: the mark goes on this tick.
    plan = tick(QRectF(100, 50, 800, 600));
    // The plan reports through this flag that the mark is to go, and the same tick is already
    // judged without it.
    EXPECT_TRUE(plan.clearPlaySwitchMode);
    EXPECT_NE(plan.kind, Kind::presentation);
    // The key starts with two window identifiers; the shared and the active window are both 7
    // here, so this check does not tell their order.
    EXPECT_TRUE(plan.logs.front().key.startsWith(QStringLiteral("exitPlaySwitch|7|7|")));
}

// The two ticks differ only in the selected tool and the time, with the shared window visible and
// in front both times, so the activation follows from the tool.
TEST_F(PlannerFixture, DrawingToolActivatesPointerToolDoesNot)
{
    context.drawingToolSelected = false;
    EXPECT_FALSE(tick(QRectF(100, 50, 800, 600)).activateApp);
    context.drawingToolSelected = true;
    EXPECT_TRUE(tick(QRectF(100, 50, 800, 600)).activateApp);
}

TEST(DesktopObservationTest, DescriptorsAndMalformedValues)
{
    using DesktopObservation::sharedWindowDescriptor;
    // `winFrame` and `rect` hold different values on purpose: the result shows which one is taken
    // when both are present.
    const QVariantMap good{{"winID", 12}, {"pid", 34}, {"winFrame", "{{10, 20}, {300, 400}}"},
                           {"rect", QRectF(1, 2, 3, 4)}, {"title", "Slides"}};
    const auto d = sharedWindowDescriptor(good);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowID(), 12);
    // The text frame wins over `rect`, which is used only once `winFrame` is gone.
    EXPECT_EQ(d->frame(), QRectF(10, 20, 300, 400));
    EXPECT_EQ(d->title(), QStringLiteral("Slides"));
    auto rectOnly = good;
    rectOnly.remove("winFrame");
    EXPECT_EQ(sharedWindowDescriptor(rectOnly)->frame(), QRectF(1, 2, 3, 4));
    rectOnly.remove("rect");
    rectOnly.remove("title");
    // Frame and title are optional: without them the descriptor still exists, with an empty
    // rectangle and an empty title.
    EXPECT_EQ(sharedWindowDescriptor(rectOnly)->frame(), QRectF());
    EXPECT_EQ(sharedWindowDescriptor(rectOnly)->title(), QString());

    auto noPid = good;
    noPid.remove("pid");
    auto tooLarge = good;
    // The sum is made in 64 bits, giving 2147483648 without overflow. The value has to be refused,
    // not cut down to a negative 32-bit identifier.
    tooLarge["winID"] = qint64(std::numeric_limits<std::int32_t>::max()) + 1;
    auto textID = good;
    // QVariant could convert this text to the number 12, so the refusal shows that the stored type
    // counts and not whether a conversion would work.
    textID["winID"] = "12";
    for (const QVariant& bad : {QVariant(noPid), QVariant(tooLarge), QVariant(textID), QVariant(QStringLiteral("x")),
                                QVariant()})
        EXPECT_FALSE(sharedWindowDescriptor(bad)) << bad.toString().toStdString();
}

// --- The page on the desktop road ---

namespace {

// Drives a page through its timer with fake services. A test sets what the desktop service
// reports, advances the manual clock by 200 ms for each tick it wants, and then looks at the
// overlay windows, the capture commands in `media` and the recorded end reasons.
class WatchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::setOwnNumber(QStringLiteral("100"));
        rtc.roomModuleValue = makeShareRoom();
        page = std::make_unique<SharePage>(rtc, media);
        // The services are put in place before `viewDidLoad`, so the page never runs on its
        // default ones.
        page->shareServices.desktop = &desktop;
        page->shareServices.windowServer = &windows;
        page->shareServices.recorderRoad = [] { return false; };
        page->shareServices.makeShareMenu = [] { return std::make_unique<FakeShareMenu>(); };
        page->viewDidLoad();
        endShare = rt::NotificationCenter::defaultCenter().observe(
            QStringLiteral("k_End_Share"), nullptr, [this](const rt::Notification& n) {
                // Reasons are appended, not overwritten, so comparing the whole list also shows
                // that a share ended just once.
                ends << n.userInfo.value(QStringLiteral("shareEndReason")).toString();
            });
    }
    void TearDown() override
    {
        // The observer goes first, so nothing posted while the share is hidden reaches `ends`.
        endShare.dispose();
        page->hideShareWindow();
    }

    // Starts a share of the given window with the window list and the desktop state already
    // agreeing with it, so the first tick finds an ordinary window in front. The capture commands
    // of the start are dropped, which leaves `media.commands` with what the watch itself causes.
    ShareWindowViewModelPtr shareWindow(std::int32_t id, const QRectF& frame = QRectF(100, 50, 800, 600))
    {
        auto vm = std::make_shared<ShareWindowViewModel>();
        vm->winID = id;
        vm->pid = 70;
        vm->winName = QStringLiteral("Slides App");
        vm->winFrame = frame;
        windows.windows = {FakeWindowServer::window(id, 70, vm->winName, QStringLiteral("deck"), frame)};
        state(frame, true, QStringLiteral("source_normal"));
        page->showShareWindow(vm, false, false);
        page->screenShareConnectSuccess(vm);
        media.commands.clear();
        return vm;
    }
    // Replaces the whole map, so extra keys such as `activeWindowID` or `replacement` must be set
    // after this call and are gone after the next one.
    void state(const QRectF& rect, bool onScreen, const QString& mode)
    {
        desktop.state = {{"rect", rect}, {"isOnScreen", onScreen}, {"mode", mode}};
    }

    // Members are destroyed in reverse order: the clock and the fakes are declared before `page`
    // because the page uses them and must go first.
    ManualClock clock;
    FakeRtcClient rtc;
    FakeMeetingMedia media;
    FakeDesktopService desktop;
    FakeWindowServer windows;
    std::unique_ptr<SharePage> page;
    QStringList ends;
    rx::Disposable endShare;
    LogLines logs;
};

} // namespace

TEST_F(WatchFixture, StillWindowLogsOnceAndBorderFollowsMove)
{
    shareWindow(7);
    logs.clear();
    clock.advance(milliseconds(1000)); // five ticks
    EXPECT_EQ(desktop.stateReads, 5);
    // Five ticks with the same frame give one log line; a changed frame is what brings the next.
    EXPECT_EQ(logs.count(QStringLiteral("准备显示边框")), 1);
    ASSERT_TRUE(page->borderWinVC);
    // The border lies 3 pixels outside the window on each side: 100 - 3 = 97, 50 - 3 = 47, 800 + 6
    // = 806 and 600 + 6 = 606.
    EXPECT_EQ(page->borderWinVC->geometry(), QRect(97, 47, 806, 606));
    EXPECT_EQ(FloatingWindows::level(page->borderWinVC), 3);

    state(QRectF(300, 200, 800, 600), true, QStringLiteral("source_normal"));
    clock.advance(milliseconds(200));
    EXPECT_EQ(page->borderWinVC->geometry(), QRect(297, 197, 806, 606));
    ASSERT_TRUE(page->screenWBWinVC);
    // The 1.0 s fit after loading comes last and sends the size 100 ms later.
    clock.advance(milliseconds(200));
    EXPECT_EQ(page->screenWBWinVC->geometry(), QRect(300, 200, 800, 600));
    // Comparing the whole list shows that the size was sent once, although the overlay was also
    // moved.
    EXPECT_EQ(page->sentOfType(QStringLiteral("WindowResized")), QStringList{R"({"width":800,"height":600})"});
    EXPECT_EQ(logs.count(QStringLiteral("准备显示边框")), 2);
}

TEST_F(WatchFixture, CoveredWindowLosesOverlaysAfterStartGrace)
{
    shareWindow(7);
    // The list runs from front to back, so inserting at the beginning puts a window of another
    // process (90, not 70) over the shared one.
    windows.windows.insert(windows.windows.begin(),
                           FakeWindowServer::window(9, 90, QStringLiteral("Viewer"), QStringLiteral("photo"),
                                                    QRectF(0, 0, 1000, 800)));
    // The ticks up to 1000 ms are still inside the start grace, so the overlay stays although the
    // window is covered from the first tick on.
    clock.advance(milliseconds(1000));
    ASSERT_TRUE(page->screenWBWinVC);
    EXPECT_TRUE(page->screenWBWinVC->isVisible());
    clock.advance(milliseconds(200)); // 1.2 s after the start
    EXPECT_FALSE(page->screenWBWinVC->isVisible());
    EXPECT_FALSE(page->borderWinVC->isVisible());
    // The border window is kept, hidden and lowered from level 3, so the test can still read it
    // through the same pointer.
    EXPECT_EQ(FloatingWindows::level(page->borderWinVC), -1);
    // Back in front: raised again.
    windows.windows.erase(windows.windows.begin());
    clock.advance(milliseconds(200));
    EXPECT_TRUE(page->screenWBWinVC->isVisible());
    // The overlay's level of 25 puts it above the border, which is raised to 3.
    EXPECT_EQ(FloatingWindows::level(page->screenWBWinVC), 25);
}

TEST_F(WatchFixture, RepickFitsOverlayInsideBorderAfterWatchRestoresIt)
{
    shareWindow(7);
    clock.advance(milliseconds(400));
    // A copy with the same identifier stands for picking the same window again: a new object, but
    // no reason to switch the capture, hence no command below.
    auto again = std::make_shared<ShareWindowViewModel>(*page->shareWinVM);
    page->showShareWindow(again, false, false);
    EXPECT_TRUE(media.commands.isEmpty());
    EXPECT_FALSE(page->borderWinVC); // closed by the re-pick, back with the next tick
    clock.advance(milliseconds(500));
    ASSERT_TRUE(page->borderWinVC);
    // The overlay takes the frame of the window itself, not the 806 x 606 of the border around it.
    EXPECT_EQ(page->screenWBWinVC->geometry(), QRect(100, 50, 800, 600));
}

TEST_F(WatchFixture, ClosedWindowEndsShareOnceUnlessFamilyRemains)
{
    // Windows of the application are looked up by process, 70 here; the answer decides whether a
    // missing window ends the share.
    shareWindow(7);
    // Another window of the application remains: the share goes on.
    desktop.families[70] = true;
    state(QRectF(), false, QStringLiteral("missing"));
    clock.advance(milliseconds(400));
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_TRUE(page->windowSizeTimer.isActive());

    desktop.families[70] = false;
    // Leftovers of a slide show are planted here to show that the end of the share clears them.
    page->desktopObservedPresentationRestoreVM = std::make_shared<ShareWindowViewModel>();
    page->desktopObservedPresentationVisitedWindowIDs = {3};
    // This is time enough for five ticks, yet one reason is recorded: the first tick ends the
    // share and stops the timer.
    clock.advance(milliseconds(1000));
    EXPECT_EQ(ends, QStringList{QStringLiteral("windowClosed")});
    EXPECT_FALSE(page->windowSizeTimer.isActive());
    EXPECT_FALSE(page->desktopObservedPresentationRestoreVM);
    EXPECT_TRUE(page->desktopObservedPresentationVisitedWindowIDs.empty());
}

TEST_F(WatchFixture, MalformedStatesSkipTheTick)
{
    shareWindow(7);
    logs.clear();
    // The mode `missing` is the one that ends a share when no other window remains. If a bad state
    // were read with default values, the share could end here instead of the tick being skipped.
    const QVariantMap bad[] = {
        {{"isOnScreen", true}, {"mode", "missing"}},                                        // no rect
        {{"rect", QRectF(1, 2, 3, 4)}, {"isOnScreen", 1}, {"mode", "missing"}},               // not a boolean
        {{"rect", "{{1, 2}, {3, 4}}"}, {"isOnScreen", false}, {"mode", "missing"}},           // a text rect
    };
    for (const auto& s : bad) {
        desktop.state = s;
        clock.advance(milliseconds(200));
    }
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_EQ(logs.count(QStringLiteral("applyObservedWindow")), 0);
    // The border dates from the start of the share; a skipped tick leaves it as it was.
    EXPECT_TRUE(page->borderWinVC);

    // A replacement without pid, or with an identifier past 32 bits, is no replacement.
    state(QRectF(100, 50, 800, 600), true, QStringLiteral("replacement_fullscreen"));
    desktop.state["activeWindowID"] = 8;
    desktop.state["replacement"] = QVariantMap{{"winID", 8}};
    clock.advance(milliseconds(200));
    // This is 2147483648, one past the 32-bit range. The replacement now has a pid, so the
    // identifier is the only thing wrong with it.
    desktop.state["activeWindowID"] = qint64(std::numeric_limits<std::int32_t>::max()) + 1;
    desktop.state["replacement"] =
        QVariantMap{{"winID", qint64(std::numeric_limits<std::int32_t>::max()) + 1}, {"pid", 70}};
    clock.advance(milliseconds(200));
    EXPECT_TRUE(media.commands.isEmpty());
}

TEST_F(WatchFixture, SlideShowSwitchesCaptureAndRestoresWithinTwentySeconds)
{
    shareWindow(7);
    // The slide show: a full-screen window of the app becomes active.
    state(QRectF(0, 0, 1440, 900), true, QStringLiteral("replacement_fullscreen"));
    desktop.state["activeWindowID"] = 8;
    desktop.state["isSpecialApp"] = true;
    desktop.state["replacement"] = QVariantMap{{"winID", 8}, {"pid", 70}, {"rect", QRectF(0, 0, 1440, 900)}};
    clock.advance(milliseconds(200));
    // One tick is enough to move the capture. The page takes window 8 as the shared one, keeps 7
    // for the way back and marks 8 as visited.
    EXPECT_EQ(media.commands, QStringList{QStringLiteral("switchShare 8 70 screen=0 fluency=0 resume=0")});
    ASSERT_TRUE(page->shareWinVM);
    EXPECT_EQ(page->shareWinVM->winID, 8);
    EXPECT_TRUE(page->shareWinVM->isPlaySwitchMode);
    ASSERT_TRUE(page->desktopObservedPresentationRestoreVM);
    EXPECT_EQ(page->desktopObservedPresentationRestoreVM->winID, 7);
    EXPECT_EQ(page->desktopObservedPresentationVisitedWindowIDs, std::set<std::int32_t>{8});
    // The switch result restarts the watch.
    media.commands.clear();
    // Called by hand, since the fake media only records the command and the test has to play the
    // answer to it.
    page->observerWindowsChanged();

    // The presenter view, then the slides: each followed once; a visited one never again.
    desktop.state = {{"rect", QRectF(0, 0, 1440, 900)}, {"isOnScreen", true}, {"mode", "replacement_fullscreen"},
                     {"isSpecialApp", true}, {"replacementIsOnScreen", true}, {"replacementIsFullscreen", true},
                     {"activeWindowID", 8}, {"replacement", QVariantMap{{"winID", 9}, {"pid", 70}}}};
    clock.advance(milliseconds(200));
    EXPECT_EQ(media.commands, QStringList{QStringLiteral("switchShare 9 70 screen=0 fluency=0 resume=0")});
    EXPECT_EQ(page->desktopObservedPresentationVisitedWindowIDs, (std::set<std::int32_t>{8, 9}));
    media.commands.clear();
    page->observerWindowsChanged();
    desktop.state["activeWindowID"] = 9;
    desktop.state["replacement"] = QVariantMap{{"winID", 8}, {"pid", 70}};
    // Two ticks offer window 8 again. It is in the visited set, so the capture stays on 9 and
    // cannot swing back and forth between the two.
    clock.advance(milliseconds(400));
    EXPECT_TRUE(media.commands.isEmpty());

    // The show ends within 20 s with the earlier window back: the capture returns to it.
    desktop.state = {{"rect", QRectF()}, {"isOnScreen", false}, {"mode", "source_hidden"}};
    desktop.frames[7] = {{"rect", QRectF(100, 50, 800, 600)}, {"isOnScreen", true}};
    // With a window of the application remaining, the hidden source leads to the restore and not
    // to the end of the share.
    desktop.families[70] = true;
    // About one second has passed since the first switch: 200 + 400 + 200 ms of ticks. That is
    // well inside the 20 s.
    clock.advance(milliseconds(200));
    EXPECT_EQ(media.commands, QStringList{QStringLiteral("switchShare 7 70 screen=0 fluency=0 resume=0")});
    EXPECT_FALSE(page->shareWinVM->isPlaySwitchMode);
    EXPECT_FALSE(page->desktopObservedPresentationRestoreVM);
}

TEST_F(WatchFixture, NoRestoreAfterTwentySecondsAndSubstituteMustMatchVerdict)
{
    shareWindow(7);
    state(QRectF(0, 0, 1440, 900), true, QStringLiteral("replacement_fullscreen"));
    desktop.state["activeWindowID"] = 8;
    desktop.state["replacement"] = QVariantMap{{"winID", 8}, {"pid", 70}, {"rect", QRectF(0, 0, 1440, 900)}};
    clock.advance(milliseconds(200));
    // All that follows needs the switch to 8 to have happened, since it is what sets the window to
    // return to and starts the 20 s.
    ASSERT_EQ(page->shareWinVM->winID, 8);
    page->observerWindowsChanged();
    media.commands.clear();

    // The earlier window is gone; the only other window is full screen while the earlier one was not.
    desktop.families[70] = true;
    desktop.state = {{"rect", QRectF()}, {"isOnScreen", false}, {"mode", "source_hidden"}};
    // The candidate fills the screen while window 7 was 800 x 600, so it is refused for as long as
    // it looks like this.
    desktop.replacement = {{"winID", 11}, {"pid", 70}, {"rect", QRectF(0, 0, 1440, 900)}, {"isOnScreen", true}};
    logs.clear();
    clock.advance(milliseconds(1000));
    EXPECT_TRUE(media.commands.isEmpty());
    EXPECT_EQ(logs.count(QStringLiteral("低版本演示恢复等待中")), 1);
    // The substitute is sought for window 7, the one shared before the show, and not for window 8,
    // which has just gone.
    EXPECT_TRUE(desktop.replacementAsks.contains(QStringLiteral("7 70 1 0")));

    // After 20 s even a fitting window is not taken.
    clock.advance(milliseconds(19000));
    desktop.replacement = {{"winID", 11}, {"pid", 70}, {"rect", QRectF(50, 50, 700, 500)}};
    clock.advance(milliseconds(400));
    EXPECT_TRUE(media.commands.isEmpty());
}

TEST_F(WatchFixture, DirectlySharedFullScreenWindowGoneMovesToOrdinaryWindow)
{
    // The window is full screen from the start of the share, so there is no earlier window to go
    // back to and an ordinary one has to be found.
    shareWindow(7, QRectF(0, 0, 1440, 900));
    desktop.families[70] = true;
    desktop.state = {{"rect", QRectF()}, {"isOnScreen", false}, {"mode", "missing"}, {"sourceIsOnScreen", false}};
    // Only a full-screen candidate: wait, logged once.
    desktop.replacement = {{"winID", 12}, {"pid", 70}, {"rect", QRectF(0, 0, 1440, 900)}};
    logs.clear();
    // Three ticks meet the same unsuitable candidate and leave one log line.
    clock.advance(milliseconds(600));
    EXPECT_TRUE(media.commands.isEmpty());
    EXPECT_EQ(logs.count(QStringLiteral("恢复候选未稳定")), 1);
    desktop.replacement = {{"winID", 12}, {"pid", 70}, {"rect", QRectF(100, 80, 900, 600)}, {"title", ""}};
    clock.advance(milliseconds(200));
    EXPECT_EQ(media.commands, QStringList{QStringLiteral("switchShare 12 70 screen=0 fluency=0 resume=0")});
    // The new shared frame comes from the candidate's `rect`, not from the full-screen frame
    // shared before.
    EXPECT_EQ(page->shareWinVM->winFrame, QRectF(100, 80, 900, 600));
}

TEST_F(WatchFixture, RecorderRoadStartsTrackingAndUsesItsState)
{
    // Notes when tracking starts and stops; the other members do nothing, as the test captures no
    // picture.
    struct Recorder final : DesktopRecorder {
        QStringList calls;
        std::vector<ShareableDisplay> shareableDisplays() const override { return {}; }
        std::vector<ShareableWindow> shareableWindows() const override { return {}; }
        void setCaptureType(CaptureType) override {}
        void setSelectedDisplay(std::optional<ShareableDisplay>) override {}
        void setSelectedWindow(std::optional<ShareableWindow>) override {}
        void setIsFluency(bool) override {}
        void setDesktopCaptureController(std::shared_ptr<DesktopFrameReceiver>) override {}
        std::shared_ptr<SpeakerInjectionSink> speakerInjectionSink() const override { return {}; }
        void start(StartCompletion) override {}
        void stop(std::function<void()>) override {}
        void shutdown() override {}
        void startObservingSharedWindow(std::int32_t id, std::int32_t, const QString&, const QRectF&) override
        {
            calls << QStringLiteral("start %1").arg(id);
        }
        void stopObservingSharedWindow() override { calls << QStringLiteral("stop"); }
    } recorder;
    std::optional<SharedWindowState> published;
    page->shareServices.recorder = &recorder;
    // Replaces the answer from `SetUp` before the share starts, because the start is where
    // tracking is requested.
    page->shareServices.recorderRoad = [] { return true; };
    page->shareServices.sharedWindowState = [&] { return published; };
    shareWindow(7);
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("start 7")});
    // No state yet: the desktop road answers for the tick.
    clock.advance(milliseconds(200));
    EXPECT_EQ(desktop.stateReads, 1);
    published = SharedWindowState(7, 7, 70, QString(), QRectF(300, 200, 800, 600), true, false, false, false, false,
                                  std::nullopt);
    clock.advance(milliseconds(200));
    // The count stays at 1: once the recorder has published a state, the desktop service is not
    // read for the tick.
    EXPECT_EQ(desktop.stateReads, 1);
    EXPECT_EQ(page->borderWinVC->geometry(), QRect(297, 197, 806, 606));
    // Minimised: both away.
    published = SharedWindowState(7, 7, 70, QString(), QRectF(300, 200, 800, 600), true, true, false, false, false,
                                  std::nullopt);
    clock.advance(milliseconds(200));
    EXPECT_FALSE(page->borderWinVC->isVisible());
    page->releaseWinTimer();
    EXPECT_EQ(recorder.calls.last(), QStringLiteral("stop"));
    // `recorder` and `published` are locals that die before `TearDown` hides the share, so the
    // page must let go of both here or it could reach them after their end.
    page->shareServices.recorder = nullptr;
    page->shareServices.sharedWindowState = {};
}
