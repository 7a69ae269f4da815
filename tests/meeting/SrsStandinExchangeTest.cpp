// The meeting manager's exchange with the media-server stand-in: real
// WebRTC connections on loopback, real HTTP, the stand-in's faults.

#include "MeetingFakes.h"
#include "MeetingSignalPort.h"
#include "StandinRoomTest.h"

#include "../signalling/ChainFixture.h"

#include "meeting/RtcRoomManager.h"
#include "rtc/GstRtcMediaEngine.h"
#include "webrtc/AudioDeviceModule.h"

#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include "srs-standin/SrsStandin.h"
#include "support/FreePort.h"
#include "support/HttpStub.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <set>
#include <thread>

using namespace meetingtest;
using nlohmann::json;

namespace {

class SrsStandinExchangeTest : public StandinRoomTest {
protected:
    void SetUp() override
    {
        env->conference.encodeSend = {AcvValue(320, 180, 300, 15, "H264"), AcvValue(640, 360, 500, 15, "H264")};
        env->conference.colLocalEnlarge = AcvValue(640, 360, 500, 15, "H264");
        rtc::FactoryOptions options;
        options.defaultVideoBitrateBps = 300'000;
        startRoom(options, 1500);
    }

    json member(const QString& number, bool micOpen, quint16 port = 0) const
    {
        return {{"number", number.toStdString()},
                {"nickName", ("Member " + number).toStdString()},
                {"stType", "normal"},
                {"isCloseMic", !micOpen},
                {"isCloseVideo", false},
                {"isPlay", true},
                {"pullStreamIp", "127.0.0.1"},
                {"pullStreamPort", QString::number(port ? port : srs->port()).toStdString()}};
    }

    // `srsPort`: the media server of the own publish; 0: the stand-in.
    void join(const json& others, quint16 srsPort = 0)
    {
        manager->join(QStringLiteral("8001"), QStringLiteral("Me"), CallMediaMode::av, QString(), false, false, false,
                      false, false, [this](RoomStatusCode code) { completions.push_back(code); });
        json own = member(QStringLiteral("1000"), true);
        const json answer = {{"return_code", true},
                             {"myself_info", own},
                             {"roomInfo",
                              {{"room_status",
                                {{"roomId", "8001"},
                                 {"srs_url", "127.0.0.1"},
                                 {"srs_http_api_port", QString::number(srsPort ? srsPort : srs->port()).toStdString()}}},
                               {"participants_exist", others}}}};
        port->inject(QStringLiteral("answer_join_srs_room"), QStringLiteral("8001"),
                     QString::fromStdString(answer.dump()));
    }

    std::optional<SrsStandin::RecordedRequest> request(const QString& path, const QString& streamKey,
                                                       const QString& playType = QString()) const
    {
        for (const auto& r : srs->requests())
            if (r.path == path.toUtf8() && r.streamKey == streamKey && (playType.isEmpty() || r.playType == playType))
                return r;
        return std::nullopt;
    }

    // Reports whose message starts with `prefix`.
    int reportsStartingWith(const QString& prefix) const
    {
        int n = 0;
        for (const auto& r : env->allReports())
            n += QString::fromStdString(r.value("message", std::string())).startsWith(prefix);
        return n;
    }

    std::vector<RoomStatusCode> completions;
};

} // namespace

