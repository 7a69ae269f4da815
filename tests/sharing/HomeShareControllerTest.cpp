// The home window's share to a number and its projection end: start, result,
// re-pick and switch, end and reset, screen-only join and projection follow,
// on the fake facade (results raised from a worker thread), a fake home
// window and hooks, the real desktop window service over a fake window
// server, and a manual clock.

#include "SharingFakes.h"

#include "sharing/DesktopWindowService.h"
#include "sharing/HomeShareController.h"
#include "sharing/HomeShareListener.h"
#include "sharing/ShareMenuWindowController.h"

#include "capture/SharedWindowState.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "media/CallCodes.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeActivationPolicy.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

namespace {

using testsupport::FakeActivationPolicy;

QString tr(const char* key) { return l10n::text(QString::fromLatin1(key)); }

QString operationText(const ScreenShareOperateType& op)
{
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

class FakeHomeWindow final : public HomeShareHost {
public:
    QStringList& steps;
    PickCallback chosen;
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
};

class FakeHooks final : public HomeShareHooks {
public:
    QStringList& steps;
    bool laser = false;
    explicit FakeHooks(QStringList& steps) : steps(steps) {}

    void showWindowBorder(bool isShow, const QRectF& rect, bool, bool stopShare) override
    {
        steps << QStringLiteral("border %1 %2 %3").arg(isShow).arg(rect.x()).arg(stopShare);
    }
    void closeBorderWindow() override { steps << QStringLiteral("closeBorder"); }
    void observerWindowsChanged() override { steps << QStringLiteral("watch"); }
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

ShareWindowViewModelPtr window(std::int32_t id, std::int32_t pid, bool fluency = false)
{
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = id;
    vm->pid = pid;
    vm->winFrame = QRectF(100, 50, 800, 600);
    vm->isFluency = fluency;
    return vm;
}

ShareWindowViewModelPtr screen()
{
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = 1;
    vm->isScreen = true;
    vm->winFrame = QRectF(0, 0, 1920, 1080);
    return vm;
}

void flushMain()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

class HomeShare : public ::testing::Test {
protected:
    testsupport::ManualClock clock;
    QStringList steps;
    std::shared_ptr<testsupport::FakeRtcClient> rtc = std::make_shared<testsupport::FakeRtcClient>();
    testsupport::FakeAlertPresenter alerts;
    std::shared_ptr<FakeWindowServer> windows = std::make_shared<FakeWindowServer>();
    DesktopWindowService desktop{windows, 4242};
    std::shared_ptr<FakeActivationPolicy> policy = std::make_shared<FakeActivationPolicy>();
    std::shared_ptr<FakeHooks> hooks = std::make_shared<FakeHooks>(steps);
    FakeHomeWindow home{steps};
    std::optional<QString> own = QStringLiteral("8001");
    bool multiShare = false;
    std::unique_ptr<HomeShareController> share;

    void SetUp() override { make(); }

    // A new share on new fakes (tables call it per row).
    void make()
    {
        share.reset();
        flushMain();
        steps.clear();
        rtc = std::make_shared<testsupport::FakeRtcClient>();
        policy = std::make_shared<FakeActivationPolicy>();
        home.chosen = {};
        own = QStringLiteral("8001");
        multiShare = false;
        HomeShareServices s;
        s.rtc = rtc;
        s.operateScreenShare = [this](const ScreenShareOperateType& op) { steps << operationText(op); };
        s.sendDeviceCommand = [this](const RTCDeviceCommandType& c) {
            if (const auto* mic = std::get_if<RTCDeviceCommandType::mic>(&c))
                steps << QStringLiteral("mic %1").arg(mic->mute);
        };
        s.sendP2PDialCommand = [this](const RTCP2PDialCommandType& c) {
            if (std::holds_alternative<RTCP2PDialCommandType::hangup>(c))
                steps << QStringLiteral("hangup");
        };
        s.alerts = &alerts;
        s.desktop = &desktop;
        s.activationPolicy = policy;
        s.hooks = hooks;
        s.isMultiShare = [this] { return multiShare; };
        s.setMultiShare = [this](bool on) { multiShare = on; };
        s.saveShareRecord = [this](const QString& number, const QString& name, int type) {
            steps << QStringLiteral("record %1 %2 %3").arg(number, name).arg(type);
        };
        s.ownNumber = [this] { return own; };
        s.nickName = [] { return QStringLiteral("Ann"); };
        s.mainScreen = [] { return QRectF(0, 0, 1440, 900); };
        share = std::make_unique<HomeShareController>(s, home);
        rt::NotificationCenter::defaultCenter().observe(kJoinRoomSuccessNotify, share.get(), [this](const auto&) {
            steps << QStringLiteral("joinNotice");
        });
        rt::NotificationCenter::defaultCenter().observe(kExitRoomSuccessNotify, share.get(), [this](const auto&) {
            steps << QStringLiteral("exitNotice");
        });
    }

    void TearDown() override
    {
        share.reset();
        flushMain();
    }

    // The share-to-number entry, then a pick of `vm`.
    void pick(const ShareWindowViewModelPtr& vm, bool voice = false, bool fluency = false,
              ShareJoinType type = ShareJoinType::forRoom)
    {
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
        std::thread([&] { rtc->notify([&](RTCClientProtocol& d) { d.didWirelessShareStatus(isSuccess, code); }); })
            .join();
        flushMain();
    }

    void connect(const ShareWindowViewModelPtr& vm, ShareJoinType type = ShareJoinType::forRoom)
    {
        pick(vm, false, false, type);
        result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QStringLiteral("Room")});
        ASSERT_TRUE(share->shareWinMenuVC);
        steps.clear();
    }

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
        EXPECT_TRUE(alerts.progressShowing()) << c.name;
        EXPECT_TRUE(alerts.calls().contains(QStringLiteral("progress ") + tr("connecting_tips1"))) << c.name;
        // Nothing is shown before the result.
        EXPECT_FALSE(share->shareWinMenuVC) << c.name;
    }
}

