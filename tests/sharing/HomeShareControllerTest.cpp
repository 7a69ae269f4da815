// The home window's share to a number and its projection end: start, result,
// re-pick and switch, end and reset, screen-only join and projection follow,
// on the fake facade (results raised from a worker thread), a fake home
// window and hooks, the real desktop window service over a fake window
// server, and a manual clock.

#include "SharingFakes.h"

#include "sharing/DesktopWindowOps.h"
#include "sharing/DesktopObservation.h"
#include "sharing/DesktopWindowService.h"
#include "sharing/FloatingWindows.h"
#include "sharing/HomeShareController.h"
#include "sharing/HomeShareListener.h"
#include "sharing/ShareMenuWindowController.h"
#include "sharing/TouchControlConsent.h"
#include "sharing/TouchControlMark.h"

#include "capture/SharedWindowState.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "media/CallCodes.h"
#include "media/MediaInfo.h"
#include "media/RoomCodes.h"
#include "runtime/NotificationCenter.h"
#include "support/L10nText.h"
#include "support/FakeActivationPolicy.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>

#include <map>
#include <set>
#include <thread>

namespace {

using testsupport::FakeActivationPolicy;

using testsupport::tr;

// Turns an operation into one line for the shared step list. For example "switch 52 9 0 0 1" is a
// switch to window 52 of process 9, not a screen, without fluency, to be resumed. Flags print as 0
// or 1.
QString operationText(const ScreenShareOperateType& op)
{
    // The visitor runs on the variant base, to which the operation is cast below. A kind without
    // its own branch is written as "start", so a new kind needs a branch here before a test can
    // tell it apart.
    return std::visit(
        [](const auto& o) -> QString {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, ScreenShareOperateType::switchShare>)
                return QStringLiteral("switch %1 %2 %3 %4 %5")
                    .arg(o.desktopId)
                    .arg(o.processId)
                    .arg(o.isScreen)
                    .arg(o.isFluency)
                    .arg(o.shouldResume);
            else if constexpr (std::is_same_v<T, ScreenShareOperateType::fluency>)
                return QStringLiteral("fluency %1").arg(o.isFluency);
            else if constexpr (std::is_same_v<T, ScreenShareOperateType::puase>)
                return QStringLiteral("puase");
            else if constexpr (std::is_same_v<T, ScreenShareOperateType::resume>)
                return QStringLiteral("resume");
            else if constexpr (std::is_same_v<T, ScreenShareOperateType::terminal>)
                return QStringLiteral("terminal");
            else
                return QStringLiteral("start");
        },
        static_cast<const ScreenShareOperateType::variant&>(op));
}

// Whole numbers print without decimals, so a rectangle reads "100,50,800,600" and can be compared
// as text.
QString rectText(const QRectF& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Writes into the same step list as the other fakes, which lets a test check the order of calls
// across the home window, the hooks and the layer. The border window is remembered but not logged.
class FakeHomeWindow final : public HomeShareHost {
public:
    QStringList& steps;
    // The callback of the last picker opened. A test picks a window by calling it, as the person
    // would by choosing in the list.
    PickCallback chosen;
    // The model the picker was asked to show as already selected.
    ShareWindowViewModelPtr current;
    explicit FakeHomeWindow(QStringList& steps) : steps(steps) {}

    void toShareScreenWindowList(const ShareWindowViewModelPtr& selected, PickCallback callback) override
    {
        steps << QStringLiteral("picker");
        current = selected;
        chosen = std::move(callback);
    }
    void hideShareWindow() override { steps << QStringLiteral("hidePicker"); }
    void toScreenOnlyMeeting(const QString& roomId, bool inviteMain, const QString& mainNumber) override
    {
        steps << QStringLiteral("meeting %1 %2 %3").arg(roomId).arg(inviteMain).arg(mainNumber);
    }
    void setBorderWindow(QWidget* window) override { border = window; }
    void updateWindowFrame(qreal x, qreal y, qreal width, qreal height) override
    {
        steps << QStringLiteral("wbFrame ") + rectText(QRectF(x, y, width, height));
    }
    QPointer<QWidget> border;
};

// The overlay's window: its level, whether it is ordered in and whether its
// content shows.
class FakeOverlay final : public HomeShareOverlay {
public:
    // Tests expect 25 for an overlay in place and -1 for one put away. The initial 0 is neither,
    // so a level that was not set is noticed.
    int level = 0;
    bool visible = false;
    bool content = true;
    void setContentVisible(bool on) override { content = on; }
    void setLevel(int value) override { level = value; }
    bool isVisible() const override { return visible; }
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    void setToolBarAway(bool) override {}
};

// Logs the whiteboard, projection and remote-control calls in the shared step list. The two tool
// questions answer from plain fields that a test sets.
class FakeHooks final : public HomeShareHooks {
public:
    QStringList& steps;
    bool laser = false;
    bool drawing = false;
    // Empty by default, which means there is no overlay. A test that looks at the overlay calls
    // emplace() first; make() removes it again.
    std::optional<FakeOverlay> wb;
    explicit FakeHooks(QStringList& steps) : steps(steps) {}

    // Points into the optional, so the pointer is good until the optional is reset.
    HomeShareOverlay* overlay() override { return wb ? &*wb : nullptr; }
    void closeOverlayWindow() override { steps << QStringLiteral("closeOverlay"); }
    void resetWindowResized() override { steps << QStringLiteral("resetResized"); }
    bool isDrawingToolSelected() const override { return drawing; }
    void loadWhiteboard(bool isScreen, const QRectF& frame, const std::shared_ptr<XmppJoinRoomItem>&) override
    {
        steps << QStringLiteral("overlay %1 %2").arg(isScreen).arg(frame.width());
    }
    void fitWhiteboardToBorder() override { steps << QStringLiteral("fit"); }
    void closeWhiteboard() override { steps << QStringLiteral("closeWhiteboard"); }
    void showWhiteboardTool() override { steps << QStringLiteral("tool"); }
    bool isLaserToolSelected() const override { return laser; }
    void setOverlayIgnoresMouse(bool ignores) override { steps << QStringLiteral("ignoresMouse %1").arg(ignores); }
    void sendWhiteboardMessage(const QString& type, const QString& message) override
    {
        steps << QStringLiteral("wb %1 %2").arg(type, message);
    }
    void sendProjectionInfo(const QString& json) override { steps << QStringLiteral("projection ") + json; }
    void stopProjection() override { steps << QStringLiteral("stopProjection"); }
    void resumeHighShareVideo(const ShareWindowViewModelPtr& vm) override
    {
        steps << QStringLiteral("resumeVideo %1").arg(vm->winID);
    }
    void endRemoteControl() override { steps << QStringLiteral("endRemoteControl"); }
};

// The desktop window service with scripted answers: one observed state for
// any window, the pids that still have windows, frames by window and one
// replacement answer.
class FakeDesktop final : public DesktopService {
public:
    // Returned for whatever window is asked about; the id asked for goes into the queries.
    QVariantMap state;
    // A process listed here still has windows. The name and the other arguments of the question
    // are not looked at.
    std::set<std::int32_t> families;
    std::map<std::int32_t, QVariantMap> frames;
    QVariantMap replacement;
    // Records the state and replacement questions. Frame and family questions are answered without
    // leaving a trace.
    QStringList queries;

    QVariantMap getWinFrame(std::int32_t id) override
    {
        // A window without a scripted frame gives an empty map, the answer for a window that
        // cannot be found.
        const auto it = frames.find(id);
        return it == frames.end() ? QVariantMap{} : it->second;
    }
    QVariantMap observedWindowState(std::int32_t id, std::int32_t, const QString&, const QString&) override
    {
        queries << QStringLiteral("state %1").arg(id);
        return state;
    }
    QVariantMap replacementWindow(std::int32_t id, std::int32_t, const QString&, const QString&, bool loose,
                                  bool preferFullscreen) override
    {
        queries << QStringLiteral("replacement %1 %2 %3").arg(id).arg(loose).arg(preferFullscreen);
        return replacement;
    }
    bool hasWindowFamily(std::int32_t pid, const QString&, const QString&, bool) override
    {
        return families.contains(pid);
    }
    void clearFullscreenDic() override {}
    void clearObservedState(std::int64_t) override {}
};

class FakeDesktopOps final : public DesktopWindowOps {
public:
    QStringList& steps;
    explicit FakeDesktopOps(QStringList& steps) : steps(steps) {}
    bool activateApplication(std::int32_t pid, std::int64_t) override
    {
        steps << QStringLiteral("activate %1").arg(pid);
        return true;
    }
    void setSticky(QWidget*) override {}
};

// An ordinary window at 100,50 with 800x600, smaller than the 1440x900 main screen, so it gets a
// border and is not taken for full screen.
ShareWindowViewModelPtr window(std::int32_t id, std::int32_t pid, bool fluency = false)
{
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = id;
    vm->pid = pid;
    vm->winFrame = QRectF(100, 50, 800, 600);
    vm->isFluency = fluency;
    return vm;
}

// Deliberately 1920x1080 while the fixture's main screen is 1440x900: a check can then tell
// whether the code used the model's frame or the main screen's. Its process id is left unset.
ShareWindowViewModelPtr screen()
{
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = 1;
    vm->isScreen = true;
    vm->winFrame = QRectF(0, 0, 1920, 1080);
    return vm;
}

// Repeats the drain because one delivery may queue the next, and sends the deferred deletions by
// hand, since processEvents does not do so outside a running event loop. Checks that a window is
// really gone depend on it.
void flushMain()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// Holds one controller with its fakes and the values its services answer with. The services
// capture the fixture and read these fields when they are called, so a test may change most of
// them while a share is running. Results are raised on a worker thread and take effect after
// flushMain().
class HomeShare : public ::testing::Test {
protected:
    testsupport::ManualClock clock;
    // Declared before the fakes that keep a reference to it, so that it exists before them and
    // outlives them.
    QStringList steps;
    std::shared_ptr<testsupport::FakeRtcClient> rtc = std::make_shared<testsupport::FakeRtcClient>();
    testsupport::FakeAlertPresenter alerts;
    std::shared_ptr<FakeWindowServer> windows = std::make_shared<FakeWindowServer>();
    DesktopWindowService desktop{windows, 4242};
    std::shared_ptr<FakeActivationPolicy> policy = std::make_shared<FakeActivationPolicy>();
    std::shared_ptr<FakeHooks> hooks = std::make_shared<FakeHooks>(steps);
    FakeHomeWindow home{steps};
    // Empty means that no own number is known; the services read it at each call.
    std::optional<QString> own = QStringLiteral("8001");
    bool multiShare = false;
    // Chooses who watches the shared window: the recorder, or with false the desktop service,
    // which is then polled.
    bool recorderPath = true;
    // What the recorder says about the shared window. Left empty, it makes a tick of the watch
    // fall back to the desktop service.
    std::optional<SharedWindowState> recorderState;
    // The window list from front to back. Empty stands for a list that could not be read, which is
    // different from a list without windows.
    std::optional<std::vector<WindowServerWindow>> stacking;
    FakeDesktopOps ops{steps};
    QString jid = QStringLiteral("ann@zuvanor.local");
    std::shared_ptr<TouchControlConsent> consent;
    FakeDesktop scripted;
    // Read once while make() builds the services, so it has to be set before make(); a later
    // change has no effect on the current share. make() does not reset it.
    bool useScriptedDesktop = false;
    std::vector<std::pair<QString, nlohmann::json>> pushed;
    // Counted apart from the steps, so the exact step lists in the tests do not have to name it.
    // Tests that compare it set it to zero first.
    int stopObservings = 0;
    std::unique_ptr<HomeShareController> share;

    void SetUp() override { make(); }

    // A new share on new fakes (tables call it per row).
    void make()
    {
        // The old share goes first and its deferred deletions run before the step list is cleared.
        // In the other order its last calls would show up among the next row's steps.
        share.reset();
        flushMain();
        steps.clear();
        rtc = std::make_shared<testsupport::FakeRtcClient>();
        policy = std::make_shared<FakeActivationPolicy>();
        // Cleared so that a later check for a callback proves that the picker was opened in this
        // row.
        home.chosen = {};
        own = QStringLiteral("8001");
        multiShare = false;
        recorderPath = true;
        recorderState.reset();
        stacking.reset();
        hooks->wb.reset();
        hooks->drawing = false;
        HomeShareServices s;
        s.rtc = rtc;
        s.operateScreenShare = [this](const ScreenShareOperateType& op) { steps << operationText(op); };
        // Only the microphone command is logged; other device commands are dropped, so they do not
        // disturb the expected lists.
        s.sendDeviceCommand = [this](const RTCDeviceCommandType& c) {
            if (const auto* mic = std::get_if<RTCDeviceCommandType::mic>(&c))
                steps << QStringLiteral("mic %1").arg(mic->mute);
        };
        // Only the hang-up matters here: it is what sets the end of a direct share apart from the
        // end of a share into a meeting.
        s.sendP2PDialCommand = [this](const RTCP2PDialCommandType& c) {
            if (std::holds_alternative<RTCP2PDialCommandType::hangup>(c))
                steps << QStringLiteral("hangup");
        };
        s.alerts = &alerts;
        s.desktop = useScriptedDesktop ? static_cast<DesktopService*>(&scripted) : &desktop;
        s.activationPolicy = policy;
        s.hooks = hooks;
        s.isMultiShare = [this] { return multiShare; };
        // The controller can write this as well as read it; the end of a share is expected to set
        // it back to false.
        s.setMultiShare = [this](bool on) { multiShare = on; };
        s.saveShareRecord = [this](const QString& number, const QString& name, int type) {
            steps << QStringLiteral("record %1 %2 %3").arg(number, name).arg(type);
        };
        s.ownNumber = [this] { return own; };
        s.nickName = [] { return QStringLiteral("Ann"); };
        s.mainScreen = [] { return QRectF(0, 0, 1440, 900); };
        s.screens = [] { return WindowGeometry::Screens{QRectF(0, 0, 1440, 900)}; };
        s.usesRecorderPath = [this] { return recorderPath; };
        s.startObservingSharedWindow = [this](std::int32_t id, std::int32_t, const QString&, const QRectF&) {
            steps << QStringLiteral("observe %1").arg(id);
        };
        s.stopObservingSharedWindow = [this] { ++stopObservings; };
        s.sharedWindowState = [this] { return recorderState; };
        s.windowList = [this] { return stacking; };
        s.updateRemoteTarget = [this](const QRectF& r, std::uint32_t id) {
            steps << QStringLiteral("target %1 %2").arg(rectText(r)).arg(id);
        };
        s.desktopOps = &ops;
        s.startP2PDesktopShare = [this](std::int64_t id, std::int64_t pid, bool isScreen, bool fluency) {
            steps << QStringLiteral("desktopShare %1 %2 %3 %4").arg(id).arg(pid).arg(isScreen).arg(fluency);
        };
        s.ownJid = [this] { return jid; };
        // The consent object is real. Its first service sends messages to the device, which are
        // logged here with the prefix "consent ", so a test can see both what was sent and that
        // nothing was.
        consent = std::make_shared<TouchControlConsent>(TouchControlConsent::Services{
            [this](const QString& m) { steps << QStringLiteral("consent ") + m; }, {}, {}, [] { return true; }, {}});
        s.touchConsent = consent;
        pushed.clear();
        s.sendPushData = [this](const QString& type, const nlohmann::json& body) { pushed.emplace_back(type, body); };
        share = std::make_unique<HomeShareController>(s, home);
        // The observers are registered for the share just built, so each make() has to register
        // them again. Writing the notices into the step list shows where they fall between the
        // other calls.
        rt::NotificationCenter::defaultCenter().observe(kJoinRoomSuccessNotify, share.get(), [this](const auto&) {
            steps << QStringLiteral("joinNotice");
        });
        rt::NotificationCenter::defaultCenter().observe(kExitRoomSuccessNotify, share.get(), [this](const auto&) {
            steps << QStringLiteral("exitNotice");
        });
    }

    void TearDown() override
    {
        // The share goes while the fakes it refers to still exist; its windows are deleted before
        // the next test counts top-level widgets.
        share.reset();
        flushMain();
    }

    // The share-to-number entry, then a pick of `vm`.
    void pick(const ShareWindowViewModelPtr& vm, bool voice = false, bool fluency = false,
              ShareJoinType type = ShareJoinType::forRoom)
    {
        // Without a shared model the picker is opened for the number 12345. With one, the pick
        // goes through the bar's "new share" action, as it does for a running share.
        if (!share->shareWinVM)
            share->showShareWindowList(QStringLiteral("12345"), QStringLiteral("12345"), type, true, false, true);
        else
            share->didNewShare();
        ASSERT_TRUE(home.chosen);
        home.chosen(vm, voice, fluency);
    }

    // The layer's result, raised on a worker thread as the real layer does.
    void result(bool isSuccess, WirelessShareCode code)
    {
        // join() keeps the references captured by the worker valid. The controller handles the
        // result on the main thread, so nothing has changed until the flush that follows.
        std::thread([&] { rtc->notify([&](RTCClientProtocol& d) { d.didWirelessShareStatus(isSuccess, code); }); })
            .join();
        flushMain();
    }

    // Takes a share all the way to connected with its bar up, then clears the steps, so that a
    // test's expected list begins with its own actions.
    void connect(const ShareWindowViewModelPtr& vm, ShareJoinType type = ShareJoinType::forRoom)
    {
        pick(vm, false, false, type);
        result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QStringLiteral("Room")});
        ASSERT_TRUE(share->shareWinMenuVC);
        steps.clear();
    }

    // Picks the start calls out of the client's log, so presence and delegate calls do not get in
    // the way.
    QStringList startCalls() const { return rtc->calls().filter(QStringLiteral("startWirelessShare")); }
};