TEST_F(SrsStandinExchangeTest, APublishAndTwoPlaysConnectWithExactBodiesAndLeaveTheQueuesEmpty)
{
    join(json::array({member("1001", true)}));
    const auto published = srs->waitForStream(QStringLiteral("8001/1000"), QStringLiteral("publish"),
                                              QStringLiteral("connected"), testsupport::waitBound(10000));
    ASSERT_TRUE(published) << "publish not connected";
    const auto audio = srs->waitForStream(
        [](const SrsStandin::StreamInfo& s) {
            return s.streamKey == "8001/1001" && s.playType == "Audio" && s.iceState == "connected";
        },
        testsupport::waitBound(10000));
    ASSERT_TRUE(audio) << "audio play not connected";
    EXPECT_EQ(completions, std::vector<RoomStatusCode>{RoomStatusCode::success});
    EXPECT_TRUE(srs->violations().isEmpty());

    // Two send encodings: two video m-lines, largest first in VideoInfo.
    const auto publish = request("/rtc/v1/publish/", "8001/1000");
    ASSERT_TRUE(publish);
    json body = publish->json;
    const std::string sdp = body["sdp"].get<std::string>();
    int videoLines = 0;
    for (std::size_t at = sdp.find("m=video"); at != std::string::npos; at = sdp.find("m=video", at + 1))
        ++videoLines;
    EXPECT_EQ(videoLines, 2);
    body.erase("sdp");
    EXPECT_EQ(body, (json{{"tid", "Publish1"},
                          {"zuvanor_number", "1000"},
                          {"AudioCount", 1},
                          {"VideoCount", 2},
                          {"VideoInfo",
                           {{{"Width", 640}, {"Height", 352}, {"type", "Camera"}},
                            {{"Width", 320}, {"Height", 176}, {"type", "Camera"}}}},
                          {"streamurl", "webrtc://127.0.0.1/8001/1000"},
                          {"clientip", ""}}));

    const auto audioRequest = request("/rtc/v1/play/", "8001/1001", "Audio");
    ASSERT_TRUE(audioRequest);
    json audioBody = audioRequest->json;
    audioBody.erase("sdp");
    EXPECT_EQ(audioBody, (json{{"tid", "Play"},
                               {"zuvanor_number", "1000"},
                               {"play_type", "Audio"},
                               {"streamurl", "webrtc://127.0.0.1/8001/1001"},
                               {"clientip", ""}}));

    // The member's video at the small size.
    auto m = manager->roomModule()->roomInfo->participants_exist->at(0);
    m->srsVideoUrl = QStringLiteral("127.0.0.1");
    m->srsVideoPort = QString::number(srs->port());
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Small}});
    const auto video = srs->waitForStream(
        [](const SrsStandin::StreamInfo& s) {
            return s.streamKey == "8001/1001" && s.playType == "Video" && s.iceState == "connected";
        },
        testsupport::waitBound(10000));
    ASSERT_TRUE(video) << "video play not connected";
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->videoPeerConnectionClients().size() == 1; },
                                testsupport::waitBound(5000)));
    const auto view = manager->videoPeerConnectionClients().begin()->second->remoteVideoView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->framesRendered() > 3; }, testsupport::waitBound(10000)))
        << "no video frames played";
    EXPECT_EQ(view->frameSize(), QSize(320, 180));
    const auto videoRequest = request("/rtc/v1/play/", "8001/1001", "Video");
    ASSERT_TRUE(videoRequest);
    json videoBody = videoRequest->json;
    videoBody.erase("sdp");
    EXPECT_EQ(videoBody, (json{{"tid", "Play"},
                               {"zuvanor_number", "1000"},
                               {"play_type", "Video"},
                               {"video_width", 320},
                               {"video_height", 180},
                               {"type", "Camera"},
                               {"streamurl", "webrtc://127.0.0.1/8001/1001"},
                               {"clientip", ""}}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return manager->failurePublishSdpParams().empty() && manager->failurePlaySdpParams().empty(); },
        testsupport::waitBound(5000)));
}

TEST_F(SrsStandinExchangeTest, EveryFaultOfTheServerEndsAsTheBodySays)
{
    join(json::array());
    ASSERT_TRUE(srs->waitForStream(QStringLiteral("8001/1000"), QStringLiteral("publish"),
                                   QStringLiteral("connected"), testsupport::waitBound(10000)));
    const quint16 closedPort = testsupport::freeLoopbackPort();
    const struct {
        const char* name;
        std::optional<SrsStandin::Fault> fault;
        bool refused;
        bool success;
    } rows[] = {
        {"500 with a success body", SrsStandin::Fault::ErrorStatusSuccess, false, true},
        {"code as text", SrsStandin::Fault::CodeAsString, false, false},
        {"no sdp", SrsStandin::Fault::NoSdp, false, false},
        {"code 400", SrsStandin::Fault::Code400, false, false},
        {"not json", SrsStandin::Fault::NotJson, false, false},
        {"closed without reply", SrsStandin::Fault::CloseWithoutReply, false, false},
        {"time-out", SrsStandin::Fault::NeverReply, false, false},
        {"refused", std::nullopt, true, false},
    };
    int next = 2001;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString number = QString::number(next++);
        if (row.fault) {
            SrsStandin::FaultRule rule;
            rule.fault = *row.fault;
            rule.route = SrsStandin::Route::Play;
            rule.streamUrl = "webrtc://127.0.0.1/8001/" + number;
            // The HTTP client resends once on a reused connection closed unanswered.
            rule.count = -1;
            srs->addFault(rule);
        }
        manager->addAudioPeerConnection(
            Participants::modelObjectWithDictionary(member(number, true, row.refused ? closedPort : 0)));
        // The exchange reports its outcome once.
        const auto outcome = [&]() -> std::optional<bool> {
            for (const auto& r : env->allReports()) {
                const QString message = QString::fromStdString(r.value("message", std::string()));
                if (message == "拉流sdp 请求成功Audio--" + number)
                    return true;
                if (message == "拉流sdp请求失败重试Audio--" + number)
                    return false;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome().has_value(); }, testsupport::waitBound(8000)));
        EXPECT_EQ(*outcome(), row.success);
        bool queued = false;
        for (const auto& e : manager->failurePlaySdpParams())
            queued = queued || e.number == number;
        EXPECT_EQ(!queued, row.success);
        srs->clearFaults();
    }
}