TEST_F(HomeShare, ConnectionShowsTheBarInOrder)
{
    pick(window(41, 7));
    steps.clear();
    result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QString()});
    // The policy first (its log line), the record even with an empty name,
    // the microphone after the bar and the closed picker.
    EXPECT_EQ(policy->calls, QStringList{"set 1"});
    EXPECT_EQ(steps, (QStringList{"record r1  1", "joinNotice", "border 1 100 1", "watch", "hidePicker", "mic 1"}));
    ASSERT_TRUE(share->shareWinMenuVC);
    ShareMenuController* bar = share->shareWinMenuVC->contentViewController();
    EXPECT_EQ(bar->shareType(), ShareMenuType::wifiWindow(41));
    ASSERT_TRUE(share->shareViewModel);
    EXPECT_TRUE(share->shareViewModel->banMic);
    EXPECT_TRUE(share->shareViewModel->banVideo);
    EXPECT_TRUE(share->shareViewModel->banVoice);
    EXPECT_FALSE(share->shareViewModel->isPuase);
    EXPECT_EQ(share->shareWinMenuVC->width(), 287);
    EXPECT_FALSE(alerts.progressShowing());
    EXPECT_TRUE(rtc->calls().contains(QStringLiteral("setShareDelegate")));
}

TEST_F(HomeShare, ResultTable)
{
    struct Case {
        const char* name;
        bool isSuccess;
        WirelessShareCode code;
        std::optional<const char*> alert;
        bool ended;
    };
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
    EXPECT_EQ(steps, (QStringList{"picker", "hidePicker", "border 0 100 0", "watch"}));
    steps.clear();
    pick(window(41, 7), false, true);
    EXPECT_EQ(steps.filter(QStringLiteral("fluency")), QStringList{"fluency 1"});
    EXPECT_FALSE(share->pendingWhiteboardSourceChangeContext);

    // Another window while paused: un-paused, resumed by the switch.
    share->shareViewModel->setIsPuase(true);
    steps.clear();
    pick(window(52, 9));
    EXPECT_EQ(steps.filter(QStringLiteral("switch")), QStringList{"switch 52 9 0 0 1"});
    EXPECT_FALSE(share->shareViewModel->isPuase);
    ShareMenuController* bar = share->shareWinMenuVC->contentViewController();
    EXPECT_EQ(bar->shareType(), ShareMenuType::wifiWindow(52));
    ASSERT_TRUE(share->pendingWhiteboardSourceChangeContext);
    EXPECT_EQ(share->pendingWhiteboardSourceChangeContext->fromWinID, 41);
    EXPECT_EQ(share->pendingWhiteboardSourceChangeContext->toWinID, 52);

    // To a screen, not paused: the desktop bar, no resume.
    steps.clear();
    pick(screen());
    EXPECT_EQ(steps.filter(QStringLiteral("switch")), QStringList{"switch 1 0 1 0 0"});
    EXPECT_EQ(bar->shareType(), ShareMenuType::wifiDesktop());
}