TEST_F(HomeShare, FirstPickStartsTheWirelessShareWithItsArguments)
{
    struct Case {
        const char* name;
        ShareJoinType type;
        std::optional<QString> own;
        QString expected;
    };
    // The line starts with own number, called number, window id and process id. The direct share
    // differs in the last flag. Without an own number the first argument is empty, which shows as
    // two spaces after the call's name.
    const Case cases[] = {
        {"room", ShareJoinType::forRoom, QStringLiteral("8001"),
         "startWirelessShare 8001 12345 41 7 false true Ann delegate true false true false false"},
        {"p2p", ShareJoinType::forP2P, QStringLiteral("8001"),
         "startWirelessShare 8001 12345 41 7 false true Ann delegate true false true false true"},
        {"no own number", ShareJoinType::forRoom, std::nullopt,
         "startWirelessShare  12345 41 7 false true Ann delegate true false true false false"},
    };
    for (const auto& c : cases) {
        make();
        own = c.own;
        pick(window(41, 7), false, true, c.type);
        EXPECT_EQ(startCalls(), QStringList{c.expected}) << c.name;
        // The wait is shown from the pick until the result arrives; the bar has to stay away until
        // then.
        EXPECT_TRUE(alerts.progressShowing()) << c.name;
        EXPECT_TRUE(alerts.calls().contains(QStringLiteral("progress ") + tr("connecting_tips1"))) << c.name;
        // Nothing is shown before the result.
        EXPECT_FALSE(share->shareWinMenuVC) << c.name;
    }
}

TEST_F(HomeShare, ConnectionShowsTheBarInOrder)
{
    pick(window(41, 7));
    // Drops the picker's own steps, so the list below holds just what the result caused.
    steps.clear();
    result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QString()});
    // The policy first (its log line), the record even with an empty name,
    // the microphone after the bar and the closed picker.
    EXPECT_EQ(policy->calls, QStringList{"set 1"});
    // The exact order is the point. The room id r1 is recorded with an empty name, hence the two
    // spaces, and type 1. The watch starts before the picker is hidden, and the microphone is
    // switched last.
    EXPECT_EQ(steps, (QStringList{"record r1  1", "joinNotice", "observe 41", "hidePicker", "mic 1"}));
    EXPECT_TRUE(share->windowSizeTimer.isActive());
    // No ring yet: it appears when the watch first sees the window, not when the connection is
    // reported.
    EXPECT_FALSE(share->borderWinVC);
    ASSERT_TRUE(share->shareWinMenuVC);
    ShareMenuController* bar = share->shareWinMenuVC->contentViewController();
    EXPECT_EQ(bar->shareType(), ShareMenuType::wifiWindow(41));
    ASSERT_TRUE(share->shareViewModel);
    EXPECT_TRUE(share->shareViewModel->banMic);
    EXPECT_TRUE(share->shareViewModel->banVideo);
    EXPECT_TRUE(share->shareViewModel->banVoice);
    EXPECT_FALSE(share->shareViewModel->isPuase);
    // The bar is at least 287 wide for a single share; with multi-share the projection test
    // accepts 232.
    EXPECT_GE(share->shareWinMenuVC->width(), 287);
    EXPECT_FALSE(alerts.progressShowing());
    EXPECT_TRUE(rtc->calls().contains(QStringLiteral("setShareDelegate")));
}

// Each connection of the share that comes up reports it connected once more:
// the bar is shown again and keeps a pause the user chose.
TEST_F(HomeShare, APausedShareStaysPausedWhenItIsReportedConnectedAgain)
{
    connect(window(41, 7));
    ShareMenuController* bar = share->shareWinMenuVC->contentViewController();
    // The pause goes through the real button, so the view model and the button's text change as
    // they do for a person.
    bar->btnPuase->click();
    ASSERT_TRUE(share->shareViewModel->isPuase);
    result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QStringLiteral("Room")});
    ASSERT_TRUE(share->shareWinMenuVC);
    // Fetched again, because the second report shows the bar anew and the earlier pointer need not
    // be the current one.
    bar = share->shareWinMenuVC->contentViewController();
    EXPECT_TRUE(bar->viewModel->isPuase);
    EXPECT_EQ(bar->btnPuase->title(), tr("share_continue"));
    EXPECT_EQ(bar->lblStatusTips1->text(), QStringLiteral("| ") + tr("share_paused"));
}

TEST_F(HomeShare, ResultTable)
{
    struct Case {
        const char* name;
        bool isSuccess;
        WirelessShareCode code;
        // The text key of the expected alert. Empty means that the result is handled without
        // telling the person.
        std::optional<const char*> alert;
        bool ended;
    };
    // A failure ends the share whether or not it has an alert of its own. A success that is not
    // the connection itself takes down the wait but keeps the share, since the connection may
    // still follow.
    const Case cases[] = {
        {"noExist", false, WirelessShareCode::noExist{}, "share_number_error", true},
        {"limit", false, WirelessShareCode::limit{}, "share_limit_error", true},
        {"lock", false, WirelessShareCode::lock{}, "share_lock_error", true},
        {"call", false, WirelessShareCode::call{}, "device_busy", true},
        {"other", false, WirelessShareCode::other{}, "share_failure", true},
        {"captureError", false, WirelessShareCode::captureError{}, "share_failure", true},
        {"offline", false, WirelessShareCode::offline{}, std::nullopt, true},
        {"p2p values", false, WirelessShareCode::p2p{}, std::nullopt, true},
        {"captureSuccess", true, WirelessShareCode::captureSuccess{}, std::nullopt, false},
        {"random success", true, WirelessShareCode::random{}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        make();
        pick(window(41, 7));
        steps.clear();
        // The alerts object is not rebuilt by make(), so each row compares with the count it
        // started from.
        const auto tipsBefore = alerts.tips().size();
        result(c.isSuccess, c.code);
        EXPECT_FALSE(alerts.progressShowing()) << c.name;
        if (c.alert) {
            ASSERT_EQ(alerts.tips().size(), tipsBefore + 1) << c.name;
            EXPECT_EQ(alerts.tips().back().info, tr(*c.alert)) << c.name;
            EXPECT_EQ(alerts.tips().back().confirm, tr("know_title")) << c.name;
        } else {
            EXPECT_EQ(alerts.tips().size(), tipsBefore) << c.name;
        }
        EXPECT_EQ(share->shareWinVM == nullptr, c.ended) << c.name;
        EXPECT_EQ(steps.count(QStringLiteral("terminal")), c.ended ? 1 : 0) << c.name;
        // No row may leave a record: a refused number is not part of the history, and a success
        // short of a connection is too early for one.
        EXPECT_FALSE(steps.filter(QStringLiteral("record")).size()) << c.name;
        if (c.ended) {
            // A second end (the alert's button) finds no share: nothing is sent again.
            alerts.answer(AlertClickType::confirm);
            EXPECT_EQ(steps.count(QStringLiteral("terminal")), 1) << c.name;
        }
    }
}

TEST_F(HomeShare, RepickAndSwitch)
{
    connect(window(41, 7));
    // The same window, same fluency: nothing to the layer; border closed, watch restarted.
    pick(window(41, 7));
    // Picking the same window again sends nothing to the layer: the list has the picker opened and
    // hidden and the watch started once more, without a switch and without a fluency change.
    EXPECT_EQ(steps, (QStringList{"picker", "hidePicker", "observe 41"}));
    steps.clear();
    pick(window(41, 7), false, true);
    // Same window, other fluency: one fluency message and no switch. As the source stays the same,
    // no source change is noted for the whiteboard either.
    EXPECT_EQ(steps.filter(QStringLiteral("fluency")), QStringList{"fluency 1"});
    EXPECT_FALSE(share->pendingWhiteboardSourceChangeContext);

    // Another window while paused: un-paused, resumed by the switch.
    share->shareViewModel->setIsPuase(true);
    steps.clear();
    pick(window(52, 9));
    // Window 52 of process 9, no screen, no fluency, and 1 for resume. The last flag is set
    // because the share was paused; the switch itself takes it out of the pause, so no separate
    // resume is sent.
    EXPECT_EQ(steps.filter(QStringLiteral("switch")), QStringList{"switch 52 9 0 0 1"});
    EXPECT_FALSE(share->shareViewModel->isPuase);
    ShareMenuController* bar = share->shareWinMenuVC->contentViewController();
    EXPECT_EQ(bar->shareType(), ShareMenuType::wifiWindow(52));
    ASSERT_TRUE(share->pendingWhiteboardSourceChangeContext);
    // The controller keeps where the share came from until the layer answers the switch; the
    // answer then decides whether the whiteboard is told.
    EXPECT_EQ(share->pendingWhiteboardSourceChangeContext->fromWinID, 41);
    EXPECT_EQ(share->pendingWhiteboardSourceChangeContext->toWinID, 52);

    // To a screen, not paused: the desktop bar, no resume.
    steps.clear();
    pick(screen());
    // A screen goes out as id 1 with process 0 and the screen flag set. Nothing was paused this
    // time, so the resume flag is 0.
    EXPECT_EQ(steps.filter(QStringLiteral("switch")), QStringList{"switch 1 0 1 0 0"});
    // The bar fetched before the switch is still the one in use; it changes its type and is not
    // rebuilt.
    EXPECT_EQ(bar->shareType(), ShareMenuType::wifiDesktop());
}

TEST_F(HomeShare, ASwitchBeforeTheBarIsRefused)
{
    // Picked but without a result yet, so there is no bar. A second pick in this state must change
    // neither the model nor the layer's share.
    pick(window(41, 7));
    const ShareWindowViewModelPtr first = share->shareWinVM;
    steps.clear();
    pick(window(52, 9));
    EXPECT_TRUE(steps.filter(QStringLiteral("switch")).isEmpty());
    EXPECT_EQ(share->shareWinVM, first);
    EXPECT_FALSE(share->pendingWhiteboardSourceChangeContext);
}

TEST_F(HomeShare, ACancelledShareStopsWhenItConnectsLate)
{
    pick(window(41, 7), false, false, ShareJoinType::forP2P);
    steps.clear();
    ASSERT_TRUE(alerts.cancelProgress());
    // The record of a cancelled call uses the number for the name as well, since no name is known,
    // and type 2.
    EXPECT_EQ(steps.first(), QStringLiteral("record 12345 12345 2"));
    EXPECT_FALSE(share->shareWinVM);
    steps.clear();
    result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QStringLiteral("Room")});
    // The late success belongs to a share that was given up, so it is answered with an end. The
    // hang-up is added because this was a direct share.
    EXPECT_EQ(steps, (QStringList{"terminal", "hangup"}));
    EXPECT_FALSE(share->shareWinMenuVC);
    // Stopped once: what follows is not this share's.
    result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QStringLiteral("Room")});
    // The steps were not cleared in between, so the same list means that the second success added
    // nothing.
    EXPECT_EQ(steps, (QStringList{"terminal", "hangup"}));
}

TEST_F(HomeShare, AnotherScreensShareIsLeftAlone)
{
    // The states in which a result is not the answer to a request of this
    // share: none made, one that ended, one refused, one whose late success
    // was already stopped.
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    // Each row reaches the state "no request of ours is open" in another way. The controller hears
    // the results of other shares too, because the layer reports to all its listeners, and it has
    // to tell them apart by its own request state.
    const Case cases[] = {
        {"no request", [] {}},
        {"after an ended share",
         [this] {
             connect(window(41, 7));
             share->didEndShare();
         }},
        {"after a refusal",
         [this] {
             pick(window(41, 7));
             result(false, WirelessShareCode::noExist{});
             alerts.answer(AlertClickType::confirm);
         }},
        {"after a stopped late success",
         [this] {
             pick(window(41, 7), false, false, ShareJoinType::forP2P);
             ASSERT_TRUE(alerts.cancelProgress());
             result(true, WirelessShareCode::captureSuccess{});
         }},
        {"after a direct share that the person took and that ended",
         [this] {
             pick(window(41, 7), false, false, ShareJoinType::forP2P);
             share->callConnectState(RTCConnectionStatus::connected, QStringLiteral("900"), QStringLiteral("Bob"));
             share->didEndShare();
         }},
    };
    for (const auto& c : cases) {
        make();
        c.before();
        steps.clear();
        const auto tips = alerts.tips().size();
        // Another screen (a meeting page starting its own share) waits for it.
        alerts.showProgressAlert();
        // Two successes and two failures in a row. None may log a step, raise an alert or take
        // down the wait that the other screen is showing.
        result(true, WirelessShareCode::captureSuccess{});
        result(true, WirelessShareCode::connectSuccess{QStringLiteral("90001"), QStringLiteral("Room")});
        result(false, WirelessShareCode::captureError{});
        result(false, WirelessShareCode::offline{});
        EXPECT_TRUE(steps.isEmpty()) << c.name << ": " << steps.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(alerts.tips().size(), tips) << c.name;
        EXPECT_TRUE(alerts.progressShowing()) << c.name;
        EXPECT_FALSE(share->shareWinMenuVC) << c.name;
        // Foreign results must not move the request state either, or the next one would be taken
        // for an answer to this share.
        EXPECT_EQ(share->wirelessRequest(), HomeShareController::WirelessRequest::none) << c.name;
    }
}

TEST_F(HomeShare, AShareStartedForItElsewhereIsItsOwn)
{
    // A share moved into a meeting is started with this share's listener.
    share->shareWinVM = window(41, 7);
    // Marks a result as expected without starting anything. Without this call the success below
    // would be ignored as belonging to someone else.
    share->awaitWirelessResult();
    result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QStringLiteral("Room")});
    EXPECT_TRUE(share->shareWinMenuVC);
    EXPECT_EQ(share->wirelessRequest(), HomeShareController::WirelessRequest::connected);
}

