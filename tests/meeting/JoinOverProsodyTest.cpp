// A real meeting join: the manager on a signalling stack of its own, a real
// XMPP server, the simulated service whose room lives on the media-server
// stand-in, and real peer connections on loopback.

#include "MeetingOverProsody.h"

#include "rtc/GstRtcMediaEngine.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "srs-standin/SrsStandin.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnectionFactory.h"

#include "support/FrameWait.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace meetingtest;
using nlohmann::json;

TEST(JoinOverProsody, AJoinPublishesPlaysTheOpenMicrophoneCompletesAndPullsAVideoOfTheChosenSize)
{
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    SrsStandin srs;
    ASSERT_TRUE(srs.start());
    const QString srsPort = QString::number(srs.port());
    ProsodyMeeting m;
    ASSERT_TRUE(m.start(QStringLiteral("8101"), srsPort));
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
                             {"pullStreamPort", srsPort.toStdString()}}});
    m.sim->setRoom(room);
    m.env->conference.encodeSend = {AcvValue(640, 360, 500, 15, "H264"), AcvValue(320, 180, 300, 15, "H264")};
    m.env->conference.colLocalEnlarge = AcvValue(640, 360, 500, 15, "H264");
    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    loopback.jitterLatencyMs = 50;
    rtc::FactoryOptions factoryOptions;
    factoryOptions.defaultVideoBitrateBps = 300'000;
    RtcRoomManager::Collaborators c;
    c.engine = std::make_shared<GstRtcMediaEngine>(factoryOptions, loopback);
    c.capture = std::make_shared<FakeCapture>();
    ASSERT_TRUE(m.logIn(std::move(c)));
    const auto manager = m.manager;
    const auto reports = [&] {
        std::string text;
        for (const auto& r : m.env->allReports())
            text += r.value("message", std::string()) + " " + r.value("error", std::string()) + "; ";
        return text;
    };
    EXPECT_EQ(m.join(QStringLiteral("7001")), RoomStatusCode::success) << reports();
    EXPECT_EQ(manager->roomNumber(), QString("7001"));

    const auto published = srs.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"),
                                             QStringLiteral("connected"), testsupport::waitBound(10000));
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
    bo->srsVideoPort = srsPort;
    manager->updateVideoPeerConnections({{"8102", RTCResolutionType::Large}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->videoPeerConnectionClients().count("8102:360") == 1; }, 5000));
    const auto view = manager->videoPeerConnectionClients().at("8102:360")->remoteVideoView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(testsupport::waitForCount([&] { return view->framesRendered(); }, 4)) << "no frames";
    EXPECT_EQ(view->frameSize(), QSize(640, 360));

    // Statistics of the real connections: bytes grow between ticks and
    // show as a rate.
    manager->startMediaStats(true);
    const auto row = [&](const QString& key) {
        const auto rows = manager->mediaInfos();
        const auto it = rows.find(key);
        return it == rows.end() ? MediaInfo() : it->second;
    };
    const auto dump = [&] {
        std::string text;
        for (const auto& [key, r] : manager->mediaInfos())
            text += key.toStdString() + "=" + r.toJson().dump() + "\n";
        return text;
    };
    // The publish's camera here is a stand-in without frames: its video
    // entries carry no size and change nothing; its audio and the pulls move.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row("LocalAudio").bytes > 0 && row("8102:360").bytes > 0; }, 5000))
        << dump();
    const auto sent = row("LocalAudio").bytes;
    const auto received = row("8102:360").bytes;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return row("LocalAudio").bytes > sent && row("8102:360").bytes > received; }, 5000))
        << dump();
    EXPECT_EQ(row("8102:360").resolution, "640*360");
    EXPECT_EQ(row("8102:360").codeName, "video/H264");
    EXPECT_FALSE(row("8102:360").bps.isEmpty());
    EXPECT_FALSE(row("LocalAudio").bps.isEmpty());
    EXPECT_GT(row("8102").bytes, 0);
    EXPECT_EQ(row("Local1").bytes, 0);

    manager->leave();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.sim->waitFor("conf", "act_leave_srs_room", 0).has_value(); }, 5000));
    EXPECT_TRUE(manager->audioPeerConnectionClients().empty());
    manager->removeXmppCallbacks();
    m.sim->stop();
    srs.stop();
}
