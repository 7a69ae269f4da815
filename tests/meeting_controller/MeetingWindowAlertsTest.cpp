// Share results, host control, removal, room closure and leaving, and the
// host request alert.

#include "WindowTestSupport.h"

#include "meeting_controller/MeetingSharePort.h"
#include "meeting_controller/WhiteboardSourceChangeDecider.h"

#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include "kit/AlertWC.h"
#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "meeting_panels/ApplyController.h"
#include "meeting_window/ConferenceWindowController.h"
#include "meeting_window/ScreenInfo.h"
#include "runtime/NotificationCenter.h"
#include "sharing/DesktopWindowOps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>

#include <thread>

using testsupport::FakeAlertPresenter;
using testsupport::ManualClock;
using wtest::RecordingWindowPage;

namespace {

QString atr(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

// Gives the form the call lists are compared in, such as 100,100 800x600.
QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Stands in for the sharing side. Calls that change something go into one list in order, so tests
// can compare the sequence, while source, border and the screen frames are the answers a test sets
// up beforehand.
class FakeSharePort final : public MeetingSharePort {
public:
    std::optional<ShareWindowInfo> source;
    std::optional<QRect> border;
    std::optional<QRect> mainScreen = QRect(0, 0, 1920, 1080);
    std::optional<QRect> firstScreen = QRect(0, 0, 1920, 1080);
    QRect fullscreenLike;
    QStringList calls;

    std::optional<ShareWindowInfo> shareWinVM() const override { return source; }
    void dropShareViewModels() override
    {
        calls << "drop";
        // Dropping also empties the source, so the page finds nothing shared when it asks again.
        source.reset();
    }
    void showWindowBorder(bool isShow, const QRect& rect, bool, bool) override
    {
        calls << (isShow ? "border " + rectText(rect) : QStringLiteral("closeBorder"));
        // The stored frame is 3 pixels larger on each side than the shared window: 100,100 800x600
        // becomes 97,97 806x606. Hiding the border leaves no frame at all.
        border = isShow ? std::optional<QRect>(rect.adjusted(-3, -3, 3, 3)) : std::nullopt;
    }
    std::optional<QRect> borderWindowFrame() const override { return border; }
    void observerWindowsChanged() override { calls << "observe"; }
    void applyObservedWhiteboardFrame(const QRect& frame) override { calls << "applyObserved " + rectText(frame); }
    void setWhiteboardWindowFrame(const QRect& frame) override { calls << "wbFrame " + rectText(frame); }
    void raiseScreenWhiteboard() override { calls << "raiseWB"; }
    void screenShareConnectSuccess(const ShareWindowInfo& s) override { calls << QStringLiteral("connected %1").arg(s.winID); }
    void hideShareListWindow() override { calls << "hideList"; }
    // Only the exact rectangle a test has stored counts as fullscreen-like; sizes are not judged
    // here.
    bool isFullscreenLikeRect(const QRect& frame) const override { return frame == fullscreenLike; }
    bool isNearlyFullscreenRect(const QRect&) const override { return false; }
    std::optional<QRect> mainScreenFrame() const override { return mainScreen; }
    std::optional<QRect> firstScreenFrame() const override { return firstScreen; }
};

class FakeActivator final : public DesktopWindowOps {
public:
    QList<int> pids;
    // The window asked to be in front, by pid.
    QList<qint64> windows;
    bool activateApplication(std::int32_t pid, std::int64_t frontWindow) override
    {
        // Both lists grow in step, so the same index in pids and windows belongs to one request.
        pids << pid;
        windows << frontWindow;
        return true;
    }
    void setSticky(QWidget*) override {}
};

class FakeScreens final : public ScreenInfo {
public:
    // Empty stands for a machine without a screen; the geometry and the size list then both report
    // nothing.
    std::optional<QRect> avail;
    std::optional<QRect> firstScreenAvailableGeometry() const override { return avail; }
    QList<QSize> screenSizes() const override { return avail ? QList<QSize>{avail->size()} : QList<QSize>{}; }
};

// The defaults describe an ordinary window that is not a presentation. Tests vary the pid to tell
// a switch within one application from a switch to another.
ShareWindowInfo win(int winID, int pid, bool play = false, QRect frame = QRect(100, 100, 800, 600))
{
    ShareWindowInfo s;
    s.winID = winID;
    s.pid = pid;
    s.isPlaySwitchMode = play;
    s.winFrame = frame;
    return s;
}

// For a person to look at: saved only when ZT_SCREENSHOT_DIR names a folder.
void saveAlertArtifact(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

class MeetingWindowAlerts : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::setOwnNumber(QStringLiteral("100"));
        rtc.callTypeValue = RTCCallType::room;
        // The record has to be in the client before the page is built and loaded, as the
        // host-control and closure tests depend on a room being there.
        rtc.roomModuleValue = wtest::joinRecord("100");
        page = std::make_unique<RecordingWindowPage>(rtc, media);
        page->environment.alerts = &alerts;
        screens.avail = QRect(0, 0, 1600, 900);
        page->environment.screens = &screens;
        // The services are put in place before viewDidLoad(), so nothing the page does while
        // loading can run without them.
        page->windowServices.share = &share;
        page->windowServices.desktopOps = &activator;
        page->windowServices.activationPolicy = policy;
        page->windowServices.toast = [this](QWidget*, const QString& key) { toasts << key; };
        // Only a leave command is told apart; the rest are recorded as other, which would still
        // break a comparison with the expected list.
        page->windowServices.sendRoomCommand = [this](const RTCRoomCommandType& c) {
            commands << (std::holds_alternative<RTCRoomCommandType::leave>(c) ? "leave" : "other");
        };
        page->windowServices.operateScreenShare = [this](const ScreenShareOperateType&) { commands << "terminal"; };
        page->viewDidLoad();
        // Forgets the hooks recorded while loading, so tests compare only what they trigger.
        page->hooks.clear();
    }
    void TearDown() override
    {
        // Consent panels still open are closed without an answer, so none of them calls back into
        // a page that is being torn down.
        for (auto& p : page->applyPanels)
            if (p)
                p->closeWithoutAnswer();
        // Runs pending deleteLater() calls now, while the page and the fakes still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    testsupport::FakeRtcClient rtc;
    testsupport::FakeMeetingMedia media;
    FakeAlertPresenter alerts;
    FakeScreens screens;
    FakeSharePort share;
    FakeActivator activator;
    std::shared_ptr<wtest::FakeActivationPolicy> policy = std::make_shared<wtest::FakeActivationPolicy>();
    QStringList toasts;
    QStringList commands;
    // Declared last and so destroyed first, because it holds pointers to the fakes above.
    std::unique_ptr<RecordingWindowPage> page;
};

} // namespace

// Follows one decider through a chain of switches. recordSwitch() stores the old and new window as
// context, and shouldSend() uses that context up, answering whether the new source must be
// announced. The steps build on each other and on the clock, so their order matters.
TEST(WhiteboardSourceChangeDeciderTest, Table)
{
    ManualClock clock;
    WhiteboardSourceChangeDecider d;
    // No context: send.
    EXPECT_TRUE(d.shouldSend(win(1, 10), true));
    // A → B (another application): once.
    d.recordSwitch(win(1, 10), win(2, 20));
    EXPECT_TRUE(d.shouldSend(win(2, 20), true));
    // Asking has consumed the context, so the same switch cannot be announced twice.
    EXPECT_FALSE(d.pending());
    // A → A' (same application): no.
    d.recordSwitch(win(2, 20), win(3, 20));
    EXPECT_FALSE(d.shouldSend(win(3, 20), true));
    // The same window: no.
    d.recordSwitch(win(3, 20), win(3, 20));
    EXPECT_FALSE(d.shouldSend(win(3, 20), true));
    // Into a presentation of A: no, and 8 s in which A sends nothing.
    d.recordSwitch(win(3, 20), win(4, 20, true));
    EXPECT_FALSE(d.shouldSend(win(4, 20, true), true));
    // One millisecond short of the 8 s window that the switch into the presentation opened.
    clock.advance(rt::Millis(7999));
    d.recordSwitch(win(4, 20, true), win(5, 30));
    EXPECT_FALSE(d.shouldSend(win(5, 20), true)); // within the window, for that pid
    EXPECT_FALSE(d.pending());
    clock.advance(rt::Millis(1));
    // Exactly 8 s have passed, so the window is over and the plain rule about one application
    // decides again.
    d.recordSwitch(win(4, 20), win(5, 20));
    EXPECT_FALSE(d.shouldSend(win(5, 20), true)); // after 8 s the same app still does not
    d.recordSwitch(win(5, 20), win(6, 30));
    EXPECT_TRUE(d.shouldSend(win(6, 30), true)); // B does
    // A same-app switch that leaves a presentation opens the window too.
    clock.advance(rt::Millis(9000));
    // The 9 s before this let any earlier window run out, so the refusal two checks later can only
    // come from this switch.
    d.recordSwitch(win(7, 40, true), win(8, 40));
    EXPECT_FALSE(d.shouldSend(win(8, 40), true));
    d.recordSwitch(win(8, 40), win(9, 50));
    // The source asked about has pid 40, the application of the presentation, and is refused
    // although the recorded switch went to pid 50.
    EXPECT_FALSE(d.shouldSend(win(9, 40), true));
    // Outside a meeting: never, and the context is dropped.
    d.recordSwitch(win(1, 10), win(2, 20));
    EXPECT_FALSE(d.shouldSend(win(2, 20), false));
    EXPECT_FALSE(d.pending());
}

TEST_F(MeetingWindowAlerts, SwitchPlacementByKind)
{
    ManualClock clock;
    // now lists the calls made at once and after500 those added once 500 ms have passed.
    struct Case {
        const char* name;
        ShareWindowInfo source;
        QStringList now;
        QStringList after500;
    };
    const QRect frame(100, 100, 800, 600);
    // A whole screen has window id 0 and pid 0, so there is no application to bring forward.
    ShareWindowInfo screen = win(0, 0);
    screen.isScreen = true;
    // A window with a border gets its whiteboard frame 500 ms later. One that fills the screen
    // gets no border, and its frame is applied at once. A whole screen only closes the border at
    // first, then places the whiteboard on the main screen and raises it.
    const std::vector<Case> cases{
        {"window", win(1, 10), {"border 100,100 800x600", "observe"}, {"wbFrame 100,100 800x600"}},
        {"fullscreen-like window", win(2, 10, false, QRect(0, 0, 1920, 1050)),
         {"closeBorder", "applyObserved 0,0 1920x1050", "observe"}, {}},
        {"presentation, screen-sized", win(3, 10, true, QRect(0, 0, 1920, 1080)),
         {"closeBorder", "applyObserved 0,0 1920x1080", "observe"}, {}},
        {"presentation, smaller", win(4, 10, true, frame), {"border 100,100 800x600", "observe"},
         {"wbFrame 100,100 800x600"}},
        {"screen", screen, {"closeBorder"}, {"wbFrame 0,0 1920x1080", "raiseWB"}},
    };
    // 1920x1050 is smaller than the main screen, so the second row is treated as fullscreen-like
    // only because of this setting.
    share.fullscreenLike = QRect(0, 0, 1920, 1050);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        share.calls.clear();
        page->hooks.clear();
        share.source = c.source;
        // The page acts on a result only if it asked for the switch, so the flag is set anew for
        // each row.
        page->shareSwitchRequested = true;
        page->shareSwitchResult(true);
        EXPECT_EQ(share.calls, c.now);
        // Stops 1 ms before the delay ends to show that nothing runs early.
        clock.advance(rt::Millis(499));
        EXPECT_EQ(share.calls, c.now);
        clock.advance(rt::Millis(1));
        EXPECT_EQ(share.calls, c.now + c.after500);
        EXPECT_EQ(page->hooks.contains("releaseWinTimer"), c.source.isScreen);
    }
    // Four entries for five rows: the screen row adds none.
    EXPECT_EQ(activator.pids, (QList<int>{10, 10, 10, 10})); // pid 0 never
    // The shared window itself, not the program's top one.
    EXPECT_EQ(activator.windows, (QList<qint64>{1, 2, 3, 4}));
    // Without a main screen a presentation places nothing.
    share.calls.clear();
    // The presentation's size cannot be compared with a main screen that is missing, so neither a
    // border nor a frame is set.
    share.mainScreen.reset();
    share.source = win(5, 10, true);
    page->shareSwitchRequested = true;
    page->shareSwitchResult(true);
    EXPECT_TRUE(share.calls.isEmpty());
    // A failed switch only tells; a result this page did not ask for (another
    // screen's switch, or one already answered), or nothing shared: nothing.
    page->shareSwitchRequested = true;
    page->shareSwitchResult(false);
    EXPECT_EQ(alerts.calls().last(), "tips |" + atr("switch_share_failure"));
    // Counted after the one expected notice, so the unasked results and the one with nothing
    // shared must leave the number as it is.
    auto before = alerts.calls().size();
    share.source = win(1, 10);
    page->shareSwitchResult(false);
    page->shareSwitchResult(true);
    EXPECT_EQ(alerts.calls().size(), before);
    EXPECT_TRUE(share.calls.isEmpty());
    share.source.reset();
    page->shareSwitchRequested = true;
    page->shareSwitchResult(false);
    EXPECT_EQ(alerts.calls().size(), before);
}