TEST_F(HomeShare, EndingTable)
{
    struct Case {
        const char* name;
        ShareJoinType type;
        bool multiShare;
        bool hangsUp;
    };
    // The hang-up is sent for a direct share outside multi-share mode. The other three rows end
    // without it.
    const Case cases[] = {
        {"room", ShareJoinType::forRoom, false, false},
        {"room, multi-share", ShareJoinType::forRoom, true, false},
        {"p2p", ShareJoinType::forP2P, false, true},
        {"p2p, multi-share", ShareJoinType::forP2P, true, false},
    };
    for (const auto& c : cases) {
        make();
        connect(window(41, 7), c.type);
        // Switched on after the connection, so it affects the end alone. The end has to clear it
        // again, which is checked below.
        multiShare = c.multiShare;
        policy->calls.clear();
        // Guarded, so it becomes null when the window is deleted. This is checked after the share
        // is destroyed and the deferred deletions have run.
        QPointer<ShareMenuWindowController> barWindow = share->shareWinMenuVC;
        share->didEndShare();
        EXPECT_EQ(steps.contains(QStringLiteral("hangup")), c.hangsUp) << c.name;
        EXPECT_EQ(steps.count(QStringLiteral("terminal")), 1) << c.name;
        EXPECT_TRUE(steps.contains(QStringLiteral("exitNotice"))) << c.name;
        EXPECT_TRUE(steps.contains(QStringLiteral("closeWhiteboard"))) << c.name;
        EXPECT_FALSE(share->borderWinVC) << c.name;
        EXPECT_FALSE(share->windowSizeTimer.isActive()) << c.name;
        // The connection asked for 1 and the end asks for 0; the log was cleared in between, so
        // this is the end's single call.
        EXPECT_EQ(policy->calls, QStringList{"set 0"}) << c.name;
        EXPECT_FALSE(share->shareWinVM) << c.name;
        EXPECT_FALSE(share->shareWinMenuVC) << c.name;
        EXPECT_FALSE(share->shareViewModel) << c.name;
        EXPECT_TRUE(share->number.isEmpty()) << c.name;
        EXPECT_FALSE(multiShare) << c.name;
        share.reset();
        flushMain();
        EXPECT_FALSE(barWindow) << c.name;
    }

    // A projection: the stop message, capture and module released, online again.
    make();
    share->shareHighWinVM = window(41, 7);
    share->device = ShareScreenDevice{QStringLiteral("10.0.0.9"), QStringLiteral("9000"), QStringLiteral("60001"),
                                      QStringLiteral("Room A")};
    share->didEndShare();
    // The device is told first, then remote control ends and the capture stops. Stopping the
    // module earlier would leave nothing to carry the message.
    EXPECT_EQ(steps.mid(0, 3),
              (QStringList{"projection {\"Event\":\"StopScreenShare\"}", "endRemoteControl", "stopProjection"}));
    EXPECT_TRUE(rtc->calls().contains(QStringLiteral("setPresence 0 false")));
    EXPECT_FALSE(share->shareHighWinVM);
    EXPECT_FALSE(share->device);
    // A projection has no whiteboard of its own to close, unlike a share to a number.
    EXPECT_FALSE(steps.contains(QStringLiteral("closeWhiteboard")));

    // No share: only the bookkeeping; the border stays.
    steps.clear();
    // The key of an earlier capture decision. Even an end without a share has to forget it, so
    // that it cannot hold back a move of the next share.
    share->desktopObservedCaptureSwitchKey = QStringLiteral("k");
    share->didEndShare();
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_FALSE(share->desktopObservedCaptureSwitchKey);
}

TEST_F(HomeShare, ClearStatusFallsBackToAShareOfTheDevicesNumber)
{
    const ShareScreenDevice room{QStringLiteral("10.0.0.9"), QStringLiteral("9000"), QStringLiteral("60001"),
                                 QStringLiteral("Room A")};
    // Hung up first: the projection is gone, no fallback.
    share->shareHighWinVM = window(41, 7);
    share->device = room;
    // With the second argument set the projection ends for good: model and device are dropped and
    // no call to the device's number is made, although the device was known.
    share->clearStatus(true, true);
    EXPECT_TRUE(startCalls().isEmpty());
    EXPECT_FALSE(share->device);
    EXPECT_FALSE(share->shareHighWinVM);

    // The projection ends whole; its source goes to the device's number and
    // the wait says why.
    const ShareWindowViewModelPtr projected = window(41, 7);
    share->didHighShareChangeMode4Lower(room, projected, false, false);
    share->showHighScreenShareMenuWindow();
    // Grants touch control, which brings up the mark, so the test can see that the mark goes with
    // the projection.
    consent->answerRequest(consent->session(), true);
    ASSERT_TRUE(share->touchControlMark);
    steps.clear();
    share->clearStatus(true, false);
    // The device's number 60001 is now the called number, and window 41 of process 7 is still the
    // source. The second flag after "delegate" is set here but not for an ordinary share to a
    // number.
    EXPECT_EQ(startCalls(),
              QStringList{"startWirelessShare 8001 60001 41 7 false true Ann delegate true true true false false"});
    // The very same model object moves from the projection to the share, so the person's choices
    // on it are kept.
    EXPECT_EQ(share->shareWinVM, projected);
    EXPECT_FALSE(share->shareHighWinVM);
    EXPECT_FALSE(share->device);
    EXPECT_FALSE(share->shareWinMenuVC);
    EXPECT_FALSE(share->touchControlMark);
    EXPECT_FALSE(share->borderWinVC);
    // The home window is told of the exit before the module is stopped; the filter leaves out the
    // unrelated steps between them.
    EXPECT_EQ(steps.filter(QRegularExpression(QStringLiteral("^(exitNotice|stopProjection)"))),
              (QStringList{"exitNotice", "stopProjection"}));
    EXPECT_EQ(alerts.calls().last(), "progress " + tr("high_to_meeting"));

    // Without a device nothing falls back.
    make();
    share->shareHighWinVM = window(41, 7);
    // There is a projected window but no device, so there is no number to call.
    share->clearStatus(true, false);
    EXPECT_TRUE(startCalls().isEmpty());
}

