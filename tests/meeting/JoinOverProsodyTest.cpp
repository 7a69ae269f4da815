// A real meeting join: the manager on a signalling stack of its own, a real
// XMPP server, the simulated service whose room lives on the media-server
// stand-in, and real peer connections on loopback.

#include "MeetingFakes.h"
#include "MeetingSignalPort.h"

#include "../signalling/SecondClient.h"

#include "meeting/RtcRoomManager.h"
#include "rtc/GstRtcMediaEngine.h"
#include "service-sim/ServiceSimulator.h"
#include "signalling/LoginRequest.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "srs-standin/SrsStandin.h"
#include "support/ProsodyServer.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnectionFactory.h"
#include "xmpp/RTCZuvanirXmpp.h"

#include <gtest/gtest.h>

#include <QTest>

#include <condition_variable>

using namespace meetingtest;
using nlohmann::json;
using testsupport::ProsodyServer;

namespace {

bool meetingLogIn(SecondClient& stack, const ProsodyServer& server, const QString& user, const QString& password)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<bool> done;
    stack.respHandler->addCallback(QStringLiteral("login"), QStringLiteral("Base_Login"),
                                   [&](bool status, const std::optional<QString>&, const json&, SignalErrorRef) {
                                       std::lock_guard guard(mutex);
                                       done = status;
                                       cv.notify_all();
                                   });
    LoginRequest login;
    login.userName = user;
    login.password = password;
    login.server = server.host();
    login.port = server.port();
    login.version = QStringLiteral("3.1.4");
    login.resource = 0;
    if (!stack.sendRequest(login))
        return false;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return done.has_value(); });
    const bool ok = done.value_or(false);
    lock.unlock();
    stack.respHandler->removeCallbackFor(QStringLiteral("login"));
    return ok;
}

} // namespace

TEST(JoinOverProsody, AJoinPublishesPlaysTheOpenMicrophoneCompletesAndPullsAVideoOfTheChosenSize)
{
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const QString svcPassword = server.addAccount("svc");
    const QString password = server.addAccount("8101");

    SrsStandin srs;
    ASSERT_TRUE(srs.start());
    ServiceSimulator::Options options;
    options.password = svcPassword;
    options.srsPort = QString::number(srs.port());
    ServiceSimulator sim(options);
    ASSERT_TRUE(sim.start(server.host(), server.port()));
    SimRoom room;
    room.roomId = QStringLiteral("7001");
    room.roomName = QStringLiteral("Weekly");
    room.host = QStringLiteral("8102");
    room.members.push_back({QStringLiteral("8102"), QString(),
                            {{"number", "8102"},
                             {"nickName", "Bo"},
                             {"idType", "host"},
                             {"stType", "normal"},
                             {"isCloseMic", false},
                             {"isCloseVideo", false},
                             {"isPlay", true},
                             {"pullStreamIp", "127.0.0.1"},
                             {"pullStreamPort", options.srsPort.toStdString()}}});
    sim.setRoom(room);

    XmppConfiguration config;
    config.domain = server.domain();
    config.serviceJid = sim.jid();
    config.allowPlainOnLoopback = true;
    RTCZuvanirXmpp::setConfiguration(config);
    auto stack = std::make_shared<SecondClient>(config);
    ASSERT_TRUE(meetingLogIn(*stack, server, "8101", password));
    auto port = std::make_shared<MeetingSignalPort>([stack](const BaseRequest& r) { return stack->sendRequest(r); },
                                                    stack->respHandler);

    auto env = std::make_shared<FakeEnvironment>();
    env->conference.encodeSend = {AcvValue(640, 360, 500, 15, "H264"), AcvValue(320, 180, 300, 15, "H264")};
    env->conference.colLocalEnlarge = AcvValue(640, 360, 500, 15, "H264");
    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    loopback.jitterLatencyMs = 50;
    rtc::FactoryOptions factoryOptions;
    factoryOptions.defaultVideoBitrateBps = 300'000;
    RtcRoomManager::Collaborators c;
    c.engine = std::make_shared<GstRtcMediaEngine>(factoryOptions, loopback);
    c.capture = std::make_shared<FakeCapture>();
    c.console = [](const QString&) {};
    auto manager = RtcRoomManager::create(std::move(c));
    manager->setXmppClient(port);
    manager->setEnvironment(env);
    manager->registerXmppCallbacks();
    manager->setCurJid(QStringLiteral("8101@") + server.domain());
    manager->setToken(QStringLiteral("vwt-8101"));

    std::vector<RoomStatusCode> completions;
    manager->join(QStringLiteral("7001"), QStringLiteral("Ann"), CallMediaMode::av, QString(), false, false, false,
                  false, false, [&](RoomStatusCode code) { completions.push_back(code); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !completions.empty(); }, 15000));
    const auto reports = [&] {
        std::string text;
        for (const auto& r : env->allReports())
            text += r.value("message", std::string()) + " " + r.value("error", std::string()) + "; ";
        return text;
    };
    EXPECT_EQ(completions, std::vector<RoomStatusCode>{RoomStatusCode::success}) << reports();
    EXPECT_EQ(manager->roomNumber(), QString("7001"));

    const auto published = srs.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"));
    ASSERT_TRUE(published) << "publish not connected";
    int videoTracks = 0;
    for (const auto& t : published->tracks)
        videoTracks += t.kind == QLatin1String("video");
    EXPECT_EQ(videoTracks, 2);
    const auto audio = srs.waitForStream(
        [](const SrsStandin::StreamInfo& s) {
            return s.streamKey == "7001/8102" && s.playType == "Audio" && s.iceState == "connected";
        },
        10000);
    ASSERT_TRUE(audio) << "audio play not connected";
    for (const auto& r : srs.requests())
        if (r.path == "/rtc/v1/play/")
            EXPECT_NE(r.streamKey, QStringLiteral("7001/8101")) << "own stream played";
    for (const auto& r : srs.requests())
        if (r.path == "/rtc/v1/publish/")
            EXPECT_EQ(r.json["VideoCount"], 2);
    EXPECT_TRUE(srs.violations().isEmpty());

    // The member publishes a 640x360 layer; its video address arrives later.
    std::shared_ptr<Participants> bo;
    for (const auto& m : *manager->roomModule()->roomInfo->participants_exist)
        if (m->number == QStringLiteral("8102"))
            bo = m;
    ASSERT_TRUE(bo);
    bo->vStreamProperty = SignalModel::raw(json::array({{{"width", "640"}, {"height", "360"}, {"Stype", "Camera"}}}));
    bo->srsVideoUrl = QStringLiteral("127.0.0.1");
    bo->srsVideoPort = options.srsPort;
    manager->updateVideoPeerConnections({{"8102", RTCResolutionType::Large}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->videoPeerConnectionClients().count("8102:360") == 1; }, 5000));
    const auto view = manager->videoPeerConnectionClients().at("8102:360")->remoteVideoView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->framesRendered() > 3; }, 15000)) << "no frames";
    EXPECT_EQ(view->frameSize(), QSize(640, 360));

    manager->leave();
    EXPECT_TRUE(sim.waitFor("conf", "act_leave_srs_room", 5000));
    EXPECT_TRUE(manager->audioPeerConnectionClients().empty());
    manager->removeXmppCallbacks();
    sim.stop();
    srs.stop();
}