TEST_F(MeetingWindowAlerts, ShareStatusTable)
{
    // Each failure first shows a notice and cleans up only when that is answered. Connection
    // errors drop the share and send the terminal command; a capture error goes through the
    // ordinary stop; a refused permission drops the share and hides the picker list.
    struct Case {
        ScreenShareCode code;
        QString alert;
        QStringList afterAnswer; // share port calls, hooks and commands after the alert ends
    };
    const QString serverError = "tips " + atr("share_failure") + "|" + atr("server_error1");
    const QString failure = "tips |" + atr("share_failure");
    // The value 42 is not one of the named codes used here and must end like other, so an unknown
    // code still gets a notice and a full cleanup.
    const std::vector<Case> cases{
        {ScreenShareCode::connectError, serverError, {"drop", "terminal", "closeScreenWhiteboardWindow", "closeBorderWindow"}},
        {ScreenShareCode::other, serverError, {"drop", "terminal", "closeScreenWhiteboardWindow", "closeBorderWindow"}},
        {ScreenShareCode(42), serverError, {"drop", "terminal", "closeScreenWhiteboardWindow", "closeBorderWindow"}},
        {ScreenShareCode::captureError, failure, {"stopShareFromMenu"}},
        {ScreenShareCode::notAllowPS, failure, {"drop", "hideList"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        // A new presenter for each row keeps the first and last call from being mixed with those
        // of earlier rows.
        FakeAlertPresenter fresh;
        page->environment.alerts = &fresh;
        share.source = win(1, 10);
        share.calls.clear();
        page->hooks.clear();
        commands.clear();
        page->didShareStatus(c.code);
        ASSERT_FALSE(fresh.calls().isEmpty());
        // The progress alert is hidden first, and the notice is the last call made.
        EXPECT_EQ(fresh.calls().first(), "hideProgress");
        EXPECT_EQ(fresh.calls().last(), c.alert);
        // Nothing is torn down while the notice is still open.
        EXPECT_TRUE(share.calls.isEmpty());
        fresh.answer(AlertClickType::confirm);
        // The three lists are recorded separately, so the order between them is unknown; both
        // sides are sorted and only the set of effects is compared.
        QStringList all = share.calls + commands + page->hooks;
        all.sort();
        QStringList expected = c.afterAnswer;
        expected.sort();
        EXPECT_EQ(all, expected);
    }
    // The presenters made in the loop no longer exist, so the page is pointed back at the
    // fixture's own before the next status.
    page->environment.alerts = &alerts;
    share.source = win(7, 70);
    share.calls.clear();
    page->didShareStatus(ScreenShareCode::connectSuccess);
    EXPECT_EQ(share.calls, QStringList{"connected 7"});
    // Once the share is connected the application switches to the accessory activation policy.
    EXPECT_EQ(policy->value, ActivationPolicy::Policy::accessory);
    page->didShareStatus(ScreenShareCode::captureSuccess);
    EXPECT_EQ(activator.pids, QList<int>{70});
    EXPECT_EQ(activator.windows, QList<qint64>{7});
    share.source = win(8, 0);
    page->didShareStatus(ScreenShareCode::captureSuccess); // pid 0: nothing
    EXPECT_EQ(activator.pids, QList<int>{70});
    // Nothing shared here: another screen's share and its progress alert
    // are left alone.
    share.source.reset();
    // A progress alert is open on purpose: a status that arrives with nothing shared must not hide
    // it.
    alerts.showProgressAlert();
    share.calls.clear();
    commands.clear();
    const auto tipsBefore = alerts.calls().size();
    for (const ScreenShareCode code : {ScreenShareCode::connectError, ScreenShareCode::captureError,
                                       ScreenShareCode::connectSuccess, ScreenShareCode::captureSuccess})
        page->didShareStatus(code);
    EXPECT_TRUE(alerts.progressShowing());
    EXPECT_EQ(alerts.calls().size(), tipsBefore);
    EXPECT_TRUE(share.calls.isEmpty());
    EXPECT_TRUE(commands.isEmpty());
}

TEST_F(MeetingWindowAlerts, AShareThatFailsBeforeItsBarLeavesTheMeetingWindowFullScreen)
{
    // The picker's start takes the window out of full screen; each way the
    // start can fail gives it back once the notice is answered.
    struct Case {
        const char* name;
        std::optional<ScreenShareCode> code; // none: another member's share came first
    };
    // The first three rows fail through a status code; the last fails because someone else's share
    // has turned up before the delayed part of the start runs.
    const Case cases[] = {
        {"no connection", ScreenShareCode::connectError},
        {"another failure", ScreenShareCode::other},
        {"not allowed", ScreenShareCode::notAllowPS},
        {"another member shares", std::nullopt},
    };
    ManualClock clock;
    QWidget meetingWindow;
    // The page looks to its window for the full-screen state, so it needs one as parent.
    page->setParent(&meetingWindow);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->largeVM.reset();
        // Repeated for each row, because starting a share takes the window out of full screen.
        meetingWindow.showFullScreen();
        auto vm = std::make_shared<ShareWindowViewModel>();
        vm->winID = 7;
        vm->pid = 70;
        page->sharePickerStarted(vm, false, false);
        EXPECT_FALSE(meetingWindow.isFullScreen());
        if (!c.code)
            page->largeVM = ConferenceViewModel::make(wtest::person("200", "Other", "scSHARE"));
        // Lets the delayed part of the start run. With another member's share already in largeVM,
        // this alone must bring full screen back, without an answer to a notice.
        clock.advance(rt::Millis(1000));
        if (c.code) {
            // A failure status is ignored while the port reports nothing shared, so the source is
            // set first.
            share.source = win(7, 70);
            page->didShareStatus(*c.code);
            EXPECT_TRUE(alerts.answer(AlertClickType::confirm));
        }
        EXPECT_TRUE(meetingWindow.isFullScreen());
        EXPECT_TRUE(meetingWindow.isVisible());
        // Cleared so that the next row starts without a share left over from this one.
        page->shareWinVM.reset();
    }
    // The window is a local and goes before the fixture's page. Without this it would delete the
    // page as its child, and the unique_ptr would delete it again.
    page->setParent(nullptr);
}

TEST_F(MeetingWindowAlerts, HostActionTable)
{
    // Actions 1 and 3 ask for the camera and the microphone and open a consent panel only while
    // that device is banned. Actions 2 and 4 close them, with a toast, only while they are not
    // banned. The other numbers in the table do nothing, and in a screen-only window none of these
    // has an effect.
    struct Case {
        bool screenOnly;
        bool banVideo;
        bool banMic;
        std::int64_t action;
        QStringList hooks;
        QStringList toasts;
        int panels;
    };
    const std::vector<Case> cases{
        {false, true, false, 1, {}, {}, 1},
        {false, false, false, 1, {}, {}, 0},
        {false, false, false, 2, {"closeCamera 1 1"}, {"close_video_tips"}, 0},
        {false, true, false, 2, {}, {}, 0},
        {false, false, true, 3, {}, {}, 1},
        {false, false, false, 3, {}, {}, 0},
        {false, false, false, 4, {"closeMic 1 1"}, {"close_mic_tips"}, 0},
        {false, false, true, 4, {}, {}, 0},
        {true, true, true, 1, {}, {}, 0},
        {true, false, false, 2, {}, {}, 0},
        {true, true, true, 3, {}, {}, 0},
        {true, false, false, 4, {}, {}, 0},
        {false, true, true, 5, {}, {}, 0},
        {false, false, false, 6, {}, {}, 0},
        {false, false, false, 9, {}, {}, 0},
    };
    ConferenceWindowController window(rtc);
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("screenOnly=%1 action=%2").arg(c.screenOnly).arg(c.action).toStdString());
        window.isScreenOnly = c.screenOnly;
        // The page learns that it is screen-only from its parent window; without a parent it
        // counts as an ordinary meeting.
        page->setParent(c.screenOnly ? &window : nullptr);
        page->banVideo = c.banVideo;
        page->setBanMic(c.banMic);
        page->hooks.clear();
        toasts.clear();
        page->didHostControl("", c.action);
        EXPECT_EQ(page->hooks, c.hooks);
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(int(page->applyPanels.size()), c.panels);
        for (auto& p : page->applyPanels)
            p->closeWithoutAnswer();
        // Closing a panel without an answer must also take its entry out of the page's list, or
        // the next row would count it.
        EXPECT_TRUE(page->applyPanels.empty());
        EXPECT_TRUE(alerts.tips().empty());
    }
    // The window is local to the test, so the page is detached before the window can delete it as
    // a child.
    page->setParent(nullptr);
}