// A projection's share through a meeting to a device that never takes it
// ends with the projection's no-answer notice 30 s after the projection
// started, however late the fall-back came; one that connected in time, or
// was cancelled, is left alone.
TEST_F(HomeShare, AMeetingFallbackThatNeverConnectsEndsWithANoticeAtItsBound)
{
    const ShareScreenDevice room{QStringLiteral("10.0.0.9"), QStringLiteral("9000"), QStringLiteral("60001"),
                                 QStringLiteral("Room A")};
    struct Case {
        const char* name;
        // How long the projection had already been waiting when the fall-back began.
        rt::Millis beforeFallback;
        // What happens between the fall-back and the bound.
        std::function<void()> meanwhile;
        bool ends;
    };
    const Case cases[] = {
        {"no answer", rt::Millis(0), [] {}, true},
        {"no answer, fallback after the projection's own wait", rt::Millis(15000), [] {}, true},
        {"connected", rt::Millis(0),
         [this] { result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QStringLiteral("Room A")}); },
         false},
        {"cancelled", rt::Millis(0), [this] { alerts.cancelProgress(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        const ShareWindowViewModelPtr projected = window(41, 7);
        share->didHighShareChangeMode4Lower(room, projected, false, false);
        clock.advance(c.beforeFallback);
        share->clearStatus(true, false);
        ASSERT_EQ(share->wirelessRequest(), HomeShareController::WirelessRequest::waiting);
        const auto tips = alerts.tips().size();
        c.meanwhile();
        // The bound counts from the start of the projection, so the time already spent is taken
        // off. With 15000 ms spent, this advance ends one millisecond before the bound just as it
        // does in the rows with 0.
        clock.advance(HomeShareController::kMeetingFallbackWait - c.beforeFallback - rt::Millis(1));
        flushMain();
        EXPECT_EQ(alerts.tips().size(), tips);
        // Sampled one millisecond before the bound: for the rows that end, the share must still
        // have been waiting here, otherwise the notice came too early.
        const bool waiting = share->wirelessRequest() == HomeShareController::WirelessRequest::waiting;
        clock.advance(rt::Millis(1));
        flushMain();
        // Passing the bound must leave a connected or cancelled share without a notice, so its
        // timer has to be harmless by then.
        if (!c.ends) {
            EXPECT_EQ(alerts.tips().size(), tips);
            continue;
        }
        EXPECT_TRUE(waiting);
        ASSERT_EQ(alerts.tips().size(), tips + 1);
        EXPECT_EQ(alerts.tips().back().info, tr("projection_no_answer"));
        EXPECT_EQ(alerts.tips().back().confirm, tr("know_title"));
        EXPECT_FALSE(alerts.progressShowing());
        EXPECT_FALSE(share->shareWinVM);
        EXPECT_NE(share->wirelessRequest(), HomeShareController::WirelessRequest::waiting);
    }
}

// --- Projection to a room device ------------------------------------------------------

namespace {

const ShareScreenDevice kRoomDevice{QStringLiteral("10.0.0.9"), QStringLiteral("9000"), QStringLiteral("60001"),
                                    QStringLiteral("Room A")};

// The projection messages among the steps, parsed.
std::vector<nlohmann::json> projectionMessages(const QStringList& steps)
{
    // Cuts the 11 characters of "projection " off the matching steps and parses the rest. The
    // order of sending is kept, and the comparison does not depend on the order of the keys.
    std::vector<nlohmann::json> out;
    for (const QString& step : steps)
        if (step.startsWith(QLatin1String("projection ")))
            out.push_back(nlohmann::json::parse(step.mid(11).toStdString()));
    return out;
}

} // namespace

TEST_F(HomeShare, ProjectionStartMessages)
{
    struct Case {
        const char* name;
        ShareWindowViewModelPtr vm;
        std::optional<QString> own;
        QString jid;
        nlohmann::json message;
        const char* capture;
    };
    // For the device a whole screen is window 0, although the capture is started with the screen's
    // own id 1. A missing own number or jid is sent as an empty string, so the keys are there in
    // both rows.
    const Case cases[] = {
        {"a screen", screen(), QStringLiteral("8001"), QStringLiteral("ann@zuvanor.local"),
         {{"Event", "StartScreenShare"}, {"Sink", "10.0.0.9:9000"}, {"WindowId", 0}, {"ZUVANORNum", "8001"},
          {"OwnJid", "ann@zuvanor.local"}},
         "desktopShare 1 0 1 0"},
        {"a window, no own number or jid", window(41, 7, true), std::nullopt, QString(),
         {{"Event", "StartScreenShare"}, {"Sink", "10.0.0.9:9000"}, {"WindowId", 41}, {"ZUVANORNum", ""},
          {"OwnJid", ""}},
         "desktopShare 41 7 0 0"},
    };
    for (const auto& c : cases) {
        make();
        own = c.own;
        jid = c.jid;
        // The device travels inside a QVariant; this is what tells the controller to project
        // rather than to call a number.
        share->showShareWindowList(QVariant::fromValue(kRoomDevice));
        ASSERT_TRUE(home.chosen) << c.name;
        // Voice and fluency are both chosen. They are stored on the picked model, while the
        // capture line still ends in 0 for fluency.
        home.chosen(c.vm, true, true);
        EXPECT_EQ(steps.filter(QRegularExpression(QStringLiteral("^(picker|hidePicker|projection|desktopShare)"))),
                  (QStringList{"picker", "hidePicker", "projection " + QString::fromStdString(c.message.dump()),
                               QString::fromLatin1(c.capture)}))
            << c.name;
        EXPECT_EQ(share->shareHighWinVM, c.vm) << c.name;
        EXPECT_TRUE(c.vm->isShareVoice && c.vm->isFluency) << c.name;
        EXPECT_EQ(share->device, kRoomDevice) << c.name;
        EXPECT_EQ(alerts.calls().last(), "progress " + tr("connecting_tips1")) << c.name;
        EXPECT_TRUE(alerts.progressShowing()) << c.name;
        // A session for touch control is open from the start of the projection, before the device
        // has answered, so that a request from it can be matched.
        EXPECT_FALSE(consent->session().isEmpty()) << c.name;
    }

    // Giving up the wait records the device (not the number field) and ends it all.
    steps.clear();
    // Cancels the wait of the last row, which projected a window. The record names the device by
    // number and name, and its type 2 is the one used for a call that did not come about.
    ASSERT_TRUE(alerts.cancelProgress());
    EXPECT_EQ(steps.mid(0, 4), (QStringList{"record 60001 Room A 2", "projection {\"Event\":\"StopScreenShare\"}",
                                            "endRemoteControl", "stopProjection"}));
    EXPECT_FALSE(share->shareHighWinVM);
    EXPECT_FALSE(share->device);
    EXPECT_TRUE(consent->session().isEmpty());
}

TEST_F(HomeShare, ProjectionBarOnSuccess)
{
    for (const bool multi : {false, true}) {
        make();
        multiShare = multi;
        // Before any projection: nothing at all.
        share->showHighScreenShareMenuWindow();
        EXPECT_TRUE(steps.isEmpty());
        EXPECT_FALSE(share->shareWinMenuVC);

        // Starts the projection with fluency chosen and without voice. This puts the model and the
        // device in place, which the bar needs before it can be shown.
        share->didHighShareChangeMode4Lower(kRoomDevice, window(41, 7), false, true);
        steps.clear();
        share->showHighScreenShareMenuWindow();
        ASSERT_TRUE(share->shareWinMenuVC) << multi;
        // In multi-share mode the bar may be narrower, 232 instead of 287.
        EXPECT_GE(share->shareWinMenuVC->width(), multi ? 232 : 287) << multi;
        ShareMenuController* bar = share->shareWinMenuVC->contentViewController();
        EXPECT_EQ(bar->shareType(), ShareMenuType::wifiWindow(41));
        EXPECT_FALSE(bar->isRoomWireless);
        EXPECT_TRUE(share->shareViewModel->fluency);
        // The success is recorded first, with type 0, and the join notice comes last, when bar,
        // watch and touch target are in place.
        EXPECT_EQ(steps.first(), QStringLiteral("record 60001 Room A 0"));
        EXPECT_TRUE(steps.contains(QStringLiteral("observe 41")));
        EXPECT_TRUE(steps.contains(QStringLiteral("activate 7")));
        // The whole main screen is the touch target, even for a window.
        EXPECT_EQ(steps.filter(QStringLiteral("target")), QStringList{"target 0,0,1440,900 0"});
        EXPECT_EQ(steps.last(), QStringLiteral("joinNotice"));
        // Presence goes to 1 while the projection runs; its end or failure sets it back to 0.
        EXPECT_TRUE(rtc->calls().contains(QStringLiteral("setPresence 1 false")));
        EXPECT_TRUE(consent->isProjecting());
    }
}

TEST_F(HomeShare, ProjectionSwitchMessages)
{
    // Before the bar: refused, the first pick stays projected.
    const ShareWindowViewModelPtr first = window(41, 7);
    // Begins the projection without showing its bar, which is the state while the device has not
    // yet confirmed.
    share->didHighShareChangeMode4Lower(kRoomDevice, first, false, false);
    steps.clear();
    share->didHighShareChangeMode4Lower(kRoomDevice, window(52, 9), false, false);
    EXPECT_EQ(share->shareHighWinVM, first);
    EXPECT_TRUE(projectionMessages(steps).empty());

    share->showHighScreenShareMenuWindow();
    ShareMenuController* bar = share->shareWinMenuVC->contentViewController();
    ASSERT_TRUE(share->windowSizeTimer.isActive());
    // Each switch moves touch control's target, the ring and the watch to
    // the new source at once.
    auto other = window(63, 9);
    other->winFrame = QRectF(300, 200, 400, 300);
    struct Case {
        const char* name;
        ShareWindowViewModelPtr vm;
        bool paused;
        std::vector<nlohmann::json> sent;
        ShareMenuType type;
        QString target;
        std::optional<QRect> ring;
        QString watch;
    };
    // The rows run one after another on the same projection. A screen is announced as window 0
    // with its id as the screen name. Leaving a pause needs a second message that enables the
    // video again, because the device was told to stop it.
    const Case cases[] = {
        {"to a screen", screen(), false, {{{"Event", "NewShare"}, {"WindowId", 0}, {"ScreenName", "1"}}},
         ShareMenuType::wifiDesktop(), "target 0,0,1920,1080 0", std::nullopt, {}},
        {"to a window while paused",
         window(52, 9),
         true,
         {{{"Event", "NewShare"}, {"WindowId", 52}},
          {{"Event", "AudioVideoEnable"}, {"Type", "Video"}, {"Enable", true}}},
         ShareMenuType::wifiWindow(52), "target 100,50,800,600 52", BorderWindow::frameAround(QRectF(100, 50, 800, 600)),
         "observe 52"},
        {"to another window", other, false, {{{"Event", "NewShare"}, {"WindowId", 63}}},
         ShareMenuType::wifiWindow(63), "target 300,200,400,300 63", BorderWindow::frameAround(other->winFrame),
         "observe 63"},
    };
    for (const auto& c : cases) {
        // The pause is set directly on the view model, so no pause message is sent that would mix
        // with the expected ones.
        share->shareViewModel->setIsPuase(c.paused);
        steps.clear();
        stopObservings = 0;
        // Calls the handler of the picker for a projection directly, with voice on and fluency
        // off.
        share->highSharePicked(kRoomDevice, c.vm, true, false);
        EXPECT_EQ(projectionMessages(steps), c.sent) << c.name;
        EXPECT_EQ(steps.first(), QStringLiteral("hidePicker")) << c.name;
        EXPECT_EQ(share->shareHighWinVM, c.vm) << c.name;
        EXPECT_EQ(bar->shareType(), c.type) << c.name;
        EXPECT_FALSE(share->shareViewModel->isPuase) << c.name;
        EXPECT_TRUE(share->shareViewModel->shareVoice) << c.name;
        // The module is already capturing, so a switch changes the source by message and does not
        // start the capture again.
        EXPECT_TRUE(steps.filter(QStringLiteral("desktopShare")).isEmpty()) << c.name;
        EXPECT_EQ(steps.filter(QStringLiteral("target")), QStringList{c.target}) << c.name;
        // A window is watched (the recorder told which); a screen is not.
        if (c.vm->isScreen)
            EXPECT_EQ(stopObservings, 1) << c.name;
        else
            EXPECT_TRUE(steps.contains(c.watch)) << c.name;
        // A window can move, so it is watched on a timer; a screen has a fixed frame and the timer
        // stops.
        EXPECT_EQ(share->windowSizeTimer.isActive(), !c.vm->isScreen) << c.name;
        if (c.ring) {
            ASSERT_TRUE(share->borderWinVC) << c.name;
            // The ring is in place right after the pick, without waiting for a first tick of the
            // watch.
            EXPECT_EQ(share->borderWinVC->geometry(), *c.ring) << c.name;
        } else {
            EXPECT_FALSE(share->borderWinVC) << c.name;
        }
    }
}

TEST_F(HomeShare, ProjectionErrorCleansUpAndStopsTheCapture)
{
    // Without a projection: online again, the device forgotten.
    share->device = kRoomDevice;
    // With no projected window there is nothing to stop, so the failure sets the presence and
    // forgets the device without a single step.
    share->highShareError();
    EXPECT_FALSE(share->device);
    EXPECT_TRUE(rtc->calls().contains(QStringLiteral("setPresence 0 false")));
    EXPECT_TRUE(steps.isEmpty());

    // Failed while connecting: the home window was never hidden, so nothing
    // brings it over the window in front.
    share->didHighShareChangeMode4Lower(kRoomDevice, window(41, 7), false, false);
    steps.clear();
    // The projection never got its bar. The capture still has to be stopped, since it was started
    // together with the request.
    share->highShareError();
    EXPECT_FALSE(steps.contains(QStringLiteral("exitNotice")));
    EXPECT_TRUE(steps.contains(QStringLiteral("stopProjection")));
    EXPECT_FALSE(share->shareHighWinVM);

    share->didHighShareChangeMode4Lower(kRoomDevice, window(41, 7), false, false);
    share->showHighScreenShareMenuWindow();
    consent->answerRequest(consent->session(), true);
    ASSERT_TRUE(consent->isGranted());
    QPointer<ShareMenuWindowController> barWindow = share->shareWinMenuVC;
    steps.clear();
    share->highShareError();
    // The order for a projection that was running: the home window comes back, remote control
    // ends, the capture stops.
    EXPECT_EQ(steps.filter(QRegularExpression(QStringLiteral("^(exitNotice|endRemoteControl|stopProjection)"))),
              (QStringList{"exitNotice", "endRemoteControl", "stopProjection"}));
    // The module is not told again: the failure's stop went already.
    EXPECT_TRUE(projectionMessages(steps).empty());
    // A grant belongs to one projection. If it survived the failure, the next device would have
    // touch control without asking.
    EXPECT_FALSE(consent->isGranted());
    EXPECT_FALSE(share->shareWinMenuVC);
    EXPECT_FALSE(share->borderWinVC);
    EXPECT_FALSE(share->shareHighWinVM);
    flushMain();
    EXPECT_FALSE(barWindow);
}

TEST_F(HomeShare, TouchControlMarkWithdrawsAndGoesWithTheProjection)
{
    share->didHighShareChangeMode4Lower(kRoomDevice, screen(), false, false);
    share->showHighScreenShareMenuWindow();
    EXPECT_FALSE(share->touchControlMark);
    // Answers a request as the person would by agreeing. The session id ties the answer to this
    // projection.
    consent->answerRequest(consent->session(), true);
    ASSERT_TRUE(share->touchControlMark);
    EXPECT_TRUE(share->touchControlMark->isVisible());
    const QRect bar = share->shareWinMenuVC->frameGeometry();
    // bottom() is the last row inside the bar, so one is added before the gap to get from edge to
    // edge.
    EXPECT_EQ(share->touchControlMark->y(), bar.bottom() + 1 + TouchControlMark::kGap);
    // One pixel of tolerance, because the centres of an even and an odd width cannot meet exactly.
    EXPECT_NEAR(share->touchControlMark->geometry().center().x(), bar.center().x(), 1);

    // Its button takes control back and tells the device.
    steps.clear();
    share->touchControlMark->btnStop->click();
    EXPECT_EQ(steps, QStringList{"consent {\"Event\":\"RejectTouchControl\"}"});
    EXPECT_FALSE(consent->isGranted());
    flushMain();
    EXPECT_FALSE(share->touchControlMark);

    // Granted again, then the projection ends: the mark goes, nothing more is sent.
    consent->answerRequest(consent->session(), true);
    ASSERT_TRUE(share->touchControlMark);
    steps.clear();
    // The end of the projection withdraws the grant silently: the device learns of the end itself,
    // so a rejection on top is not sent.
    share->didEndShare();
    EXPECT_FALSE(share->touchControlMark);
    EXPECT_TRUE(steps.filter(QStringLiteral("consent")).isEmpty());
    EXPECT_FALSE(consent->isGranted());
}

TEST_F(HomeShare, ScreenOnlyJoinRemovesEverySpace)
{
    // Set to the direct type beforehand, so the check at the end shows that joining a meeting puts
    // it back to the room type.
    share->type = ShareJoinType::forP2P;
    // The share-input side calls from its own thread.
    const std::shared_ptr<HomeShareListener> listener = share->listener();
    // The listener is called on another thread and held by a shared pointer, so it lives as long
    // as the call. " 12 34 5 " must arrive as 12345: inner spaces go as well as those at the ends.
    std::thread([listener] { listener->wirelessForScreenOnly(QStringLiteral(" 12 34 5 "), true, "77"); }).join();
    flushMain();
    EXPECT_EQ(steps, QStringList{"meeting 12345 1 77"});
    EXPECT_EQ(share->type, ShareJoinType::forRoom);
}

TEST_F(HomeShare, ProjectionFollowsTheTrackedWindow)
{
    share->shareHighWinVM = window(41, 7);
    // Made by hand, because the projection was set up without its request. The test deletes it at
    // the end itself.
    share->shareWinMenuVC = new ShareMenuWindowController(ShareMenuController::Services{});
    const SharedWindowState first(41, 41, 7, QStringLiteral("Deck"), QRectF(100, 50, 800, 600), true, false, false,
                                  false, false, std::nullopt);
    // The first report of a tracked window only marks the model as started; the window is the one
    // already projected, so the device is not told.
    share->didHighShareChangeMode(first);
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(share->shareHighWinVM->isInited);
    share->didHighShareChangeMode(first);
    // The second report is sent to the device. The video follows 500 ms later: nothing at 499 ms,
    // the resume at 500 ms.
    EXPECT_EQ(steps, QStringList{"projection {\"Event\":\"NewShare\",\"WindowId\":41}"});
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(steps.size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(steps.back(), QStringLiteral("resumeVideo 41"));

    // A share to a number is not followed here.
    steps.clear();
    share->shareHighWinVM.reset();
    // Without a projected model the same report does nothing, even though the bar still exists.
    share->didHighShareChangeMode(first);
    EXPECT_TRUE(steps.isEmpty());
    delete share->shareWinMenuVC.data();
}

TEST_F(HomeShare, MovesIntoAMultiProjectionMeeting)
{
    // A projection: it ends, and a copy of its model not yet started stays.
    auto projected = window(41, 7);
    projected->title = QStringLiteral("Slides");
    projected->isFluency = true;
    // Marked as started, so that the copy's cleared flag can be told from a mere transfer of the
    // fields.
    projected->isInited = true;
    share->shareHighWinVM = projected;
    share->device = ShareScreenDevice{QStringLiteral("10.0.0.9"), QStringLiteral("9000"), QStringLiteral("60001"),
                                      QStringLiteral("Room A")};
    share->convertHighSpeedProjection();
    EXPECT_EQ(steps.value(0), QStringLiteral("projection {\"Event\":\"StopScreenShare\"}"));
    EXPECT_FALSE(share->shareHighWinVM);
    EXPECT_FALSE(share->device);
    ASSERT_TRUE(share->shareWinVM);
    // A new object with the same window, title and fluency. It counts as not started, so the
    // meeting's share handles its first report as a beginning.
    EXPECT_NE(share->shareWinVM, projected);
    EXPECT_EQ(share->shareWinVM->winID, 41);
    EXPECT_EQ(share->shareWinVM->pid, 7);
    EXPECT_EQ(share->shareWinVM->title, QStringLiteral("Slides"));
    EXPECT_TRUE(share->shareWinVM->isFluency);
    EXPECT_FALSE(share->shareWinVM->isInited);

    // A call's share: its model and bar, whose actions now come here.
    make();
    auto callShare = window(52, 9);
    // The controller takes this window over; after the end of the share it must have been deleted,
    // which the guarded pointer shows.
    QPointer<ShareMenuWindowController> bar = new ShareMenuWindowController(ShareMenuController::Services{});
    share->adoptCallShare(callShare, bar);
    EXPECT_EQ(share->shareWinVM, callShare);
    EXPECT_EQ(share->shareWinMenuVC, bar);
    steps.clear();
    // The bar was made without a delegate of this controller. That the pause arrives here proves
    // that adopting it connected the two.
    bar->contentViewController()->delegate()->didPauseShare();
    EXPECT_EQ(steps, QStringList{"puase"});
    share->didEndShare();
    flushMain();
    EXPECT_FALSE(bar);

    // Nothing to take: nothing changes.
    make();
    share->convertHighSpeedProjection();
    // Null for both model and bar must be tolerated and leave no empty share behind.
    share->adoptCallShare(nullptr, nullptr);
    EXPECT_FALSE(share->shareWinVM);
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(HomeShare, BarActionsGoWhereTheShareIs)
{
    // No share: nothing.
    share->didPauseShare();
    share->didResumeShare();
    share->didNewShare();
    EXPECT_TRUE(steps.isEmpty());

    // A projection: the module's messages only; a new pick opens the picker for its device.
    share->shareHighWinVM = window(41, 7);
    share->device = ShareScreenDevice{QStringLiteral("10.0.0.9"), QStringLiteral("9000"), QStringLiteral("60001"),
                                      QStringLiteral("Room A")};
    share->didPauseShare();
    share->didResumeShare();
    // Pausing a projection is a matter between the module and the device: video off, then on. The
    // layer's own pause and resume, which the last part of this test expects for a share to a
    // number, do not appear.
    EXPECT_EQ(steps, (QStringList{"projection {\"Enable\":false,\"Event\":\"AudioVideoEnable\",\"Type\":\"Video\"}",
                                  "projection {\"Enable\":true,\"Event\":\"AudioVideoEnable\",\"Type\":\"Video\"}"}));
    std::optional<ShareScreenDevice> picked;
    // Replaced to catch the pick, so the test sees which device the picker was opened for without
    // running a real switch.
    share->highSharePicked = [&](const ShareScreenDevice& d, const ShareWindowViewModelPtr&, bool, bool) {
        picked = d;
    };
    share->didNewShare();
    ASSERT_TRUE(home.chosen);
    EXPECT_EQ(home.current, share->shareHighWinVM);
    home.chosen(window(52, 9), false, false);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->num, QStringLiteral("60001"));
    // Fluency goes to the layer and leaves the projected model alone.
    steps.clear();
    share->didChangeFluency(true);
    // The change is handed to the layer as for a share to a number, while the flag on the
    // projected model keeps its value.
    EXPECT_EQ(steps, QStringList{"fluency 1"});
    EXPECT_FALSE(share->shareHighWinVM->isFluency);

    // Anything but a device opens no picker.
    steps.clear();
    // The number as plain text is not a device; the request is dropped before the picker opens.
    share->showShareWindowList(QVariant(QStringLiteral("60001")));
    EXPECT_TRUE(steps.isEmpty());

    // A share to a number: the layer's operations.
    make();
    connect(window(41, 7));
    share->didPauseShare();
    share->didResumeShare();
    EXPECT_EQ(steps, (QStringList{"puase", "resume"}));
}

TEST_F(HomeShare, LaserPenFollowsTheBar)
{
    connect(window(41, 7));
    share->releaseWinTimer(); // its ticks are not looked at here
    // Another tool: nothing scheduled.
    share->didShowShareMenu();
    // Longer than the 200 ms delay of the laser messages, so a scheduled one would have shown up
    // by now.
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(steps.isEmpty());

    hooks->laser = true;
    share->didShowShareMenu();
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(steps.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    // While the bar is shown the laser is off, so the pointer can use the bar; the message leaves
    // 200 ms after the bar appears.
    EXPECT_EQ(steps, QStringList{"wb tool_laserpen {\"enable\":false}"});
    steps.clear();
    share->didHideShareMenu();
    clock.advance(std::chrono::milliseconds(200));
    // With the bar hidden the overlay takes the mouse again before the laser is switched on; in
    // the other order the laser would start on a window the pointer still passes through.
    EXPECT_EQ(steps, (QStringList{"ignoresMouse 0", "wb tool_laserpen {\"enable\":true}"}));
}

// --- Border, watch, switch result and follow ----------------------------------------

namespace {

// An ordinary window with an owner's name and, if wanted, its own frame. The owner decides whether
// the presentation rules apply.
ShareWindowViewModelPtr named(std::int32_t id, std::int32_t pid, const char* owner, QRectF frame = {100, 50, 800, 600})
{
    auto vm = window(id, pid);
    vm->winName = QString::fromLatin1(owner);
    vm->winFrame = frame;
    return vm;
}

// An entry of the window list, on screen and in layer 0 unless told otherwise, which is what the
// front window check counts.
WindowServerWindow listed(std::int32_t id, std::int32_t pid, const char* owner, const char* title, QRectF frame,
                          int layer = 0)
{
    WindowServerWindow w;
    w.entry.windowID = id;
    w.entry.title = QString::fromLatin1(title);
    w.entry.frame = frame;
    w.entry.isOnScreen = true;
    w.entry.windowLayer = layer;
    w.ownerPID = pid;
    w.ownerName = QString::fromLatin1(owner);
    return w;
}

// The live border windows (a closed one is deleted).
int borderWindows()
{
    // Deferred deletions are run first, so a border that was closed but not yet deleted is not
    // counted as a second one.
    flushMain();
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += dynamic_cast<BorderWindow*>(w) != nullptr;
    return n;
}

} // namespace

TEST_F(HomeShare, PresentationGeometryOnOneScreen)
{
    // Which owners make a presentation share.
    const std::pair<const char*, bool> owners[] = {
        {"Google Chrome", true}, {"WPS Office", true}, {"Microsoft POWERPOINT", true}, {"Keynote", false},
        {"Notes", false}};
    for (const auto& [owner, yes] : owners) {
        share->shareWinVM = named(41, 7, owner);
        EXPECT_EQ(share->isPresentationAppShare(), yes) << owner;
    }

    struct Case {
        const char* name;
        const char* owner;
        QRectF rect;
        bool toolbar, auxiliary, sized;
    };
    // The same rectangle is judged differently by owner, as the last two rows show. The
    // half-screen slide is exactly 50 % of the width (720 of 1440) and 85 % of the height (765 of
    // 900). A small centred window counts as auxiliary when it reaches low enough: its bottom is
    // at 400 of 900 in the row that fails and at 660 in the one that passes.
    const Case cases[] = {
        {"presenter tool bar", "PowerPoint", {100, 40, 1200, 150}, true, true, false},
        {"too high for a tool bar", "PowerPoint", {100, 40, 1200, 230}, false, false, false},
        {"small window at the left edge", "PowerPoint", {60, 100, 400, 300}, false, true, false},
        {"small window centred high up", "PowerPoint", {520, 100, 400, 300}, false, false, false},
        {"small window centred, reaching 72 %", "PowerPoint", {520, 360, 400, 300}, false, true, false},
        {"small window centred near the bottom", "PowerPoint", {520, 580, 400, 300}, false, true, false},
        {"half-screen slide at the left", "Chrome", {0, 135, 720, 765}, false, false, true},
        {"the same from another program", "Notes", {0, 135, 720, 765}, false, false, false},
        {"tool bar of another program", "Notes", {100, 40, 1200, 150}, false, false, false},
    };
    for (const Case& c : cases) {
        share->shareWinVM = named(41, 7, c.owner);
        EXPECT_EQ(share->isPresentationToolbarRect(c.rect), c.toolbar) << c.name;
        EXPECT_EQ(share->isPresentationAuxiliaryRect(c.rect), c.auxiliary) << c.name;
        EXPECT_EQ(share->isPresentationSizedRect(c.rect), c.sized) << c.name;
    }

    // The rectangle that stands for the presentation.
    share->shareWinVM = named(41, 7, "Chrome");
    EXPECT_EQ(share->adjustedShareRect({0, 135, 720, 765}, false), QRectF(0, 0, 720, 900)); // stretched
    const QRectF centred(36, 45, 1368, 810);                                              // 95 % x 90 %
    EXPECT_EQ(share->adjustedShareRect(centred, false), centred);
    // The flag decides for a rectangle that nearly fills the screen: without it the rectangle is
    // kept, with it the main screen is used.
    EXPECT_EQ(share->adjustedShareRect(centred, true), QRectF(0, 0, 1440, 900));
    // Off centre it touches the right edge instead: stretched to full height.
    EXPECT_EQ(share->adjustedShareRect(centred.translated(40, 0), true), QRectF(76, 0, 1368, 900));
    // A tool bar says nothing about the slide's size, so the main screen is taken in its place.
    EXPECT_EQ(share->adjustedShareRect({100, 40, 1200, 150}, true), QRectF(0, 0, 1440, 900)); // tool bar
    share->shareWinVM = named(41, 7, "Notes");
    // The rules are for presentation programs. The same half-screen rectangle that was stretched
    // for Chrome stays as it is for another owner.
    EXPECT_EQ(share->adjustedShareRect({0, 135, 720, 765}, false), QRectF(0, 135, 720, 765));
}

TEST_F(HomeShare, FullscreenTransitionLastsHalfASecondAfterEachChange)
{
    // The question also feeds the state: each call passes the current full-screen flag, and a call
    // with a changed flag starts the half second anew. The first call with false is no change.
    EXPECT_FALSE(share->isInFullscreenTransition(false));
    EXPECT_TRUE(share->isInFullscreenTransition(true));
    clock.advance(rt::Millis(499));
    EXPECT_TRUE(share->isInFullscreenTransition(true));
    clock.advance(rt::Millis(1));
    EXPECT_FALSE(share->isInFullscreenTransition(true));
    // Leaving full screen counts as a change like entering it, so the transition begins again at
    // the moment the previous one is over.
    EXPECT_TRUE(share->isInFullscreenTransition(false));
    clock.advance(rt::Millis(600));
    EXPECT_FALSE(share->isInFullscreenTransition(false));
}

TEST_F(HomeShare, FrontWindowOfTheStackingList)
{
    const QRectF big(0, 0, 800, 600);
    struct Case {
        const char* name;
        const char* owner;
        bool playSwitch;
        std::vector<WindowServerWindow> list;
        bool front;
    };
    // The list runs from front to back and the first entry that counts decides. In most rows one
    // candidate stands before the shared window; the row's name says why it is skipped or why it
    // wins. A sibling window of a browser counts as the shared one, a sibling of PowerPoint does
    // not.
    const Case cases[] = {
        {"shared window in front", "Notes", false, {listed(41, 7, "Notes", "Doc", big)}, true},
        {"a 90-wide window does not count", "Notes", false,
         {listed(50, 9, "Tool", "Palette", {0, 0, 90, 600}), listed(41, 7, "Notes", "Doc", big)}, true},
        {"a short window does not count", "Notes", false,
         {listed(50, 9, "Tool", "Palette", {0, 0, 600, 150}), listed(41, 7, "Notes", "Doc", big)}, true},
        {"the dock does not count", "Notes", false,
         {listed(50, 9, "Shell", "Dock", big), listed(41, 7, "Notes", "Doc", big)}, true},
        {"notification center does not count", "Notes", false,
         {listed(50, 9, "Shell", "Notification Center", big), listed(41, 7, "Notes", "Doc", big)}, true},
        {"another layer does not count", "Notes", false,
         {listed(50, 9, "Bar", "Panel", big, 3), listed(41, 7, "Notes", "Doc", big)}, true},
        {"an untitled window does not count", "Notes", false,
         {listed(50, 9, "Player", "", big), listed(41, 7, "Notes", "Doc", big)}, true},
        {"an untitled window counts in play-switch mode", "Notes", true,
         {listed(50, 9, "Player", "", big), listed(41, 7, "Notes", "Doc", big)}, false},
        {"another program in front", "Notes", false,
         {listed(50, 9, "Mail", "Inbox", big), listed(41, 7, "Notes", "Doc", big)}, false},
        {"the browser's own slide window", "Google Chrome", false,
         {listed(50, 7, "Google Chrome", "Slides", big), listed(41, 7, "Google Chrome", "Doc", big)}, true},
        {"a window of the same presentation program that is no browser", "PowerPoint", false,
         {listed(50, 7, "PowerPoint", "Slide Show", big), listed(41, 7, "PowerPoint", "Doc", big)}, false},
        {"nothing passes", "Notes", false, {listed(50, 9, "Shell", "Dock", big)}, false},
    };
    for (const Case& c : cases) {
        auto vm = named(41, 7, c.owner);
        // In play-switch mode an untitled window is not skipped, since a player's window without a
        // title may be what covers the share.
        vm->isPlaySwitchMode = c.playSwitch;
        share->shareWinVM = vm;
        stacking = c.list;
        EXPECT_EQ(share->isSharedWindowFrontmost(41), c.front) << c.name;
    }
    stacking.reset();
    // A list that cannot be read is no proof that the window is in front, so the answer is false.
    EXPECT_FALSE(share->isSharedWindowFrontmost(41)) << "unreadable list";
}

TEST_F(HomeShare, BorderRingAroundTheWindow)
{
    share->shareWinVM = window(41, 7);
    share->showWindowBorder(false, {100, 50, 800, 600}, true, false);
    ASSERT_TRUE(share->borderWinVC);
    // The ring lies 3 outside the window: 100 - 3 = 97, 50 - 3 = 47, 800 + 6 = 806 and 600 + 6 =
    // 606.
    EXPECT_EQ(share->borderWinVC->geometry(), QRect(97, 47, 806, 606));
    EXPECT_TRUE(share->borderWinVC->isVisible());
    // The border must neither take the focus from the shared program nor catch its clicks; these
    // two checks stand for that.
    EXPECT_TRUE(share->borderWinVC->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(share->borderWinVC->windowFlags().testFlag(Qt::WindowTransparentForInput));
    // Still: below other windows; moving: floating.
    share->showWindowBorder(false, {100, 50, 800, 600}, true, false);
    // The same rectangle a second time means that the window rests, so the ring goes down to level
    // -1. The next call has another x and lifts it to 3.
    EXPECT_EQ(FloatingWindows::level(share->borderWinVC), -1);
    share->showWindowBorder(false, {120, 50, 800, 600}, true, false);
    EXPECT_EQ(FloatingWindows::level(share->borderWinVC), 3);
    EXPECT_EQ(share->borderWinVC->geometry(), QRect(117, 47, 806, 606));

    // A new border replaces the old one, which goes away.
    share->showWindowBorder(true, {10, 10, 300, 300}, true, false);
    // The first argument asks for a new border. Two such calls in a row must still leave one
    // window, placed by the second: 20 - 3 = 17.
    share->showWindowBorder(true, {20, 20, 300, 300}, true, false);
    EXPECT_EQ(borderWindows(), 1);
    EXPECT_EQ(share->borderWinVC->geometry(), QRect(17, 17, 306, 306));

    // Closed with the window off screen: the overlay hides and any waiting
    // canvas size is dropped, with or without a border.
    hooks->wb.emplace();
    hooks->wb->visible = true;
    share->lastObservedWBFrame = QRectF(1, 2, 3, 4);
    // The first round closes the existing border, the second finds none. The overlay has to be put
    // away in both, and the token rises by one each time, so a resize waiting under the old number
    // no longer applies.
    for (int round = 0; round < 2; ++round) {
        const int token = share->pendingWhiteboardResizeToken;
        share->showWindowBorder(false, {100, 50, 800, 600}, false, false);
        EXPECT_FALSE(share->borderWinVC);
        EXPECT_EQ(share->pendingWhiteboardResizeToken, token + 1);
        EXPECT_TRUE(share->lastObservedWBFrame.isNull());
        EXPECT_FALSE(hooks->wb->visible);
        EXPECT_FALSE(hooks->wb->content);
        EXPECT_EQ(hooks->wb->level, -1);
    }
    EXPECT_EQ(borderWindows(), 0);

    // A zero rect with the share's end closes the whiteboard too.
    share->showWindowBorder(false, {100, 50, 800, 600}, true, false);
    steps.clear();
    share->showWindowBorder(false, QRectF(), true, true);
    // The whiteboard is closed before its overlay, so it can still take its leave while the window
    // exists.
    EXPECT_EQ(steps, (QStringList{"closeWhiteboard", "closeOverlay"}));
    EXPECT_FALSE(share->borderWinVC);
}

TEST_F(HomeShare, WatchKeepsOneTimerOnEitherPath)
{
    useScriptedDesktop = true;
    make();
    share->shareWinVM = window(41, 7);
    share->observerWindowsChanged();
    // A copy of the handle refers to the same timer, so cancelling the copy shows whether the
    // second call replaced the timer or kept it.
    const rt::TimerHandle first = share->windowSizeTimer;
    share->observerWindowsChanged();
    // The recorder is told the window on both calls, even though the timer is kept, because the
    // window may have changed in between.
    EXPECT_EQ(steps, (QStringList{"observe 41", "observe 41"}));
    first.cancel();
    EXPECT_FALSE(share->windowSizeTimer.isActive()) << "the second call kept the first timer";

    // A tick with no recorder state runs the desktop pass.
    share->releaseWinTimer();
    share->observerWindowsChanged();
    clock.advance(rt::Millis(500));
    // The recorder path is in use but gives no state, so the tick asks the desktop service
    // instead, about the shared window.
    EXPECT_EQ(scripted.queries, QStringList{"state 41"});

    // Desktop path: the pass every 0.2 s, nothing asked of the recorder.
    share->releaseWinTimer();
    recorderPath = false;
    steps.clear();
    scripted.queries.clear();
    share->observerWindowsChanged();
    clock.advance(rt::Millis(400));
    EXPECT_TRUE(steps.isEmpty());
    // 400 ms hold two passes of 200 ms each. The empty step list shows that the recorder is left
    // alone on this path.
    EXPECT_EQ(scripted.queries, (QStringList{"state 41", "state 41"}));

    // A screen is not watched.
    share->releaseWinTimer();
    share->shareWinVM = screen();
    share->observerWindowsChanged();
    EXPECT_FALSE(share->windowSizeTimer.isActive());
}

TEST_F(HomeShare, FollowStepTable)
{
    const QRectF win(100, 50, 800, 600);
    struct Case {
        const char* name;
        const char* owner;
        bool onScreen, fullscreen, inFront, afterGrace;
        QRectF frame;
        bool border;    // a visible border window
        int overlay;    // the overlay's level
        QString target; // remote control's target, empty: none
    };
    // Level 25 means the overlay is shown, -1 that it is put away. A window that fills the main
    // screen gets no ring, and its target is widened to the whole screen: {0,30,1440,870} becomes
    // 0,0,1440,900. A covered window keeps its ring while the watch is new and loses it after the
    // grace.
    const Case cases[] = {
        {"windowed in front", "Notes", true, false, true, false, win, true, 25, "100,50,800,600 41"},
        {"covered, within the grace", "Notes", true, false, false, false, win, true, 25, "100,50,800,600 41"},
        {"covered after the grace", "Notes", true, false, false, true, win, false, -1, {}},
        {"not on screen", "Notes", false, false, true, false, win, false, -1, {}},
        {"full screen", "Notes", true, true, true, false, {0, 0, 1440, 900}, false, 25, "0,0,1440,900 41"},
        {"as big as the main screen", "Notes", true, false, true, false, {0, 30, 1440, 870}, false, 25,
         "0,0,1440,900 41"},
        {"slide at the left half", "Chrome", true, false, true, false, {0, 135, 720, 765}, false, 25,
         "0,0,720,900 41"},
    };
    for (const Case& c : cases) {
        make();
        // A fresh overlay starts at level 0, so 25 or -1 must have been set by the step under
        // test.
        hooks->wb.emplace();
        share->shareWinVM = named(41, 7, c.owner);
        // Starts the watch and with it the grace during which a covered window is still treated as
        // in front. An advance of 1300 ms is past it.
        share->observerWindowsChanged();
        if (c.afterGrace)
            clock.advance(rt::Millis(1300));
        // Either the shared window is the front entry, or another program's window is there and
        // the shared one is not listed.
        stacking = std::vector<WindowServerWindow>{
            c.inFront ? listed(41, 7, c.owner, "Doc", c.frame) : listed(50, 9, "Mail", "Inbox", {0, 0, 800, 600})};
        // The advance may have run ticks of the watch; their steps are dropped so that the call
        // below is judged alone.
        steps.clear();
        share->applyObservedWindowState(c.onScreen, c.fullscreen, std::nullopt, 41, c.frame);
        EXPECT_EQ(share->borderWinVC && share->borderWinVC->isVisible(), c.border) << c.name;
        EXPECT_EQ(hooks->wb->level, c.overlay) << c.name;
        const QStringList targets = steps.filter(QStringLiteral("target"));
        EXPECT_EQ(targets, c.target.isEmpty() ? QStringList{} : QStringList{QStringLiteral("target ") + c.target})
            << c.name;
        if (c.border)
            EXPECT_EQ(share->borderWinVC->geometry(), BorderWindow::frameAround(c.frame)) << c.name;
        // Remote control learns the rect before the overlay moves.
        if (!c.target.isEmpty() && c.overlay == 25 && c.border)
            EXPECT_LT(steps.indexOf(targets.first()), steps.indexOf(QRegularExpression("wbFrame .*"))) << c.name;
    }
}

TEST_F(HomeShare, FollowKeepsTheSlideWhileToolBarsComeAndGo)
{
    hooks->wb.emplace();
    share->shareWinVM = named(41, 7, "PowerPoint");
    // Begins the watch, so the grace for a covered window holds while the tool bar is reported in
    // front.
    share->observerWindowsChanged();
    stacking = std::vector<WindowServerWindow>{listed(41, 7, "PowerPoint", "Deck", {100, 50, 800, 600})};
    share->applyObservedWindowState(true, false, std::nullopt, 41, {100.4, 50, 800, 600});
    // Fractions are rounded outwards to whole pixels: from 100.4 to 900.4 becomes 100 to 901,
    // which is a width of 801. Cutting them off would leave a strip of the slide uncovered.
    EXPECT_EQ(share->lastStableObservedContentRect, QRectF(100, 50, 801, 600));
    steps.clear();
    // The presenter's tool bar in front, under another id: the slide stays.
    share->applyObservedWindowState(true, false, std::nullopt, 99, {100, 700, 1200, 150});
    // The report names window 99 and the tool bar's rectangle, but the target stays with window 41
    // and the remembered slide. Otherwise the overlay would shrink to the tool bar.
    EXPECT_EQ(steps.filter(QStringLiteral("target")), QStringList{"target 100,50,801,600 41"});
    EXPECT_EQ(share->lastStableObservedContentRect, QRectF(100, 50, 801, 600));
    // Gone, but a tool bar with a known slide still places the overlay.
    steps.clear();
    share->applyObservedWindowState(false, false, std::nullopt, 99, {100, 700, 1200, 150});
    // Off screen normally hides the overlay. With a known slide and a tool bar's rectangle the
    // presentation is taken to be still running, so the overlay is placed.
    EXPECT_EQ(steps.filter(QStringLiteral("target")).size(), 1);
    // Hidden, then back: the overlay's content shows again.
    share->applyObservedWindowState(false, false, std::nullopt, 41, {100, 50, 800, 600});
    EXPECT_FALSE(hooks->wb->content);
    share->applyObservedWindowState(true, false, std::nullopt, 41, {100, 50, 800, 600});
    // The content was hidden together with the window, so it has to be switched on again
    // separately from ordering the overlay in.
    EXPECT_TRUE(hooks->wb->content);
    EXPECT_TRUE(hooks->wb->visible);
}

TEST_F(HomeShare, FollowActivatesOnlyForDrawingToolsAndEndsPlaySwitch)
{
    hooks->wb.emplace();
    auto vm = named(41, 7, "Notes");
    vm->isPlaySwitchMode = true;
    // The frame fills the main screen, as for a slide show, so the mode is not ended by the
    // model's own size.
    vm->winFrame = QRectF(0, 0, 1440, 900);
    share->shareWinVM = vm;
    stacking = std::vector<WindowServerWindow>{listed(41, 7, "Notes", "Doc", {100, 50, 800, 600})};
    // Still full screen: play-switch stays, no border.
    share->applyObservedWindowState(true, true, std::nullopt, 41, {0, 0, 1440, 900});
    EXPECT_TRUE(vm->isPlaySwitchMode);
    EXPECT_FALSE(share->borderWinVC);
    // Windowed again: it ends, and the border comes back.
    share->applyObservedWindowState(true, false, std::nullopt, 41, {100, 50, 800, 600});
    // The window is smaller than the screen again, so the show is over. Without clearing the mode,
    // untitled windows would go on counting as covering the share.
    EXPECT_FALSE(vm->isPlaySwitchMode);
    EXPECT_TRUE(share->borderWinVC);

    for (const bool drawing : {false, true}) {
        hooks->drawing = drawing;
        steps.clear();
        share->applyObservedWindowState(true, false, std::nullopt, 41, {100, 50, 800, 600});
        // Bringing the shared program to the front on each report would disturb a person working
        // elsewhere, so it is done just while a drawing tool needs it.
        EXPECT_EQ(steps.contains(QStringLiteral("activate 7")), drawing);
    }
}

TEST_F(HomeShare, ChangeScreenSourceTable)
{
    struct Case {
        const char* name;
        bool inMeeting;
        // The change as from-window, its process, whether it was a show, then the same three for
        // the target. Empty means that none was recorded.
        std::optional<ShareSourceChange> pending;
        bool playSwitch;
        bool recentPresentation;
        bool sends;
        bool quietsPid; // further switches of pid 7 stay quiet for 8 s
    };
    // A new source clears the drawing, so the message is sent when the share really moves to other
    // content. It is held back outside a meeting, within one program, and around a slide show,
    // where the editor and the show are the same document. A change nobody recorded is treated as
    // new content.
    const Case cases[] = {
        {"no meeting", false, ShareSourceChange{41, 7, false, 52, 9, false}, false, false, false, false},
        {"other program", true, ShareSourceChange{41, 7, false, 52, 9, false}, false, false, true, false},
        {"same program", true, ShareSourceChange{41, 7, false, 52, 7, false}, false, false, false, false},
        {"same program, from a slide show", true, ShareSourceChange{41, 7, true, 52, 7, false}, false, false, false,
         true},
        {"same window", true, ShareSourceChange{52, 7, false, 52, 7, false}, false, false, false, false},
        {"no recorded change", true, std::nullopt, false, false, true, false},
        {"into a slide show", true, ShareSourceChange{41, 9, false, 52, 7, true}, true, false, false, true},
        {"within 8 s of a slide show", true, ShareSourceChange{41, 9, false, 52, 7, false}, false, true, false,
         true},
    };
    for (const Case& c : cases) {
        make();
        // The layer's call type is what the controller takes as being in a meeting.
        rtc->callTypeValue = c.inMeeting ? RTCCallType::room : RTCCallType::none;
        auto vm = named(52, 7, "Notes");
        vm->isPlaySwitchMode = c.playSwitch;
        connect(window(41, 7));
        // A real pick, because a switch result is accepted just when this share asked for the
        // switch.
        pick(vm);
        // Replaces the change that the pick recorded, from 41 to 52, by the row's own.
        share->pendingWhiteboardSourceChangeContext = c.pending;
        if (c.recentPresentation) {
            // A slide show of pid 7 was switched to a moment ago.
            auto show = named(70, 7, "Notes");
            show->isPlaySwitchMode = true;
            // Asking about a show answers false and starts 8 quiet seconds for process 7. The
            // row's change is put back afterwards, so the result below finds it.
            EXPECT_FALSE(share->shouldSendWhiteboardSourceChange(show));
            share->pendingWhiteboardSourceChangeContext = c.pending;
        }
        std::thread([&] { rtc->notify([](RTCClientProtocol& d) { d.shareSwitchResult(true); }); }).join();
        flushMain();
        // The message part is empty, so the logged step ends in a space.
        EXPECT_EQ(steps.contains(QStringLiteral("wb ChangeScreenSource ")), c.sends) << c.name;
        // The change is used up by the answer whether or not it was sent, so it cannot influence
        // the next switch.
        EXPECT_FALSE(share->pendingWhiteboardSourceChangeContext) << c.name;
        EXPECT_TRUE(steps.contains(QStringLiteral("activate 7"))) << c.name;
        if (!c.inMeeting)
            continue;
        // An unrelated switch of pid 7 right after.
        share->pendingWhiteboardSourceChangeContext = ShareSourceChange{60, 9, false, 52, 7, false};
        share->shareWinVM->isPlaySwitchMode = false;
        EXPECT_EQ(share->shouldSendWhiteboardSourceChange(share->shareWinVM), !c.quietsPid) << c.name;
        clock.advance(rt::Millis(8001));
        share->pendingWhiteboardSourceChangeContext = ShareSourceChange{60, 9, false, 52, 7, false};
        EXPECT_TRUE(share->shouldSendWhiteboardSourceChange(share->shareWinVM)) << c.name << " after 8 s";
    }
}

TEST_F(HomeShare, SwitchResultsFromTheLayersThread)
{
    // Both results and failures arrive on a worker thread, as with the wireless results, and are
    // handled during the flush.
    const auto deliver = [this](bool success) {
        std::thread([&] { rtc->notify([success](RTCClientProtocol& d) { d.shareSwitchResult(success); }); }).join();
        flushMain();
    };
    // No share: nothing.
    deliver(true);
    EXPECT_TRUE(steps.isEmpty());

    // A switch this share did not ask for (a meeting's or a call's own,
    // answered to every listener): nothing.
    connect(window(41, 7));
    deliver(false);
    // The share is connected but has not asked for a switch, so neither answer may raise an alert
    // or log a step.
    deliver(true);
    EXPECT_TRUE(alerts.tips().empty());
    EXPECT_TRUE(steps.isEmpty());

    // Failure of its own switch: the tips alert, nothing else; a second
    // answer is not its own.
    pick(window(52, 9));
    steps.clear();
    deliver(false);
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_EQ(alerts.tips().back().info, tr("switch_share_failure"));
    EXPECT_TRUE(steps.isEmpty());
    // The recorded change survives the failure. The second failure is ignored because the request
    // was already answered by the first.
    EXPECT_TRUE(share->pendingWhiteboardSourceChangeContext);
    deliver(false);
    EXPECT_EQ(alerts.tips().size(), 1u);

    // A screen in a meeting: the overlay over the whole main screen, no watch.
    hooks->wb.emplace();
    rtc->callTypeValue = RTCCallType::room;
    pick(screen());
    steps.clear();
    deliver(true);
    // The main screen's 1440x900 is used, not the 1920x1080 of the picked model.
    EXPECT_TRUE(steps.contains(QStringLiteral("wbFrame 0,0,1440,900")));
    EXPECT_EQ(hooks->wb->level, 25);
    EXPECT_TRUE(hooks->wb->visible);
    EXPECT_FALSE(share->windowSizeTimer.isActive());

    // A full-screen window in a meeting: canvas size reset, then placed.
    pick(named(60, 9, "Notes", {0, 0, 1440, 900}));
    steps.clear();
    deliver(true);
    // The list is read from "resetResized" on, since it is the order after it that matters: the
    // old canvas size is dropped, the new one placed, the target moved, and then the watch begins.
    EXPECT_EQ(steps.mid(steps.indexOf(QStringLiteral("resetResized"))),
              (QStringList{"resetResized", "wbFrame 0,0,1440,900", "target 0,0,1440,900 60", "observe 60"}));

    // An ordinary window: border closed until the watch sees it, the fit 0.5 s later.
    pick(window(61, 9));
    // Stopped by hand, so the active timer below can only come from the handling of the result.
    share->releaseWinTimer();
    steps.clear();
    deliver(true);
    EXPECT_FALSE(share->borderWinVC);
    EXPECT_TRUE(share->windowSizeTimer.isActive());
    EXPECT_FALSE(steps.contains(QStringLiteral("fit")));
    clock.advance(rt::Millis(500));
    // The fit waits half a second, which leaves the watch time to find the window and draw the
    // ring that the canvas is fitted to.
    EXPECT_TRUE(steps.contains(QStringLiteral("fit")));
}

// --- Desktop observation: slide shows, replacements and a closed window ------------

namespace {

// Equal to the frame that window() gives, so a model and its observed state agree unless a test
// changes one of them.
const QRectF kEditor(100, 50, 800, 600);
// As large as the fixture's main screen, which is why a window with this frame is taken as full
// screen.
const QRectF kShow(0, 0, 1440, 900);

// An observed state: on screen over the editor unless the fields say otherwise.
QVariantMap observed(std::initializer_list<std::pair<const char*, QVariant>> fields)
{
    // Fields given by the test replace the defaults, since insert() overwrites an existing key.
    QVariantMap state{{QStringLiteral("rect"), kEditor}, {QStringLiteral("isOnScreen"), true}};
    for (const auto& [key, value] : fields)
        state.insert(QString::fromLatin1(key), value);
    return state;
}

// Describes a window as the desktop service does. A null frame leaves "rect" out altogether, which
// is how the tests produce a window whose frame is unknown. "isOnScreen" is not set either.
QVariantMap windowInfo(std::int32_t id, std::int32_t pid, const QRectF& frame, const QString& title = QStringLiteral("w"))
{
    QVariantMap info{{QStringLiteral("winID"), id}, {QStringLiteral("pid"), pid}, {QStringLiteral("title"), title}};
    if (!frame.isNull())
        info.insert(QStringLiteral("rect"), frame);
    return info;
}

} // namespace

// The same fixture on the desktop path: no recorder, and a scripted desktop service. A test either
// runs a whole pass or calls one handler directly with an observed state, then reads the moves
// that were asked for.
class HomeShareObservation : public HomeShare {
protected:
    int endShares = 0;
    QVariantMap endInfo;

    // The scripted desktop has to be chosen before make(), which reads the choice once. make()
    // turns the recorder path on again, but the tests call the handlers themselves. The end notice
    // is observed for the share just built, so a test that wants it in every row runs SetUp again.
    void SetUp() override
    {
        useScriptedDesktop = true;
        recorderPath = false;
        make();
        rt::NotificationCenter::defaultCenter().observe(QStringLiteral("k_End_Share"), share.get(),
                                                        [this](const rt::Notification& n) {
                                                            ++endShares;
                                                            endInfo = n.userInfo;
                                                        });
    }

    // A running projection of `vm` (its bar is up).
    void projecting(const ShareWindowViewModelPtr& vm)
    {
        // Starts the projection and shows its bar, because a move to another window is refused
        // before the bar exists.
        share->didHighShareChangeMode4Lower(kRoomDevice, vm, false, false);
        share->showHighScreenShareMenuWindow();
        steps.clear();
    }

    // The share moves asked of the layer or the module.
    QStringList moves() const
    {
        // Reduces the steps to the moves: "switch ..." for a share to a number, "NewShare 52" for
        // a projection. Both kinds can then be compared in the same way.
        QStringList out;
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1String("switch ")))
                out << step;
            else if (step.startsWith(QLatin1String("projection ")) && step.contains(QLatin1String("NewShare")))
                out << QStringLiteral("NewShare %1")
                           .arg(nlohmann::json::parse(step.mid(11).toStdString())["WindowId"].get<int>());
        }
        return out;
    }

    void pass(const QVariantMap& state)
    {
        // The scripted state is set and one pass is run at once, without the timer.
        scripted.state = state;
        share->handleDesktopObservedWindowState();
    }
};

TEST_F(HomeShareObservation, CaptureSwitchTable)
{
    const QVariantMap show = windowInfo(52, 7, kShow, QStringLiteral("Slide Show"));
    struct Case {
        const char* name;
        bool inPresentation;
        QVariantMap state;
        QString move;
        bool play;
        bool context;
    };
    // A full-screen replacement starts play mode and keeps the editor as a context to return to;
    // an ordinary active window is followed without either. While a show runs, window 63 is new
    // and is taken, but 52 is in the visited set and is not, which keeps the share from jumping
    // back and forth between the windows of one show.
    const Case cases[] = {
        {"editor turns into a slide show", false,
         observed({{"mode", "replacement_fullscreen"}, {"isOnScreen", false}, {"isSpecialApp", true},
                   {"sourceIsFullscreen", true}, {"replacementIsOnScreen", true}, {"replacementIsFullscreen", true},
                   {"replacement", show}}),
         "NewShare 52", true, true},
        {"active window during a show", false,
         observed({{"mode", "replacement_fullscreen"}, {"rect", kShow}, {"activeWindowID", 52}, {"replacement", show}}),
         "NewShare 52", true, true},
        {"active window otherwise", false,
         observed({{"mode", "replacement_normal"}, {"activeWindowID", 52}, {"replacement", show}}), "NewShare 52",
         false, false},
        {"another show window in a show", true,
         observed({{"mode", "replacement_fullscreen"}, {"isOnScreen", false}, {"isSpecialApp", true},
                   {"replacementIsOnScreen", true}, {"replacementIsFullscreen", true},
                   {"replacement", windowInfo(63, 7, kShow)}}),
         "NewShare 63", true, true},
        {"a visited show window is not taken again", true,
         observed({{"mode", "replacement_fullscreen"}, {"isOnScreen", false}, {"isSpecialApp", true},
                   {"replacementIsOnScreen", true}, {"replacementIsFullscreen", true}, {"replacement", show}}),
         QString(), true, true},
        {"no replacement", false, observed({{"mode", "source_normal"}}), QString(), false, false},
    };
    for (const auto& c : cases) {
        make();
        auto vm = window(41, 7);
        vm->title = QStringLiteral("Deck");
        // A share in a show is on a full-screen window (else the watch ends the mode).
        vm->isPlaySwitchMode = c.inPresentation;
        if (c.inPresentation)
            vm->winFrame = kShow;
        projecting(vm);
        if (c.inPresentation) {
            // Puts the share into a show that began from window 30 and has already been on window
            // 52.
            share->desktopObservedPresentationRestoreVM = window(30, 7);
            share->desktopObservedPresentationVisitedWindowIDs = {52};
        }
        pass(c.state);
        EXPECT_EQ(moves(), c.move.isEmpty() ? QStringList{} : QStringList{c.move}) << c.name;
        if (!c.move.isEmpty()) {
            ASSERT_TRUE(share->shareHighWinVM) << c.name;
            EXPECT_EQ(share->shareHighWinVM->isPlaySwitchMode, c.play) << c.name;
            // The new model is marked as selected, so the picker shows it as the current source.
            EXPECT_TRUE(share->shareHighWinVM->isSelected) << c.name;
        }
        EXPECT_EQ(bool(share->desktopObservedPresentationRestoreVM), c.context) << c.name;
    }
}

TEST_F(HomeShareObservation, ARepeatWithinTheGuardIsDroppedButRenewsTheContext)
{
    auto editor = window(41, 7);
    editor->title = QStringLiteral("Deck");
    editor->winName = QStringLiteral("Slides");
    projecting(editor);
    // The show window without a title or a frame of its own.
    const QVariantMap state = observed({{"mode", "replacement_fullscreen"}, {"isOnScreen", false},
                                        {"isSpecialApp", true}, {"sourceIsFullscreen", true},
                                        {"replacementIsOnScreen", true}, {"replacementIsFullscreen", true},
                                        {"replacement", windowInfo(52, 9, QRectF(), QString())}});
    pass(state);
    ASSERT_EQ(moves(), QStringList{"NewShare 52"});
    const ShareWindowViewModelPtr moved = share->shareHighWinVM;
    // The process comes from the replacement. Title, name and frame are missing there, so the
    // moved model ends up with those of the editor.
    EXPECT_EQ(moved->pid, 9);
    EXPECT_EQ(moved->title, QStringLiteral("Deck"));
    EXPECT_EQ(moved->winName, QStringLiteral("Slides"));
    EXPECT_EQ(moved->winFrame, kEditor);
    EXPECT_EQ(share->desktopObservedPresentationRestoreVM->winID, 41);
    EXPECT_EQ(share->desktopObservedPresentationVisitedWindowIDs, (std::set<std::int32_t>{52}));
    // The key spells out the decision: from, to, play mode and reason. The same key within the
    // guard time is recognised as a repeat.
    EXPECT_EQ(share->desktopObservedCaptureSwitchKey, QStringLiteral("41->52|play:true|reason:fullscreen_replacement"));
    // Kept to show below that a repeat pushes the time limit for returning to the editor further
    // out.
    const qint64 firstDeadline = share->desktopObservedPresentationRestoreDeadline;

    // The editor is reported once more 1 s later: same decision, no second move.
    share->shareHighWinVM = editor;
    steps.clear();
    clock.advance(rt::Millis(1000));
    pass(state);
    EXPECT_TRUE(moves().isEmpty());
    // The repeat came 1000 ms later and moved the deadline by the same amount, so a show that is
    // still being reported does not lose its way back.
    EXPECT_EQ(share->desktopObservedPresentationRestoreDeadline, firstDeadline + 1000);

    // Past 1.5 s the same move is asked again.
    clock.advance(rt::Millis(600));
    // 1600 ms after the first move and 600 ms after the repeat. That the move goes out shows that
    // the repeat renewed the context but not the guard of 1500 ms.
    pass(state);
    EXPECT_EQ(moves(), QStringList{"NewShare 52"});
}

TEST_F(HomeShareObservation, PresentationRestoreTable)
{
    const QVariantMap hidden = observed({{"mode", "source_hidden"}, {"isOnScreen", false}});
    struct Case {
        const char* name;
        QVariantMap state;
        // What the service says about the editor, window 41. Empty means that the editor is not
        // found, and the candidate is looked at instead.
        std::optional<QVariantMap> editorFrame;
        QVariantMap candidate;
        rt::Millis after;
        QString move;
        QRectF frame;
    };
    // Differs from the editor's own frame, so it is visible whether the new or the remembered
    // rectangle was used.
    const QRectF moved(120, 60, 700, 500);
    const auto shown = [](QVariantMap info, bool on) {
        info.insert(QStringLiteral("isOnScreen"), on);
        return info;
    };
    // The editor itself is preferred, with its remembered frame if none is reported. Failing that,
    // an ordinary window of the program is taken, where a missing "isOnScreen" counts as shown. A
    // full-screen candidate is refused, since it would be another show. At exactly 20000 ms the
    // context has expired and nothing moves.
    const Case cases[] = {
        {"editor back on screen", hidden,
         QVariantMap{{QStringLiteral("rect"), moved}, {QStringLiteral("isOnScreen"), true}}, {}, rt::Millis(0),
         "NewShare 41", moved},
        {"editor on screen without a rect", hidden, QVariantMap{{QStringLiteral("isOnScreen"), true}}, {},
         rt::Millis(0), "NewShare 41", kEditor},
        {"an ordinary window stands in", hidden, std::nullopt, shown(windowInfo(77, 7, moved), true), rt::Millis(0),
         "NewShare 77", moved},
        {"a hidden candidate", hidden, std::nullopt, shown(windowInfo(77, 7, moved), false), rt::Millis(0), QString(),
         {}},
        {"a candidate without isOnScreen counts as shown", hidden, std::nullopt, windowInfo(77, 7, moved),
         rt::Millis(0), "NewShare 77", moved},
        {"a full-screen candidate is not an editor", hidden, std::nullopt, windowInfo(77, 7, kShow), rt::Millis(0),
         QString(), {}},
        {"no candidate", hidden, std::nullopt, {}, rt::Millis(0), QString(), {}},
        {"another show window takes over",
         observed({{"mode", "source_hidden"}, {"isOnScreen", false}, {"isSpecialApp", true},
                   {"replacementIsOnScreen", true}, {"replacementIsFullscreen", true},
                   {"replacement", windowInfo(63, 7, kShow)}}),
         QVariantMap{{QStringLiteral("rect"), kEditor}, {QStringLiteral("isOnScreen"), true}}, {}, rt::Millis(0),
         QString(), {}},
        {"the show still runs", observed({{"mode", "replacement_normal"}}),
         QVariantMap{{QStringLiteral("rect"), kEditor}, {QStringLiteral("isOnScreen"), true}}, {}, rt::Millis(0),
         QString(), {}},
        {"after 20 s", hidden, QVariantMap{{QStringLiteral("rect"), kEditor}, {QStringLiteral("isOnScreen"), true}},
         {}, rt::Millis(20000), QString(), {}},
    };
    for (const auto& c : cases) {
        make();
        // The scripted service is not rebuilt by make(), so the frames of the previous row have to
        // be removed.
        scripted.frames.clear();
        if (c.editorFrame)
            scripted.frames[41] = *c.editorFrame;
        scripted.replacement = c.candidate;
        scripted.queries.clear();
        auto show = window(52, 7);
        show->winFrame = kShow;
        show->isPlaySwitchMode = true;
        projecting(show);
        auto editor = window(41, 7);
        editor->winName = QStringLiteral("Slides");
        share->desktopObservedPresentationRestoreVM = editor;
        // The deadline is kept in milliseconds of the steady clock, here 20 s from now.
        share->desktopObservedPresentationRestoreDeadline =
            std::chrono::duration_cast<rt::Millis>(clock.steadyNow().time_since_epoch()).count() + 20000;
        share->desktopObservedPresentationVisitedWindowIDs = {52};
        clock.advance(c.after);
        // The replacement is read from the state in the same way as during a pass, then the
        // restore step is run alone.
        share->handleDesktopObservedPresentationRestoreIfNeeded(c.state, DesktopObservation::sharedWindowDescriptor(
                                                                             c.state.value(QStringLiteral("replacement"))));
        EXPECT_EQ(moves(), c.move.isEmpty() ? QStringList{} : QStringList{c.move}) << c.name;
        if (c.move.isEmpty()) {
            // No move also means that the context is kept, so a later pass can still find the
            // editor once it appears.
            EXPECT_TRUE(share->desktopObservedPresentationRestoreVM) << c.name << ": the context waits";
            continue;
        }
        EXPECT_FALSE(share->desktopObservedPresentationRestoreVM) << c.name;
        EXPECT_TRUE(share->desktopObservedPresentationVisitedWindowIDs.empty()) << c.name;
        // The key names the remembered editor 41 even in the rows where window 77 was taken.
        EXPECT_EQ(share->desktopObservedCaptureSwitchKey, QStringLiteral("restore:52->41")) << c.name;
        ASSERT_TRUE(share->shareHighWinVM) << c.name;
        EXPECT_FALSE(share->shareHighWinVM->isPlaySwitchMode) << c.name;
        EXPECT_EQ(share->shareHighWinVM->winFrame, c.frame) << c.name;
        // The name comes from the editor's model; the candidate's description has none.
        EXPECT_EQ(share->shareHighWinVM->winName, QStringLiteral("Slides")) << c.name;
    }
}

TEST_F(HomeShareObservation, DirectRestoreWaitsForAnOrdinaryWindow)
{
    // The shared full-screen window no longer exists. It was picked directly as a show, so there
    // is no remembered editor to go back to.
    const QVariantMap gone = observed({{"mode", "missing"}, {"isOnScreen", false}, {"sourceIsFullscreen", true}});
    auto show = window(52, 7);
    show->winFrame = kShow;
    projecting(show);
    testsupport::LogLines log;

    scripted.replacement = {};
    share->handleDesktopObservedDirectPresentationRestoreIfNeeded(gone);
    scripted.replacement = windowInfo(41, 7, kShow);
    share->handleDesktopObservedDirectPresentationRestoreIfNeeded(gone);
    // The same unsuitable candidate twice in a row must be logged once, otherwise the 200 ms
    // passes would fill the log.
    share->handleDesktopObservedDirectPresentationRestoreIfNeeded(gone);
    EXPECT_TRUE(moves().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("低版本直接演示分享恢复等待普通窗口 currentWinID:52 mode:missing")), 1);
    EXPECT_EQ(log.count(QStringLiteral("低版本直接演示分享恢复候选未稳定 currentWinID:52 candidateWinID:41 "
                                       "candidateOnScreen:true candidateFullscreen:true mode:missing")),
              1);

    // An expired restore context still blocks it.
    scripted.replacement = windowInfo(41, 7, kEditor);
    // Window 41 is now an ordinary candidate, yet while a context is present, even without a valid
    // deadline, the way back belongs to the other restore step.
    share->desktopObservedPresentationRestoreVM = window(30, 7);
    share->handleDesktopObservedDirectPresentationRestoreIfNeeded(gone);
    EXPECT_TRUE(moves().isEmpty());
    share->desktopObservedPresentationRestoreVM.reset();

    // With the context gone the same state leads to the move. Its key begins with "directRestore",
    // which the check for a closed window also knows.
    share->handleDesktopObservedDirectPresentationRestoreIfNeeded(gone);
    EXPECT_EQ(moves(), QStringList{"NewShare 41"});
    EXPECT_EQ(share->desktopObservedCaptureSwitchKey, QStringLiteral("directRestore:52->41"));
    EXPECT_FALSE(share->shareHighWinVM->isPlaySwitchMode);
    EXPECT_EQ(share->shareHighWinVM->winFrame, kEditor);
}

