// The application as the executable composes it (app/shell/wiring, the
// Application and its delegate), with its home page, meeting page and call
// page on one facade over the real call and meeting managers, logged in to a
// real XMPP server with the simulated service and the media-server stand-in.
// Its windows are on the private X display this test runs on
// (run-on-xvfb.sh), its shares capture that display. The scenario runs in
// the application's event loop, where Qt would end the process when the last
// ordinary window closes: a quit asked for by anything but the user is
// counted and refused.

#include "../call/CallSide.h"
#include "../rtc/RealFacade.h"
#include "DeviceSim.h"

#include "call_window/P2PController.h"
#include "capture/ScreenRecorder.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "signalling/models/XmppUserItem.h"
#include "home/HomeViewController.h"
#include "home/TabbarController.h"
#include "kit/FlatButton.h"
#include "kit/TrackView.h"
#include "l10n/Localizer.h"
#include "media/RtcCaptureController.h"
#include "media/CameraVideoCapturer.h"
#include "meeting_controller/ConferenceController.h"
#include "meeting_controller/SharePorts.h"
#include "meeting_window/AvatarLayoutController.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/ConferenceViewModel.h"
#include "meeting_window/VoiceView.h"
#include "signalling/models/Participants.h"
#include "meeting_panels/RecvController.h"
#include "base/CallUi.h"
#include "rtc/RTCClient.h"
#include "rtc/ScreenCapturePath.h"
#include "runtime/SettingsStore.h"
#include "service-sim/ServiceSimulator.h"
#include "sharing/HomeShareController.h"
#include "sharing/HomeShareListener.h"
#include "sharing/ShareListController.h"
#include "sharing/ShareListWinController.h"
#include "sharing/ShareMenuController.h"
#include "sharing/ShareMenuWindowController.h"
#include "sharing/ShareScreenController.h"
#include "sharing/ShareScreenWindowController.h"
#include "shell/AppDelegate.h"
#include "shell/Application.h"
#include "shell/RtcClientAppAdapter.h"
#include "shell/wiring/AppCallUi.h"
#include "shell/wiring/AppFlows.h"
#include "shell/wiring/AppProjection.h"
#include "shell/wiring/AppWiring.h"
#include "shell/wiring/RtcScreenRecorder.h"
#include "srs-standin/SrsStandin.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeApiProvider.h"
#include "support/FakeDisplayPowerSource.h"
#include "support/FakePermissionService.h"
#include "support/FrameWait.h"
#include "support/ProsodyServer.h"
#include "support/WaitBound.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/VideoSource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using nlohmann::json;

namespace {

const QString kAnn = QStringLiteral("8101");
const QString kBo = QStringLiteral("8102");
// A member the service seeds into the meeting, speaking: the media-server
// stand-in plays a tone on every audio stream pulled from it.
const QString kCy = QStringLiteral("8103");
const QString kMeeting = QStringLiteral("7001");
const QString kShareTarget = QStringLiteral("7002");
// Five seconds of a share at the desktop rate the service configures
// (smallMediaConfiguration: 5 frames a second).
constexpr long long kFiveSecondsOfShare = 25;

// Quits Qt asks for of its own (the last ordinary window closed): counted
// and refused, so that the scenario goes on and says so.
class QuitWatch final : public QObject {
public:
    int asked = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit) {
            ++asked;
            return true;
        }
        return false;
    }
};

// The member a share of `sharer` publishes under in `room` (a meeting
// member's share, or a share from outside the meeting).
QString shareMemberOf(ServiceSimulator& sim, const QString& room, const QString& sharer)
{
    const std::optional<SimRoom> r = sim.room(room);
    if (!r)
        return {};
    for (const auto& m : r->members) {
        const std::string type = m.record.value("stType", std::string());
        if ((type == "scPC" || type == "scSHARE") &&
            QString::fromStdString(m.record.value("scSourceNumber", std::string())) == sharer)
            return m.number;
    }
    return {};
}

template <class T> T* shownTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// Confirms the open share picker: its first screen is chosen.
bool confirmPicker()
{
    ShareListWinController* window = nullptr;
    if (!QTest::qWaitFor([&] { return (window = shownTopLevel<ShareListWinController>()) != nullptr; },
                         testsupport::waitBound(10000)))
        return false;
    auto* list = window->findChild<ShareListController*>();
    if (!list || !QTest::qWaitFor([&] { return !list->screenList.empty() && list->btnShare->isEnabled(); },
                                  testsupport::waitBound(10000)))
        return false;
    list->btnShare->click();
    return true;
}