TEST_F(SrsStandinExchangeTest, ASuccessWhoseAnswerCannotBeAppliedIsRetriedThenReported)
{
    join(json::array());
    ASSERT_TRUE(srs->waitForStream(QStringLiteral("8001/1000"), QStringLiteral("publish"),
                                   QStringLiteral("connected"), testsupport::waitBound(10000)));
    const auto plays = [&](const QString& number) {
        int n = 0;
        for (const auto& r : srs->requests())
            n += r.path == "/rtc/v1/play/" && r.streamKey == "8001/" + number;
        return n;
    };
    const auto unusable = [&](const QString& number, int count) {
        SrsStandin::FaultRule rule;
        rule.fault = SrsStandin::Fault::UnusableSdp;
        rule.route = SrsStandin::Route::Play;
        rule.streamUrl = "webrtc://127.0.0.1/8001/" + number;
        rule.count = count;
        srs->addFault(rule);
    };
    const auto refused = [&](const QString& number) {
        return reportsStartingWith(QStringLiteral("拉流answer sdp设置失败Audio--") + number);
    };

    // Once: the request goes again and the second answer connects.
    unusable(QStringLiteral("2101"), 1);
    manager->addAudioPeerConnection(Participants::modelObjectWithDictionary(member(QStringLiteral("2101"), true)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused(QStringLiteral("2101")) == 1; }, testsupport::waitBound(10000)));
    clock.advanceSeconds(6.5);
    EXPECT_TRUE(srs->waitForStream(
        [](const SrsStandin::StreamInfo& s) {
            return s.streamKey == "8001/2101" && s.playType == "Audio" && s.iceState == "connected";
        },
        testsupport::waitBound(10000)));
    EXPECT_EQ(plays(QStringLiteral("2101")), 2);
    EXPECT_TRUE(recorder->all().filter("failure").isEmpty());

    // Always: three requests, then the lost stream is reported and its pull dropped.
    unusable(QStringLiteral("2102"), -1);
    manager->addAudioPeerConnection(Participants::modelObjectWithDictionary(member(QStringLiteral("2102"), true)));
    for (int send = 1; send <= 3; ++send) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return refused(QStringLiteral("2102")) == send; },
                                    testsupport::waitBound(10000)))
            << send;
        QCoreApplication::processEvents();
        if (send < 3)
            clock.advanceSeconds(6.5);
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return recorder->all().contains(QStringLiteral("failure audioPull Member 2102")); },
        testsupport::waitBound(5000)));
    EXPECT_EQ(plays(QStringLiteral("2102")), 3);
    EXPECT_FALSE(manager->audioPeerConnectionClients().count(QStringLiteral("2102")));
    EXPECT_TRUE(srs->violations().isEmpty());
}

// A media server whose publish answer never ends its header: each request is
// cut at its header bound and its connection closed at once; the third
// failure tells the user their stream is not sent, and nothing reads on.
TEST_F(SrsStandinExchangeTest, APublishAnsweredWithAnEndlessHeaderIsCutRetriedThenReported)
{
    testsupport::HttpStub hostile;
    testsupport::StubResponse endless;
    endless.endless = true;
    endless.endlessHeader = true;
    endless.body = QByteArray("X-Filler: a\r\n").repeated(256);
    hostile.setDefaultResponse(endless);
    join(json::array(), hostile.port());
    for (int send = 1; send <= 3; ++send) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return reportsStartingWith(QStringLiteral("推流发送sdp失败 重试")) == send; },
            testsupport::waitBound(10000)))
            << "send " << send << " never failed";
        EXPECT_TRUE(QTest::qWaitFor([&] { return hostile.openEndlessReplies() == 0; }, testsupport::waitBound(5000)))
            << "send " << send << " is still read";
        QCoreApplication::processEvents();
        if (send < 3)
            clock.advanceSeconds(6.5);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->all().contains(QStringLiteral("failure pushStream")); },
                                testsupport::waitBound(5000)));
    EXPECT_EQ(hostile.requestCount(), 3);
    EXPECT_TRUE(manager->failurePublishSdpParams().empty());
    // Nothing is sent again, and no connection stays open to be read.
    clock.advanceSeconds(20);
    QTest::qWait(200);
    EXPECT_EQ(hostile.requestCount(), 3);
    EXPECT_EQ(hostile.openEndlessReplies(), 0);
}