TEST_F(HomeShareObservation, WindowClosedTable)
{
    struct Case {
        const char* name;
        bool inPresentation;
        QVariantMap state;
        // The processes that still have windows. 7 is the shared window's program, 8 that of the
        // remembered editor.
        std::set<std::int32_t> families;
        std::optional<QString> guardKey;
        bool closed;
    };
    // A plain share ends when its window is missing, its program has no other window and no
    // replacement is shown. A merely hidden window does not end it. In a show, hidden is enough,
    // but then both programs must be without windows. Shortly after a return to the editor the
    // check is skipped, because the state may still describe the old window.
    const Case cases[] = {
        {"plain, missing", false, observed({{"mode", "missing"}, {"isOnScreen", false}}), {}, std::nullopt, true},
        {"plain, hidden", false, observed({{"mode", "source_hidden"}, {"isOnScreen", false}}), {}, std::nullopt, false},
        {"plain, missing, app has windows", false, observed({{"mode", "missing"}, {"isOnScreen", false}}), {7},
         std::nullopt, false},
        {"plain, missing, replacement shown", false,
         observed({{"mode", "missing"}, {"isOnScreen", false}, {"replacementIsOnScreen", true}}), {}, std::nullopt,
         false},
        {"show gone, editor's app left", true, observed({{"mode", "source_hidden"}, {"isOnScreen", false}}), {8},
         std::nullopt, false},
        {"show gone, both families gone", true, observed({{"mode", "source_hidden"}, {"isOnScreen", false}}), {},
         std::nullopt, true},
        {"show, ordinary mode", true, observed({{"mode", "replacement_normal"}, {"isOnScreen", false}}), {},
         std::nullopt, false},
        {"grace after a restore", false, observed({{"mode", "missing"}, {"isOnScreen", false}}), {},
         QStringLiteral("restore:52->41"), false},
        {"grace after a direct restore", false, observed({{"mode", "missing"}, {"isOnScreen", false}}), {},
         QStringLiteral("directRestore:52->41"), false},
        {"another decision gives no grace", false, observed({{"mode", "missing"}, {"isOnScreen", false}}), {},
         QStringLiteral("41->52|play:false|reason:active_replacement"), true},
    };
    for (const auto& c : cases) {
        endShares = 0;
        // Builds a new share and registers the end notice for it; make() alone would leave the
        // counter deaf for this row.
        SetUp();
        scripted.families = c.families;
        auto vm = window(41, 7);
        vm->isPlaySwitchMode = c.inPresentation;
        if (c.inPresentation)
            vm->winFrame = kShow;
        projecting(vm);
        share->observerWindowsChanged();
        // Gives each row a context that closing must clear and that must stay otherwise.
        share->desktopObservedPresentationRestoreVM = window(30, 8);
        // Plants the key of an earlier decision with 1.5 s left. The last row shows that it is the
        // kind of key, and not just the running time, that holds the check back.
        if (c.guardKey) {
            share->desktopObservedCaptureSwitchKey = c.guardKey;
            share->desktopObservedCaptureSwitchDeadline =
                std::chrono::duration_cast<rt::Millis>(clock.steadyNow().time_since_epoch()).count() + 1500;
        }
        // Opened in each row, so its counts cover that row alone.
        testsupport::LogLines log;
        share->handleDesktopObservedWindowClosedIfNeeded(c.state, std::nullopt);
        EXPECT_EQ(endShares, c.closed ? 1 : 0) << c.name;
        EXPECT_EQ(share->windowSizeTimer.isActive(), !c.closed) << c.name;
        EXPECT_EQ(bool(share->desktopObservedPresentationRestoreVM), !c.closed) << c.name;
        if (c.closed) {
            // The reason travels with the notice, so that a listener can tell a closed window from
            // an end by hand.
            EXPECT_EQ(endInfo, (QVariantMap{{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}}))
                << c.name;
            EXPECT_EQ(log.count(QStringLiteral("低版本观察判定共享窗口已关闭 currentWinID:41 activeWindowID:-1 "
                                               "replacementWinID:-1 mode:")
                                + c.state.value(QStringLiteral("mode")).toString()),
                      1)
                << c.name;
        }
        if (c.guardKey && !c.closed) {
            EXPECT_EQ(log.count(QStringLiteral("跳过关窗判定 currentWinID:41 mode:missing")), 1) << c.name;
        }
    }
}