ShareMenuController* barOf(QWidget* window)
{
    auto* bar = qobject_cast<ShareMenuWindowController*>(window);
    return bar ? bar->contentViewController() : nullptr;
}

// SMPTE bars of the test camera: yellow and blue are both in the picture.
bool showsTheTestCamera(const QImage& image)
{
    bool yellow = false;
    bool blue = false;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            yellow = yellow || (c.red() > 150 && c.green() > 150 && c.blue() < 90);
            blue = blue || (c.blue() > 150 && c.red() < 90 && c.green() < 90);
        }
    return yellow && blue;
}

} // namespace

TEST(SharingThroughTheApplication, MeetingCallAndHomeSharesRunUntilTheUserEndsThem)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs on an X display (run-on-xvfb.sh)";
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    // --- The service: XMPP, the simulated service, the media server ---
    SrsStandin srs;
    ASSERT_TRUE(srs.start());
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ServiceSimulator::Options options;
    options.password = server.addAccount(QStringLiteral("svc"));
    options.srsPort = QString::number(srs.port());
    const QString annPassword = server.addAccount(kAnn);
    const QString boPassword = server.addAccount(kBo);
    ServiceSimulator sim(options);
    ASSERT_TRUE(sim.start(server.host(), server.port()));
    SimRoom meeting;
    meeting.roomId = kMeeting;
    meeting.host = kAnn;
    meeting.members.push_back({kCy, QString(),
                               json{{"number", kCy.toStdString()},
                                    {"nickName", "Cy"},
                                    {"idType", "publisher"},
                                    {"joinIdx", 1},
                                    {"isCloseVideo", true},
                                    {"isCloseMic", false},
                                    {"isCloseSpeaker", false},
                                    {"stType", "normal"},
                                    {"isPlay", true},
                                    {"pullStreamIp", "127.0.0.1"},
                                    {"pullStreamPort", std::to_string(srs.port())}}});
    sim.setRoom(meeting);
    SimRoom target;
    target.roomId = kShareTarget;
    target.host = kBo;
    sim.setRoom(target);
    // A share code: a number that shares straight into its room.
    sim.setUser(kShareTarget, json{{"state", "-2"}});

    // Bo, on a call manager of his own.
    XmppConfiguration config;
    config.domain = server.domain();
    config.serviceJid = sim.jid();
    config.allowPlainOnLoopback = true;
    calltest::CallSide bo;
    ASSERT_TRUE(calltest::logInCallSide(bo, server.host(), server.port(), config, kBo, boPassword));

    // A meeting-room device on the local network, scripted through a pipe on
    // its standard input (it takes a projection once it has a frame).
    roomdevicetest::DeviceSim device;
    ASSERT_TRUE(device.startScripted({"--udp-bind", "127.255.255.255", "--udp-port", "0", "--tcp-bind",
                                      "127.0.0.1", "--projection-bind", "127.0.0.1", "--media-address", "127.0.0.1",
                                      "--name", "Room 7", "--number", "800777"}))
        << device.output().toStdString();
    // The frames the device has decoded of the projection.
    const auto deviceFrames = [&]() -> long long {
        const auto media = device.events("projection_media");
        return media.empty() ? 0 : media.back().value("frames", 0LL);
    };
    {
        QSettings store = rt::openSettingsStore();
        store.setValue(QStringLiteral("ZuvanorProjection/discoveryTargets"), QStringLiteral("127.255.255.255"));
        store.setValue(QStringLiteral("ZuvanorProjection/discoveryPort"), device.udpPort());
    }

    // --- The application, composed as the executable composes it, with the
    // service's address and Ann's account saved as a signed-in user leaves them ---
    Settings::setOwnNumber(kAnn);
    Settings::setServerUrl(server.host());
    Settings::setServerPort(QString::number(server.port()));
    Settings::setXmppDomain(server.domain());
    Settings::setXmppServiceJid(sim.jid());
    Settings::setXmppPlainOnLoopback(true);
    auto me = std::make_shared<UserItem>();
    me->qpNum = kAnn;
    me->psw = annPassword;
    me->nickName = QStringLiteral("Ann");
    AppDataCache::shared().curUser = me;
    // A run before this one in the same process ended with the quit, which
    // shuts the process-wide recorder down for good.
    ScreenRecorder::shared().reopenForTesting();
    setSharedRtcRecorder(std::make_shared<RtcScreenRecorder>());
    RealFacade facade(qEnvironmentVariable("DISPLAY"), sharedRtcRecorder());
    const auto client = [c = facade.client] { return c; };
    testsupport::FakeAlertPresenter alerts;
    Application::Services services;
    services.rtc = std::make_shared<RtcClientAppAdapter>(client);
    services.alerts = &alerts;
    services.provider = std::make_shared<testsupport::FakeApiProvider>();
    wiring::bindScreens(services, client);
    services.setupLibs = [] {};
    services.uploadLogs = [] {};
    services.disconnectPushSocket = [] {};
    services.reachability = [] { return std::optional<bool>(true); };
    // The test camera is this machine's camera: access to it is granted.
    services.permissions =
        std::make_shared<testsupport::FakePermissionService>(std::make_shared<testsupport::CallLog>());
    services.displayPower = std::make_shared<testsupport::FakeDisplayPowerSource>();
    auto application = std::make_unique<Application>(std::move(services));
    auto delegate = std::make_unique<AppDelegate>(*application, wiring::makeProjectionModule());
    int userQuits = 0;
    delegate->quit = [&userQuits] { ++userQuits; };
    auto callUi = std::dynamic_pointer_cast<AppCallUi>(application->services().callUi);
    auto flows = std::dynamic_pointer_cast<AppFlows>(application->services().flows);
    ASSERT_TRUE(callUi && flows);

    QuitWatch quits;
    qApp->installEventFilter(&quits);
    const auto scenario = [&] {
        // The launch signs Ann in from the home page; the service's media
        // configuration follows.
        application->start();
        delegate->setup();
        ASSERT_TRUE(QTest::qWaitFor([&] { return flows->homeShare() && AppDataCache::shared().isLogin; },
                                    testsupport::waitBound(20000)));
        facade.config.setDefaultResponse(testsupport::StubResponse::json(200, smallMediaConfiguration()));
        facade.client->requestMediaConfiguration(QUrl(facade.config.baseUrl() + QStringLiteral("/avcfg")),
                                                 RTCResourceType::macOS);
        ASSERT_TRUE(QTest::qWaitFor([&] { return facade.client->acvConference().encodeSend.size() == 1; },
                                    testsupport::waitBound(10000)));
        QMainWindow* home = application->mainWindowWidget();
        ASSERT_TRUE(home && home->isVisible());

        // --- A meeting's share runs until the user ends it ---
        application->joinMeetingFromLink(kMeeting, QString());
        alerts.answer(AlertClickType::confirm);
        ConferenceController* page = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (page = callUi->meetingPage()) && page->isConnectSuccess; },
                                    testsupport::waitBound(30000)));
        // Cy speaks on: the bar of his tile (or of his avatar, his camera
        // being off) stands above its base line and the floating strip names
        // him. A share's layouts resize these views, which empties their bars
        // until Cy's next level.
        const auto cySpeaks = [&] {
            const auto isCy = [](const ConferenceViewModelPtr& vm) {
                return vm && vm->member && vm->member->number == kCy;
            };
            const auto tileShowsLevel = [&] {
                std::vector<const VoiceView*> bars;
                for (const auto* tile : page->window()->findChildren<ConferenceCellView*>())
                    if (tile->isVisible() && isCy(tile->viewModel()))
                        bars.push_back(tile->voiceView);
                for (const auto* avatar : page->window()->findChildren<AvatarCollectionViewItem*>())
                    if (avatar->isVisible() && isCy(avatar->data))
                        bars.push_back(avatar->voiceView);
                return !bars.empty() && std::all_of(bars.begin(), bars.end(), [](const VoiceView* bar) {
                    return bar->isVisible() && bar->currentBar().height() > 0;
                });
            };
            return QTest::qWaitFor(
                [&] {
                    return tileShowsLevel() && page->desktopToolVC &&
                           page->desktopToolVC->shownSpeaker() == QLatin1String("Cy");
                },
                testsupport::waitBound(15000));
        };
        EXPECT_TRUE(cySpeaks()) << "before the share";
        page->btnShareScreen->click();
        ASSERT_TRUE(confirmPicker());
        QString member;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(member = shareMemberOf(sim, kMeeting, kAnn)).isEmpty(); },
                                    testsupport::waitBound(20000)));
        const QString shareKey = kMeeting + QLatin1Char('/') + member;
        const auto shared = [&] { return publishedVideoFrames(srs, shareKey); };
        EXPECT_TRUE(testsupport::waitForCount(shared, kFiveSecondsOfShare)) << shared();
        ASSERT_TRUE(page->shareWinVC);
        QPointer<QWidget> barWindow = page->shareWinVC->window();
        ShareMenuController* bar = barOf(barWindow);
        ASSERT_TRUE(bar);
        EXPECT_TRUE(barWindow->isVisible());
        EXPECT_TRUE(shareMemberOf(sim, kMeeting, kAnn) == member) << "the share member left";

        // Paused: the bar says so and the stream stops; resumed: it flows.
        bar->btnPuase->click();
        EXPECT_TRUE(sim.waitFor(QStringLiteral("conf"), QStringLiteral("act_pause_srs_screen"),
                                testsupport::waitBound(10000)));
        EXPECT_EQ(bar->btnPuase->title(), l10n::text(QStringLiteral("share_continue")));
        EXPECT_FALSE(bar->lblStatusTips1->isHidden());
        EXPECT_EQ(bar->lblStatusTips1->text(), QStringLiteral("| ") + l10n::text(QStringLiteral("share_paused")));
        const auto paused = testsupport::settledCount(shared);
        ASSERT_TRUE(paused);
        bar->btnPuase->click();
        EXPECT_TRUE(sim.waitFor(QStringLiteral("conf"), QStringLiteral("act_continue_srs_screen"),
                                testsupport::waitBound(10000)));
        EXPECT_TRUE(testsupport::waitForCount(shared, *paused + 10)) << shared();
        EXPECT_EQ(bar->btnPuase->title(), l10n::text(QStringLiteral("share_pause")));
        EXPECT_TRUE(bar->lblStatusTips1->isHidden());

        // Ended from the bar: the share member and its stream leave.
        bar->btnEnd->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shareMemberOf(sim, kMeeting, kAnn).isEmpty(); },
                                    testsupport::waitBound(15000)));
        EXPECT_TRUE(testsupport::settledCount(shared)) << "the stream goes on";
        EXPECT_TRUE(QTest::qWaitFor([] { return !ScreenRecorder::shared().isRunning; }, testsupport::waitBound(10000)));
        EXPECT_TRUE(!barWindow || !barWindow->isVisible());
        EXPECT_EQ(quits.asked, 0);
        EXPECT_TRUE(cySpeaks()) << "after the share";

        // Ann leaves the meeting: the home window is back.
        page->btnQuit->click();
        alerts.answer(AlertClickType::confirm);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sim.room(kMeeting) && !sim.room(kMeeting)->member(kAnn) && home->isVisible(); },
            testsupport::waitBound(15000)));

        // --- A share to a number from the home page: the home window hides, the
        // picker closes, only the share bar stays, and the program runs on ---
        HomeShareController* homeShare = flows->homeShare();
        // As the share-to-number window hands a number it looked up to the home page.
        homeShare->listener()->showShareWindowList(kShareTarget, kShareTarget, ShareJoinType::forRoom, true, true,
                                                   true);
        ASSERT_TRUE(confirmPicker());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(member = shareMemberOf(sim, kShareTarget, kAnn)).isEmpty(); },
                                    testsupport::waitBound(20000)));
        const QString homeKey = kShareTarget + QLatin1Char('/') + member;
        const auto homeShared = [&] { return publishedVideoFrames(srs, homeKey); };
        EXPECT_TRUE(testsupport::waitForCount(homeShared, kFiveSecondsOfShare)) << homeShared();
        ASSERT_TRUE(homeShare->shareWinMenuVC);
        EXPECT_TRUE(homeShare->shareWinMenuVC->isVisible());
        EXPECT_FALSE(home->isVisible());
        EXPECT_FALSE(shownTopLevel<ShareListWinController>());
        EXPECT_EQ(quits.asked, 0) << "the program would have ended with its home window hidden";

        // Paused from the bar: it says so; then ended.
        ShareMenuController* homeBar = homeShare->shareWinMenuVC->contentViewController();
        homeBar->btnPuase->click();
        EXPECT_EQ(homeBar->btnPuase->title(), l10n::text(QStringLiteral("share_continue")));
        EXPECT_EQ(homeBar->lblStatusTips1->text(), QStringLiteral("| ") + l10n::text(QStringLiteral("share_paused")));
        EXPECT_TRUE(testsupport::settledCount(homeShared));
        homeBar->btnPuase->click();
        EXPECT_EQ(homeBar->btnPuase->title(), l10n::text(QStringLiteral("share_pause")));
        homeBar->btnEnd->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shareMemberOf(sim, kShareTarget, kAnn).isEmpty(); },
                                    testsupport::waitBound(15000)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return home->isVisible(); }, testsupport::waitBound(10000)));
        EXPECT_EQ(quits.asked, 0);

        // --- A projection to the room device from the share-to-device window:
        // the home window hides, and closing that window ends nothing ---
        HomeViewController* homePage = flows->tabbar() ? flows->tabbar()->homePage() : nullptr;
        ASSERT_TRUE(homePage);
        homePage->btnScreenShareClicked();
        ShareScreenController* devices = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* window = shownTopLevel<ShareScreenWindowController>();
                devices = window ? qobject_cast<ShareScreenController*>(window->content()) : nullptr;
                return devices && !devices->sinks.empty();
            },
            testsupport::waitBound(15000)));
        // The device row's share: the picker, then the projection.
        homeShare->listener()->showShareWindowList(QVariant::fromValue(devices->sinks.front()));
        ASSERT_TRUE(confirmPicker());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return homeShare->shareWinMenuVC && homeShare->shareWinMenuVC->isVisible(); },
            testsupport::waitBound(30000)))
            << device.output().toStdString();
        EXPECT_TRUE(testsupport::waitForCount(deviceFrames, 1));
        EXPECT_FALSE(home->isVisible());
        EXPECT_FALSE(shownTopLevel<ShareListWinController>());
        // The share-to-device window closes as the projection connects; by
        // hand if it is still there.
        if (auto* window = shownTopLevel<ShareScreenWindowController>())
            window->close();
        EXPECT_TRUE(homeShare->shareWinMenuVC && homeShare->shareWinMenuVC->isVisible());
        EXPECT_EQ(quits.asked, 0) << "the program would have ended during the projection";
        // Still projecting: the device has not been let go (a still screen
        // sends no new frames).
        EXPECT_TRUE(homeShare->shareHighWinVM);
        EXPECT_TRUE(device.events("projection_closed").empty());
        homeShare->shareWinMenuVC->contentViewController()->btnEnd->click();
        EXPECT_TRUE(device.waitForEvent("projection_closed", 1, testsupport::waitBound(15000)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return home->isVisible(); }, testsupport::waitBound(10000)));

        // --- A call: its share runs, a picker opened from the bar and closed
        // ends neither the share nor the call, and the own preview shows ---
        // The service takes Ann as free again (her presence after a share
        // or a call travels on its own).
        const auto freeAtTheService = [&] {
            return QTest::qWaitFor(
                [&] {
                    auto answer = std::make_shared<std::optional<QString>>();
                    facade.client->queryUserInfo(
                        kAnn, [answer](bool, const std::vector<std::shared_ptr<XmppUserItem>>& users, const json&,
                                       SignalErrorRef) {
                            *answer = users.empty() || !users.front() ? QString()
                                                                      : users.front()->pst.value_or(QString());
                        });
                    return QTest::qWaitFor([&] { return answer->has_value(); }, testsupport::waitBound(5000)) &&
                           **answer == QLatin1String("online");
                },
                testsupport::waitBound(20000));
        };
        const auto answerCall = [&]() -> P2PController* {
            if (!freeAtTheService()) {
                ADD_FAILURE() << "the service does not take Ann as free";
                return nullptr;
            }
            bo.manager->call(kAnn, CallMediaMode::av);
            RecvController* ring = nullptr;
            if (!QTest::qWaitFor(
                    [&] {
                        IncomingAlert* panel = application->callPanel();
                        QWidget* window = panel ? panel->window() : nullptr;
                        ring = qobject_cast<RecvController*>(window);
                        if (!ring && window)
                            ring = window->findChild<RecvController*>();
                        return ring != nullptr;
                    },
                    testsupport::waitBound(20000))) {
                ADD_FAILURE() << "no incoming call alert; presence " << int(facade.client->presence()) << " bo "
                              << bo.recorder->all().join(QStringLiteral("; ")).toStdString();
                return nullptr;
            }
            ring->btnAccept->click();
            P2PController* call = nullptr;
            if (!QTest::qWaitFor([&] { return (call = callUi->callPage()) && call->isConnectSuccess(); },
                                 testsupport::waitBound(20000))) {
                ADD_FAILURE() << "the call did not connect: page " << (call != nullptr) << " bo "
                              << bo.recorder->all().join(QStringLiteral("; ")).toStdString();
                return nullptr;
            }
            return call;
        };
        const auto ownPreviewShows = [&](P2PController* call) {
            return QTest::qWaitFor(
                [&] {
                    QWidget* pane =
                        call->isLocalLarge() ? call->largeScreen : static_cast<QWidget*>(call->smallScreen);
                    return call->localView() && call->localView()->parentWidget() == pane &&
                           call->localView()->isVisible() && showsTheTestCamera(pane->grab().toImage());
                },
                testsupport::waitBound(20000));
        };
        P2PController* call = answerCall();
        ASSERT_TRUE(call);
        EXPECT_TRUE(ownPreviewShows(call)) << "first call";
        call->btnShareScreen->click();
        ASSERT_TRUE(confirmPicker());
        ASSERT_TRUE(QTest::qWaitFor([&] { return call->shareWinVC && call->shareWinVC->isVisible(); },
                                    testsupport::waitBound(20000)));
        const auto seenByBo = [&] { return (long long)bo.framesReceived(); };
        EXPECT_TRUE(testsupport::waitForCount(seenByBo, seenByBo() + 10));
        ShareMenuController* callBar = call->shareWinVC->contentViewController();
        callBar->btnPuase->click();
        EXPECT_EQ(callBar->btnPuase->title(), l10n::text(QStringLiteral("share_continue")));
        EXPECT_EQ(callBar->lblStatusTips1->text(), QStringLiteral("| ") + l10n::text(QStringLiteral("share_paused")));
        callBar->btnPuase->click();
        EXPECT_EQ(callBar->btnPuase->title(), l10n::text(QStringLiteral("share_pause")));
        callBar->btnNewShare->click();
        ShareListWinController* picker = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = shownTopLevel<ShareListWinController>()) != nullptr; },
                                    testsupport::waitBound(10000)));
        picker->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->isVisible(); }, testsupport::waitBound(5000)));
        const long long afterClose = seenByBo();
        EXPECT_TRUE(testsupport::waitForCount(seenByBo, afterClose + 10)) << "the call's share ended";
        EXPECT_EQ(callUi->callPage(), call);
        EXPECT_FALSE(call->isClosed());
        EXPECT_TRUE(call->shareWinVC && call->shareWinVC->isVisible());
        EXPECT_FALSE(bo.recorder->all().contains(QStringLiteral("hangup")));
        EXPECT_EQ(quits.asked, 0) << "closing the picker would have ended the program";

        // The share ends, then the call.
        call->shareWinVC->contentViewController()->btnEnd->click();
        call->clickQuit();
        alerts.answer(AlertClickType::confirm);
        ASSERT_TRUE(QTest::qWaitFor([&] { return callUi->callPage() == nullptr; }, testsupport::waitBound(15000)));
        ASSERT_TRUE(calltest::waitForCallLine(*bo.recorder, QStringLiteral("hangup")));

        // The next call shows the own preview again.
        call = answerCall();
        ASSERT_TRUE(call);
        EXPECT_TRUE(ownPreviewShows(call)) << "second call";

        // --- Quitting: nothing is captured or delivered once the termination
        // has run ---
        const auto camera = facade.callCamera->delegate();
        ASSERT_TRUE(camera);
        delegate->terminate();
        const std::int64_t atQuit = camera->framesPushed();
        const auto settled = testsupport::settledCount([&] { return (long long)camera->framesPushed(); });
        ASSERT_TRUE(settled);
        EXPECT_EQ(*settled, atQuit) << "the camera delivered frames after the termination";
        EXPECT_FALSE(ScreenRecorder::shared().isRunning);
        EXPECT_EQ(quits.asked, 0);
    };

    QTimer::singleShot(0, qApp, [&] {
        scenario();
        QCoreApplication::exit(0);
    });
    QApplication::exec();
    qApp->removeEventFilter(&quits);
    EXPECT_EQ(userQuits, 0);

    delegate.reset();
    application.reset();
    facade.logOut();
    device.stop();
    AppDataCache::shared().curUser = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