TEST_F(MeetingWindowAlerts, RemovalOnlyForTheOwnNumber)
{
    // Action 0 removes a person from the meeting. Unlike the actions in the table above it needs
    // the own number; an empty one is not read as everybody.
    page->didHostControl("200", 0);
    page->didHostControl("", 0);
    EXPECT_TRUE(alerts.tips().empty());
    page->didHostControl("100", 0);
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_EQ(alerts.tips()[0].title, atr("end_meeting"));
    EXPECT_EQ(alerts.tips()[0].info, atr("kickout_tips"));
    alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(commands, QStringList{"leave"});
    EXPECT_TRUE(page->isClosed);
    // The window closes as the last step, after the leave command.
    EXPECT_EQ(page->hooks.last(), "closeWindow");

    // No own number anywhere: an empty number never matches.
    Settings::setOwnNumber(QString());
    // The own number is emptied in both places, the settings and the room record. Two empty
    // strings would compare equal, so the page has to reject them before comparing.
    rtc.roomModuleValue->myself_info->number = QString();
    FakeAlertPresenter fresh;
    page->environment.alerts = &fresh;
    page->didHostControl("", 0);
    EXPECT_TRUE(fresh.tips().empty());
    // Without a room record nothing is obeyed.
    rtc.roomModuleValue.reset();
    // With video not banned, action 2 would normally close the camera, so an empty hook list shows
    // that the missing room record stopped it.
    page->banVideo = false;
    page->hooks.clear();
    page->didHostControl("", 2);
    EXPECT_TRUE(page->hooks.isEmpty());
    // The number is static state in Settings, so it is put back for whatever runs next.
    Settings::setOwnNumber(QStringLiteral("100"));
}