TEST_F(HomeShareObservation, PassReadsTheStateAndRunsTheHandlersInOrder)
{
    testsupport::LogLines log;
    auto vm = window(41, 7);
    projecting(vm);
    // Without a rect or an on-screen flag nothing runs, not even the follow step.
    for (const QVariantMap& state :
         {QVariantMap{}, QVariantMap{{QStringLiteral("rect"), kEditor}},
          QVariantMap{{QStringLiteral("rect"), kEditor}, {QStringLiteral("isOnScreen"), QStringLiteral("yes")}}}) {
        // A text "yes" is not accepted as a flag. A state that lacks either value says nothing
        // reliable, and acting on it could hide the border or end the share by mistake.
        pass(state);
        EXPECT_TRUE(steps.isEmpty());
    }
    // A whole screen is not observed at all.
    share->shareHighWinVM = screen();
    scripted.queries.clear();
    pass(observed({}));
    // A screen cannot be replaced or closed like a window, so the service is not even asked.
    EXPECT_TRUE(scripted.queries.isEmpty());
    share->shareHighWinVM = vm;

    // One line per state key: A, A, B, A writes three.
    for (const char* key : {"a", "a", "b", "a"})
        pass(observed({{"mode", "source_normal"}, {"debugSummary", QStringLiteral("s-%1").arg(key)},
                       {"debugKey", QString::fromLatin1(key)}}));
    // The key is compared with the last one written, not with all earlier ones, so the return to
    // "a" is logged again.
    EXPECT_EQ(log.count(QStringLiteral("😁😁😁-----HomeViewController 低版本桌面观察 s-")), 3);
    EXPECT_TRUE(steps.filter(QStringLiteral("target")).size()) << "the follow step ran";

    // The show ended: the restore moves the share back to the editor, and
    // the later handlers see the editor's model: it is not closed, not moved again.
    auto show = window(52, 7);
    show->winFrame = kShow;
    show->isPlaySwitchMode = true;
    share->shareHighWinVM = show;
    share->desktopObservedPresentationRestoreVM = window(41, 7);
    share->desktopObservedPresentationRestoreDeadline =
        std::chrono::duration_cast<rt::Millis>(clock.steadyNow().time_since_epoch()).count() + 20000;
    // The editor is on screen again, which lets the restore step succeed in this pass.
    scripted.frames[41] = QVariantMap{{QStringLiteral("rect"), kEditor}, {QStringLiteral("isOnScreen"), true}};
    steps.clear();
    pass(observed({{"mode", "missing"}, {"isOnScreen", false}, {"rect", kShow}}));
    EXPECT_EQ(moves(), QStringList{"NewShare 41"});
    // The state says "missing", which would end a plain share whose program has no windows. The
    // restore ran first and left its key, so the check for a closed window stands back.
    EXPECT_EQ(endShares, 0);
    EXPECT_EQ(share->desktopObservedCaptureSwitchKey, QStringLiteral("restore:52->41"));
}