TEST_F(HomeShare, ASwitchBeforeTheBarIsRefused)
{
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
    EXPECT_EQ(steps.first(), QStringLiteral("record 12345 12345 2"));
    EXPECT_FALSE(share->shareWinVM);
    steps.clear();
    result(true, WirelessShareCode::connectSuccess{QStringLiteral("r1"), QStringLiteral("Room")});
    EXPECT_EQ(steps, (QStringList{"terminal", "hangup"}));
    EXPECT_FALSE(share->shareWinMenuVC);
}

TEST_F(HomeShare, EndingTable)
{
    struct Case {
        const char* name;
        ShareJoinType type;
        bool multiShare;
        bool hangsUp;
    };
    const Case cases[] = {
        {"room", ShareJoinType::forRoom, false, false},
        {"room, multi-share", ShareJoinType::forRoom, true, false},
        {"p2p", ShareJoinType::forP2P, false, true},
        {"p2p, multi-share", ShareJoinType::forP2P, true, false},
    };
    for (const auto& c : cases) {
        make();
        connect(window(41, 7), c.type);
        multiShare = c.multiShare;
        policy->calls.clear();
        QPointer<ShareMenuWindowController> barWindow = share->shareWinMenuVC;
        share->didEndShare();
        EXPECT_EQ(steps.contains(QStringLiteral("hangup")), c.hangsUp) << c.name;
        EXPECT_EQ(steps.count(QStringLiteral("terminal")), 1) << c.name;
        EXPECT_TRUE(steps.contains(QStringLiteral("exitNotice"))) << c.name;
        EXPECT_TRUE(steps.contains(QStringLiteral("closeWhiteboard"))) << c.name;
        EXPECT_EQ(steps.back(), QStringLiteral("closeBorder")) << c.name;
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
    EXPECT_EQ(steps.mid(0, 3),
              (QStringList{"projection {\"Event\":\"StopScreenShare\"}", "endRemoteControl", "stopProjection"}));
    EXPECT_TRUE(rtc->calls().contains(QStringLiteral("setPresence 0 false")));
    EXPECT_FALSE(share->shareHighWinVM);
    EXPECT_FALSE(share->device);
    EXPECT_FALSE(steps.contains(QStringLiteral("closeWhiteboard")));

    // No share: only the bookkeeping; the border stays.
    steps.clear();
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
    share->clearStatus(true, true);
    EXPECT_TRUE(startCalls().isEmpty());
    EXPECT_FALSE(share->device);
    EXPECT_FALSE(share->shareHighWinVM);

    share->shareHighWinVM = window(41, 7);
    share->device = room;
    share->clearStatus(true, false);
    EXPECT_EQ(startCalls(),
              QStringList{"startWirelessShare 8001 60001 41 7 false true Ann delegate true true true false false"});
    EXPECT_EQ(share->shareWinVM, share->shareHighWinVM);
    EXPECT_FALSE(share->device);

    // Without a device nothing falls back.
    make();
    share->shareHighWinVM = window(41, 7);
    share->clearStatus(true, false);
    EXPECT_TRUE(startCalls().isEmpty());
}

TEST_F(HomeShare, ScreenOnlyJoinRemovesEverySpace)
{
    share->type = ShareJoinType::forP2P;
    // The share-input side calls from its own thread.
    const std::shared_ptr<HomeShareListener> listener = share->listener();
    std::thread([listener] { listener->wirelessForScreenOnly(QStringLiteral(" 12 34 5 "), true, "77"); }).join();
    flushMain();
    EXPECT_EQ(steps, QStringList{"meeting 12345 1 77"});
    EXPECT_EQ(share->type, ShareJoinType::forRoom);
}

TEST_F(HomeShare, ProjectionFollowsTheTrackedWindow)
{
    share->shareHighWinVM = window(41, 7);
    share->shareWinMenuVC = new ShareMenuWindowController(ShareMenuController::Services{});
    const SharedWindowState first(41, 41, 7, QStringLiteral("Deck"), QRectF(100, 50, 800, 600), true, false, false,
                                  false, false, std::nullopt);
    share->didHighShareChangeMode(first);
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(share->shareHighWinVM->isInited);
    share->didHighShareChangeMode(first);
    EXPECT_EQ(steps, QStringList{"projection {\"Event\":\"NewShare\",\"WindowId\":41}"});
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(steps.size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(steps.back(), QStringLiteral("resumeVideo 41"));

    // A share to a number is not followed here.
    steps.clear();
    share->shareHighWinVM.reset();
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
    projected->isInited = true;
    share->shareHighWinVM = projected;
    share->device = ShareScreenDevice{QStringLiteral("10.0.0.9"), QStringLiteral("9000"), QStringLiteral("60001"),
                                      QStringLiteral("Room A")};
    share->convertHighSpeedProjection();
    EXPECT_EQ(steps.value(0), QStringLiteral("projection {\"Event\":\"StopScreenShare\"}"));
    EXPECT_FALSE(share->shareHighWinVM);
    EXPECT_FALSE(share->device);
    ASSERT_TRUE(share->shareWinVM);
    EXPECT_NE(share->shareWinVM, projected);
    EXPECT_EQ(share->shareWinVM->winID, 41);
    EXPECT_EQ(share->shareWinVM->pid, 7);
    EXPECT_EQ(share->shareWinVM->title, QStringLiteral("Slides"));
    EXPECT_TRUE(share->shareWinVM->isFluency);
    EXPECT_FALSE(share->shareWinVM->isInited);

    // A call's share: its model and bar, whose actions now come here.
    make();
    auto callShare = window(52, 9);
    QPointer<ShareMenuWindowController> bar = new ShareMenuWindowController(ShareMenuController::Services{});
    share->adoptCallShare(callShare, bar);
    EXPECT_EQ(share->shareWinVM, callShare);
    EXPECT_EQ(share->shareWinMenuVC, bar);
    steps.clear();
    bar->contentViewController()->delegate()->didPauseShare();
    EXPECT_EQ(steps, QStringList{"puase"});
    share->didEndShare();
    flushMain();
    EXPECT_FALSE(bar);

    // Nothing to take: nothing changes.
    make();
    share->convertHighSpeedProjection();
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
    EXPECT_EQ(steps, (QStringList{"projection {\"Enable\":false,\"Event\":\"AudioVideoEnable\",\"Type\":\"Video\"}",
                                  "projection {\"Enable\":true,\"Event\":\"AudioVideoEnable\",\"Type\":\"Video\"}"}));
    std::optional<ShareScreenDevice> picked;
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
    EXPECT_EQ(steps, QStringList{"fluency 1"});
    EXPECT_FALSE(share->shareHighWinVM->isFluency);

    // Anything but a device opens no picker.
    steps.clear();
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
    // Another tool: nothing scheduled.
    share->didShowShareMenu();
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(steps.isEmpty());

    hooks->laser = true;
    share->didShowShareMenu();
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(steps.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(steps, QStringList{"wb tool_laserpen {\"enable\":false}"});
    steps.clear();
    share->didHideShareMenu();
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(steps, (QStringList{"ignoresMouse 0", "wb tool_laserpen {\"enable\":true}"}));
}