// The own publish is lost (its path cut) and the page turns the microphone
// and the camera off; right after, the user turns both on at once while a
// late report of the lost publish is still on its way to the main thread.
// The publish opened anew reaches the media server and keeps carrying the
// microphone's tone: the late report is not taken for the new publish (which
// may sit where the old one was), so the page does not turn the devices off
// again.
TEST_F(SrsStandinExchangeTest, AfterALostPublishTheMicrophoneTurnedOnAtOnceWithTheCameraKeepsItsToneAtTheServer)
{
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    constexpr double kToneHz = 440; // the test capture's tone
    // As the page does once the user was told: a lost own publish turns the
    // microphone and the camera off.
    int losses = 0;
    recorder->onConnectionState = [&](RTCConnectionStatus status, const QString&, RTCConnectionType kind) {
        if (status != RTCConnectionStatus::disconnected || kind != RTCConnectionType::upPC)
            return;
        ++losses;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                manager->setMuteMic(true);
                manager->setMuteVideo(true);
            },
            Qt::QueuedConnection);
    };
    join(json::array());
    // The page opens the microphone and the camera of the join.
    manager->setMuteMic(false);
    manager->setMuteVideo(false);
    const auto audioOf = [&](int id) -> std::optional<SrsStandin::TrackInfo> {
        for (const auto& s : srs->streams())
            if (s.kind == QLatin1String("publish") && s.id == id)
                for (const auto& t : s.tracks)
                    if (t.kind == QLatin1String("audio"))
                        return t;
        return std::nullopt;
    };
    // Its packets grow by a second's worth and carry the tone.
    const auto toneHeld = [&](int id) {
        const auto before = audioOf(id);
        return before && QTest::qWaitFor(
                             [&] {
                                 const auto now = audioOf(id);
                                 return now && now->packets > before->packets + 50 &&
                                        std::abs(now->toneHz - kToneHz) < 20 && now->levelDb > -40;
                             },
                             testsupport::waitBound(5000));
    };
    const auto published = srs->waitForStream(QStringLiteral("8001/1000"), QStringLiteral("publish"),
                                              QStringLiteral("connected"), testsupport::waitBound(10000));
    ASSERT_TRUE(published) << "publish not connected";
    ASSERT_TRUE(toneHeld(published->id)) << "no tone before the loss";
    RtcPeerConnectionDelegate& delegate = *manager;
    const auto report = [&](RtcPeerConnectionClient* client) {
        std::thread([&] { delegate.rtcPeerConnectionDidChangeIceConnectionState(*client, RtcConnectionStateCode::failed); })
            .join();
    };

    // Where a freed client's block is handed out again is the allocator's
    // choice: a few rounds give the new publish the old one's place.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const int lossesBefore = losses;
        // The real engine's connections name their client as their events' source.
        auto* client = static_cast<RtcPeerConnectionClient*>(
            const_cast<void*>(manager->upPeerConnectionClient()->eventSource()));
        // The path is cut: the loss is told and the devices go off.
        report(client);
        ASSERT_TRUE(QTest::qWaitFor([&] { return losses > lossesBefore && manager->muteMic(); },
                                    testsupport::waitBound(2000)));
        // A second report of the lost connection is on its way when the
        // user turns the microphone and the camera on at once.
        report(client);
        std::set<int> before;
        for (const auto& s : srs->streams())
            before.insert(s.id);
        manager->setMuteMic(false);
        manager->setMuteVideo(false);
        const auto again = srs->waitForStream(
            [&](const SrsStandin::StreamInfo& s) {
                return s.kind == QLatin1String("publish") && !before.count(s.id) && s.iceState == "connected";
            },
            testsupport::waitBound(10000));
        ASSERT_TRUE(again) << "the publish opened anew did not connect";
        for (int reading = 1; reading <= 3; ++reading)
            EXPECT_TRUE(toneHeld(again->id)) << "no tone at reading " << reading << " of the new publish";
        EXPECT_EQ(losses, lossesBefore + 1) << "the new publish was taken for lost";
        EXPECT_FALSE(manager->publishLost());
        EXPECT_FALSE(manager->muteMic());
    }
}