TEST_F(HomeShareObservation, ShareToANumberRestartsWithItsOwnChoices)
{
    connect(window(41, 7));
    // The person's choices are set on the shared model after the connection, to see whether a move
    // made by the observation carries them over.
    share->shareWinVM->isShareVoice = true;
    share->shareWinVM->isFluency = true;
    share->isCloseMic = false;
    pass(observed({{"mode", "replacement_normal"}, {"activeWindowID", 52},
                   {"replacement", windowInfo(52, 7, QRectF(10, 10, 500, 400))}}));
    // The switch with the shared model's fluency; the watch restarted, so
    // the guard no longer holds.
    EXPECT_EQ(moves(), QStringList{"switch 52 7 0 1 0"});
    ASSERT_TRUE(share->shareWinVM);
    EXPECT_EQ(share->shareWinVM->winID, 52);
    EXPECT_TRUE(share->shareWinVM->isShareVoice);
    // The move restarts the watch, and that forgets the decision's key. For a projection, by
    // contrast, the key stays and guards against a repeat.
    EXPECT_FALSE(share->desktopObservedCaptureSwitchKey);
}

// --- Events of the running share ---------------------------------------------------

TEST_F(HomeShare, ShareEventsFromTheLayersThread)
{
    // One event on the running share with the exact steps it must cause, the alert as
    // "title|text", and whether the share is over at once. An alert without an immediate end means
    // that its button ends the share.
    struct Case {
        const char* name;
        ShareJoinType type;
        bool projectionOnly;
        bool manualStop;
        std::function<void(ShareInputProtocol&)> event;
        QStringList steps;
        std::optional<QString> tips;
        bool ended;
    };
    const auto stateEvent = [](RTCConnectionStatus state) {
        return [state](ShareInputProtocol& d) { d.callConnectState(state, QStringLiteral("900"), QStringLiteral("Bob")); };
    };
    // A connection concerns a direct share, which has no other success report; for a meeting the
    // row expects nothing. A hang-up or a disconnection ends without an alert. A kick-out and the
    // end of the meeting tell the person first and wait for the button. A meeting's end counts
    // only with this share's number 12345.
    const Case cases[] = {
        {"meeting share connected", ShareJoinType::forRoom, false, false, stateEvent(RTCConnectionStatus::connected),
         {}, std::nullopt, false},
        {"call share connected", ShareJoinType::forP2P, false, false, stateEvent(RTCConnectionStatus::connected),
         {"mic 1", "record 900 Bob 0", "activate 7", "joinNotice", "observe 41", "hidePicker"}, std::nullopt, false},
        {"call failed", ShareJoinType::forP2P, false, false, stateEvent(RTCConnectionStatus::disconnected),
         {"record 12345 12345 2", "exitNotice", "hangup", "terminal", "closeWhiteboard"},
         QStringLiteral("|") + tr("call_fail_defaut"), true},
        {"hung up", ShareJoinType::forP2P, false, false, [](ShareInputProtocol& d) { d.beHangup(); },
         {"exitNotice", "hangup", "terminal", "closeWhiteboard"}, std::nullopt, true},
        {"disconnected", ShareJoinType::forRoom, false, false, [](ShareInputProtocol& d) { d.shareDisconnected(); },
         {"exitNotice", "terminal", "closeWhiteboard"}, std::nullopt, true},
        {"disconnected after a stop by hand", ShareJoinType::forRoom, false, true,
         [](ShareInputProtocol& d) { d.shareDisconnected(); }, {}, std::nullopt, false},
        {"kicked out", ShareJoinType::forRoom, false, false,
         [](ShareInputProtocol& d) { d.shareKickout(KickoutType::present); }, {},
         tr("end_meeting") + QStringLiteral("|") + tr("present_kickout"), false},
        {"kicked out by the host", ShareJoinType::forRoom, false, false,
         [](ShareInputProtocol& d) { d.shareKickout(KickoutType::host); }, {},
         tr("end_meeting") + QStringLiteral("|") + tr("kickout_tips"), false},
        {"kick-out of a projection", ShareJoinType::forRoom, true, false,
         [](ShareInputProtocol& d) { d.shareKickout(KickoutType::present); }, {}, std::nullopt, false},
        {"meeting ended", ShareJoinType::forRoom, false, false,
         [](ShareInputProtocol& d) { d.shareMeetingEnded(QStringLiteral("12345")); }, {},
         tr("meeting_over") + QStringLiteral("|") + tr("meeting_end_tip"), false},
        {"another meeting ended", ShareJoinType::forRoom, false, false,
         [](ShareInputProtocol& d) { d.shareMeetingEnded(QStringLiteral("777")); }, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        make();
        if (c.projectionOnly) {
            share->didHighShareChangeMode4Lower(kRoomDevice, window(41, 7), false, false);
        } else if (c.type == ShareJoinType::forP2P) {
            // Picked but not connected: for a direct share the event itself is the answer being
            // waited for.
            pick(window(41, 7), false, false, c.type);
            flushMain();
        } else {
            connect(window(41, 7), c.type);
        }
        if (c.manualStop)
            share->didManualEndShare();
        // These events go to the share delegate, so the listener is set explicitly, also for the
        // rows whose start did not leave it there.
        rtc->setShareDelegate(share->listener());
        steps.clear();
        const auto tipsBefore = alerts.tips().size();
        std::thread([&] { rtc->notifyShare(c.event); }).join();
        flushMain();
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_EQ(share->hasShare(), !c.ended) << c.name;
        // No wait outlasts the event; only a projection still connecting keeps its own.
        EXPECT_EQ(alerts.progressShowing(), c.projectionOnly) << c.name;
        ASSERT_EQ(alerts.tips().size(), tipsBefore + (c.tips ? 1 : 0)) << c.name;
        if (!c.tips)
            continue;
        const auto tips = alerts.tips().back();
        // A missing title counts as empty, which is why the failed call's expected text begins
        // with the bar.
        EXPECT_EQ(tips.title.value_or(QString()) + QStringLiteral("|") + tips.info.value_or(QString()), *c.tips)
            << c.name;
        EXPECT_EQ(tips.confirm, tr("know_title")) << c.name;
        if (c.ended)
            continue;
        // The alert's button ends the share: presence online, then the end.
        const auto callsBefore = rtc->calls().size();
        // Pressing the button runs the end. Calls made earlier are cut off by the count taken
        // before it, so the first presence call found belongs to this end.
        alerts.answer(AlertClickType::confirm);
        EXPECT_FALSE(share->shareWinVM) << c.name;
        EXPECT_EQ(rtc->calls().mid(callsBefore).filter(QStringLiteral("setPresence")).value(0),
                  QStringLiteral("setPresence 0 false"))
            << c.name;
        EXPECT_EQ(steps.count(QStringLiteral("terminal")), 1) << c.name;
    }
}

TEST_F(HomeShare, StatisticsReachTheBarAndOneSnapshotInTenTheService)
{
    connect(window(41, 7));
    rtc->currentSidValue = QStringLiteral("sid-9");
    // 1700000000250 ms must appear in the report as seconds, "1700000000.25", without trailing
    // zeros.
    clock.setWallTime(QDateTime::fromMSecsSinceEpoch(1700000000250LL, Qt::UTC));
    MediaInfo audioOut;
    // The type is a number in text form. This test uses "0" for sound sent and "3" for video
    // received, and the two are written with different sets of fields.
    audioOut.type = QStringLiteral("0");
    audioOut.number = QStringLiteral("8001");
    audioOut.bps = QStringLiteral("32");
    audioOut.packetLossRate = QStringLiteral("0%");
    audioOut.codecType = 111;
    audioOut.roundTripTime = 12.5;
    MediaInfo videoIn = audioOut;
    videoIn.type = QStringLiteral("3");
    videoIn.resolution = QStringLiteral("1280x720");
    videoIn.framesRecv = 30;
    videoIn.framesDecode = 29;
    videoIn.linkType = QStringLiteral("udp");
    videoIn.jitterBufferDelay = 0.25;
    videoIn.maxDecodeTimeMs = 4;
    videoIn.maxRenderTimeMs = 5;
    videoIn.rrOrXrRoundTripTimeMs = 6;
    const std::vector<MediaInfo> snapshot{audioOut, videoIn};
    // The same snapshot can come from a meeting or from a direct call, through two different
    // protocols. Both must end up in the same bar and the same counter.
    const auto raise = [&](const std::vector<MediaInfo>& stats, bool fromMeeting) {
        std::thread([&] {
            if (fromMeeting)
                rtc->notify([&](RTCClientProtocol& d) { d.didUpdateMediaStats(stats); });
            else
                rtc->notifyShare([&](ShareInputProtocol& d) { d.shareP2PMediaStats(stats); });
        }).join();
        flushMain();
    };
    rtc->setShareDelegate(share->listener());
    ShareMenuController* bar = share->shareWinMenuVC->contentViewController();

    raise(snapshot, true);
    EXPECT_EQ(bar->mediaInfos().size(), 2u);
    // The first snapshot reaches the bar but is not reported; the second is the first one sent.
    EXPECT_TRUE(pushed.empty());
    raise(snapshot, false);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, QStringLiteral("data_12358"));
    // Entries are separated by a semicolon. The sound entry ends with the round trip time; the
    // video entry adds size, frame and delay values and has the codec before the loss, where sound
    // has it after. Fractions are written with six decimals.
    EXPECT_EQ(pushed[0].second,
              (nlohmann::json{{"content", "0,8001,32,0%,111,12.500000;3,8001,32,111,0%,1280x720,30,29,12.500000,udp,"
                                          "0.250000,4,5,6"},
                              {"sessionid", "sid-9"},
                              {"createTime", "1700000000.25"}}));

    // An empty snapshot empties the bar's list but neither counts nor sends.
    raise({}, true);
    EXPECT_TRUE(bar->mediaInfos().empty());
    // Two snapshots with content so far; the empty one did not count.
    EXPECT_EQ(share->statsCount, 2);
    for (int i = 0; i < 10; ++i)
        raise(snapshot, i % 2 == 0);
    // The count goes from 2 to 12 and the second report falls on the twelfth, ten after the first.
    // The snapshots alternate between the two sources, so both move the same counter.
    EXPECT_EQ(pushed.size(), 2u) << "ten more snapshots give one more report";
    EXPECT_EQ(share->statsCount, 12);

    // Once the share has ended, a meeting's or a call's statistics are not
    // this share's: neither counted nor sent.
    share->didEndShare();
    for (int i = 0; i < 10; ++i)
        raise(snapshot, true);
    // The listener is still registered and the snapshots still arrive, so it is the missing share
    // that keeps the count at 12.
    EXPECT_EQ(share->statsCount, 12);
    EXPECT_EQ(pushed.size(), 2u);
}