TEST_F(MeetingWindowAlerts, RemovalAlertShowsInAScreenOnlyWindow)
{
    ConferenceWindowController window(rtc);
    window.isScreenOnly = true;
    page->setParent(&window);
    // A screen-only window ignores the camera and microphone actions, but being removed still has
    // to be told.
    page->didHostControl("100", 0);
    EXPECT_EQ(alerts.tips().size(), 1u);
    page->setParent(nullptr);
}

TEST_F(MeetingWindowAlerts, ConsentAlertsOnePerTypeAndOneOutcome)
{
    ManualClock clock;
    page->banVideo = true;
    page->setBanMic(true);
    page->didHostControl("", 1);
    // The repeated request must not open a second camera panel; the microphone request after it
    // has a type of its own and does.
    page->didHostControl("", 1);
    page->didHostControl("", 3);
    ASSERT_EQ(page->applyPanels.size(), 2u);
    // The list follows the order of arrival, so the camera panel comes first. Both pointers are
    // taken before any panel closes and shifts the entries.
    ApplyController* camera = page->applyPanels[0];
    ApplyController* mic = page->applyPanels[1];
    EXPECT_EQ(camera->lblTips->text(), atr("open_video_tips"));
    EXPECT_EQ(mic->lblTips->text(), atr("open_mic_tips"));
    EXPECT_TRUE(camera->isVisible());
    // The panel sits at the right edge, 300 from it, with its bottom at y 180: with a width of
    // 1600 its x is 1300.
    EXPECT_EQ(camera->pos(), QPoint(1600 - 300, 180 - camera->height()));
    EXPECT_TRUE(camera->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    clock.advance(rt::Millis(300)); // button fills fade in on the clock
    saveAlertArtifact(camera, QStringLiteral("consent_camera"));
    saveAlertArtifact(mic, QStringLiteral("consent_mic"));

    // Agree on the camera: the camera opens once; its count-down has no later effect.
    page->hooks.clear();
    QTest::mouseClick(camera->btnAgree, Qt::LeftButton);
    EXPECT_EQ(page->hooks, QStringList{"closeCamera 0 1"});
    // Agreeing removes the camera's entry and leaves the microphone panel counting.
    EXPECT_EQ(page->applyPanels.size(), 1u);
    for (int i = 0; i < 8; ++i)
        clock.advance(rt::Millis(1000));
    // With the 300 ms from before and the 8 s just run, this makes 9 s, one tick short of the 10 s
    // countdown.
    clock.advance(rt::Millis(700));
    EXPECT_EQ(page->hooks, QStringList{"closeCamera 0 1"});
    EXPECT_EQ(page->applyPanels.size(), 1u);
    // The microphone alert times out: one cancel, window closed, entry gone.
    clock.advance(rt::Millis(1000));
    // The tenth second declines for the microphone. A decline calls no hook, so the list still
    // holds only the camera that was agreed to.
    EXPECT_EQ(page->hooks, QStringList{"closeCamera 0 1"});
    EXPECT_TRUE(page->applyPanels.empty());
    clock.advance(rt::Millis(5000));
    EXPECT_EQ(page->hooks, QStringList{"closeCamera 0 1"});
}

TEST_F(MeetingWindowAlerts, ConsentAlertsCloseUnansweredWithThePage)
{
    ManualClock clock;
    page->banVideo = true;
    page->didHostControl("", 1);
    ASSERT_EQ(page->applyPanels.size(), 1u);
    // A QPointer, since closing the page may delete the panel. It turns null in that case, and the
    // later check accepts either a deleted or a hidden panel.
    QPointer<ApplyController> camera = page->applyPanels[0].data();
    ASSERT_TRUE(camera && camera->isVisible());
    page->hooks.clear();
    page->closeChat(ConferenceController::CloseReason::leave);
    EXPECT_TRUE(page->applyPanels.empty());
    EXPECT_TRUE(!camera || !camera->isVisible());
    // Its count-down answers nothing after the page went.
    for (int i = 0; i < 12; ++i)
        clock.advance(rt::Millis(1000));
    EXPECT_TRUE(page->hooks.filter("closeCamera").isEmpty()) << page->hooks.join("; ").toStdString();
}

TEST(ApplyControllerTest, TimeoutCancelsOnceAndLogoutClosesSilently)
{
    ManualClock clock;
    int cancels = 0, agrees = 0, closes = 0;
    {
        ApplyController panel;
        panel.setTypeTag(10);
        panel.cancelCallback = [&](std::uint8_t t) {
            EXPECT_EQ(t, 10);
            ++cancels;
        };
        panel.agreeCallback = [&](std::uint8_t) { ++agrees; };
        panel.closedCallback = [&] { ++closes; };
        panel.show();
        // Nine ticks leave 1 of the 10 seconds; the tenth calls the cancel callback, hides the
        // panel and stops the countdown.
        for (int i = 0; i < 9; ++i)
            clock.advance(rt::Millis(1000));
        EXPECT_EQ(cancels, 0);
        EXPECT_EQ(panel.remaining(), 1);
        clock.advance(rt::Millis(1000));
        EXPECT_EQ(cancels, 1);
        EXPECT_FALSE(panel.isVisible());
        EXPECT_FALSE(panel.countdownRunning());
        clock.advance(rt::Millis(10000));
        // After the timeout a click counts for nothing: a panel has one outcome, and it reports
        // being closed once.
        QTest::mouseClick(panel.btnAgree, Qt::LeftButton);
        EXPECT_EQ(cancels, 1);
        EXPECT_EQ(agrees, 0);
        EXPECT_EQ(closes, 1);
    }
    {
        ApplyController panel;
        panel.setTypeTag(11);
        panel.cancelCallback = [&](std::uint8_t) { ++cancels; };
        panel.closedCallback = [&] { ++closes; };
        panel.show();
        // Logging out closes the panel without calling cancel, so the cancel count stays at the 1
        // from the first panel while the close count rises to 2.
        rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
        EXPECT_FALSE(panel.isVisible());
        clock.advance(rt::Millis(20000));
        EXPECT_EQ(cancels, 1);
        EXPECT_EQ(closes, 2);
    }
}

TEST(ApplyControllerTest, AgreeHoverOnlyWhileEnabled)
{
    ApplyController panel;
    panel.setTypeTag(10);
    panel.show();
    EXPECT_EQ(panel.btnAgree->buttonColor(), QColor("#017AFF"));
    EXPECT_EQ(panel.btnAgree->activeButtonColor(), QColor("#0364CF"));
    EXPECT_EQ(panel.btnAgree->cornerRadius_cus(), 4);
    EXPECT_EQ(panel.btnCancel->borderColor_cus(), QColor("#CBCBCB"));
    // Hover events are sent by hand, because no real pointer moves over the button in a test.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(panel.btnAgree, &enter);
    EXPECT_EQ(panel.btnAgree->buttonColor(), QColor("#238BFD"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel.btnAgree, &leave);
    EXPECT_EQ(panel.btnAgree->buttonColor(), QColor("#017AFF"));
    panel.btnAgree->setEnabled(false);
    // The same event that changed the colour before has no effect on a disabled button.
    QCoreApplication::sendEvent(panel.btnAgree, &enter);
    EXPECT_EQ(panel.btnAgree->buttonColor(), QColor("#017AFF"));
    panel.closeWithoutAnswer();
}

TEST_F(MeetingWindowAlerts, ConsentAlertWithoutScreenStaysHiddenAndStillDeclines)
{
    ManualClock clock;
    // Without a screen there is no place for the panel, so it stays hidden, yet its countdown runs
    // and declines after 10 s. The request does not linger in the list.
    screens.avail.reset();
    page->banVideo = true;
    page->didHostControl("", 1);
    ASSERT_EQ(page->applyPanels.size(), 1u);
    EXPECT_FALSE(page->applyPanels[0]->isVisible());
    clock.advance(rt::Millis(10000));
    EXPECT_TRUE(page->applyPanels.empty());
    EXPECT_TRUE(page->hooks.isEmpty());
}

TEST_F(MeetingWindowAlerts, ClosureAndLeaveGuardsFromAWorker)
{
    // A closure is announced only when the room id is the current one, a room record exists and
    // the user did not close the meeting. The first four rows each break one of these conditions,
    // an empty id counting as no match.
    struct Case {
        QString room;
        bool hasRoom;
        bool bySelf;
        bool alert;
    };
    const std::vector<Case> cases{
        {"", true, false, false},
        {"999", true, false, false},
        {"123456789", false, false, false},
        {"123456789", true, true, false},
        {"123456789", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room.toStdString());
        FakeAlertPresenter fresh;
        page->environment.alerts = &fresh;
        rtc.roomModuleValue = c.hasRoom ? wtest::joinRecord("100") : nullptr;
        page->isCloseBySelf = c.bySelf;
        // The callback is called on a worker, as a client may do, and the page has to bring the
        // alert back to the main thread.
        std::thread worker([&] { rtc.notify([&](RTCClientProtocol& l) { l.didRoomClosed(c.room); }); });
        worker.join();
        // What the worker queued runs here, on the main thread.
        QCoreApplication::sendPostedEvents();
        // Waiting makes sense only where an alert is due; the other rows are checked once the
        // posted events have run.
        if (c.alert)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !fresh.tips().empty(); }, testsupport::waitBound(5000)));
        EXPECT_EQ(fresh.tips().size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(fresh.tips()[0].title, atr("meeting_over"));
            EXPECT_EQ(fresh.tips()[0].info, atr("meeting_end_tip"));
        }
    }
    page->isCloseBySelf = false;
    // false comes first, since answering the notice for true leaves the meeting and closes the
    // page.
    for (bool other : {false, true}) {
        FakeAlertPresenter fresh;
        page->environment.alerts = &fresh;
        std::thread worker([&] { rtc.notify([&](RTCClientProtocol& l) { l.didLeaveRoom(other); }); });
        worker.join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh.tips().empty(); }, 2000));
        EXPECT_FALSE(fresh.tips()[0].title);
        // The flag picks the text: true means that the account joined on another device, false is
        // reported as a lost connection.
        EXPECT_EQ(fresh.tips()[0].info, atr(other ? "other_device_join" : "ice_disconnected"));
        if (other) {
            fresh.answer(AlertClickType::confirm);
            EXPECT_EQ(commands, QStringList{"leave"});
            EXPECT_TRUE(page->isClosed);
        }
    }
}

TEST_F(MeetingWindowAlerts, KickoutAlertScreen)
{
    ManualClock clock;
    // The real alert window is used here in place of the fake, so its own countdown is tested
    // together with the page.
    AlertWC realAlerts;
    QWidget host;
    host.resize(800, 600);
    host.show();
    page->environment.alerts = &realAlerts;
    page->didHostControl("100", 0);
    // The first steps bring the notice up and let a second pass, so that the saved picture shows
    // it in the middle of its countdown.
    clock.advance(rt::Millis(200));
    clock.advance(rt::Millis(1000));
    QCoreApplication::processEvents();
    if (QWidget* w = realAlerts.window(); w && w->isVisible())
        saveAlertArtifact(w, QStringLiteral("kickout_tips"));
    // Nobody clicks the notice. After 3.2 s in all its countdown has ended, and that alone must
    // send the leave command and close the page.
    clock.advance(rt::Millis(2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(commands, QStringList{"leave"});
    EXPECT_TRUE(page->isClosed);
}
