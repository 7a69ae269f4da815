// The peer connection client on its own: ICE texts, masks and tracks, offers
// without a peer, state reports, the time-stamp message, devices and sender
// parameters.

#include "MediaFakes.h"
#include "PeerClientHarness.h"

#include "media/RtcCaptureController.h"

#include "../webrtc/LoopbackPeers.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioSource.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/RtpSender.h"
#include "webrtc/SdpText.h"
#include "webrtc/VideoSource.h"
#include "webrtc/VideoTrack.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace peertest;
using nlohmann::json;
using webrtctest::waitUntil;

namespace {

// Sorted, so that tests can compare with a fixed list whatever order the connection keeps its
// senders in. A client without a connection gives an empty list.
std::vector<std::string> senderTrackIds(const RtcPeerConnectionClient& client)
{
    std::vector<std::string> ids;
    if (const auto pc = client.peerConnection()) {
        for (const auto& s : pc->senders()) {
            if (s && s->track())
                ids.push_back(s->track()->trackId());
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The client must already have a connection, so this is called after an offer. It returns null if
// no sender carries the track.
std::shared_ptr<rtc::RtpSender> senderOf(const RtcPeerConnectionClient& client, const std::string& trackId)
{
    for (const auto& s : client.peerConnection()->senders()) {
        if (s && s->track() && s->track()->trackId() == trackId)
            return s;
    }
    return nullptr;
}

// Each factory lambda captures its shared state by value, so the state outlives this function and
// all sources made from one Backends object see the same one.
RtcCaptureController::Backends fakeBackends()
{
    RtcCaptureController::Backends backends;
    backends.devices = std::make_shared<mediatest::FakeDeviceProvider>();
    auto desktop = std::make_shared<mediatest::FakeDesktopSource::Shared>();
    backends.desktopSource = [desktop] { return std::make_unique<mediatest::FakeDesktopSource>(desktop); };
    auto cursor = std::make_shared<mediatest::FakeCursorSource::Shared>();
    backends.cursorSource = [cursor] { return std::make_unique<mediatest::FakeCursorSource>(cursor); };
    return backends;
}

rtc::DataBuffer textMessage(const std::string& text)
{
    return rtc::DataBuffer::text(text);
}

} // namespace

// Runs each text through both the parser and the redaction, then checks that a real offer logs
// only the redacted form.
TEST(PeerClientIce, StringsBecomeServersAndCredentialsStayOutOfLogs)
{
    struct Case {
        QString text;
        std::vector<std::string> urls;
        std::string username;
        std::string credential;
        QString redacted;
    };
    // Commas mean different things by scheme. In a stun text they separate URLs, so
    // "stun:a:1,stun:b:2" is one server with two URLs. In a turn text the fields are URL, user
    // name and password: "turn:t:3478,alice,s3cret,extra,more" ignores the last two fields for the
    // server but still masks them, giving three "***" after alice. An empty text is still one
    // server, with one empty URL.
    const std::vector<Case> cases = {
        {"stun:10.0.0.1:3478", {"stun:10.0.0.1:3478"}, "", "", "stun:10.0.0.1:3478"},
        {"stun:a:1,stun:b:2", {"stun:a:1", "stun:b:2"}, "", "", "stun:a:1,stun:b:2"},
        {"turn:t:3478,alice,s3cret", {"turn:t:3478"}, "alice", "s3cret", "turn:t:3478,alice,***"},
        {"turn:t:3478,alice,s3cret,extra,more", {"turn:t:3478"}, "alice", "s3cret", "turn:t:3478,alice,***,***,***"},
        {"", {""}, "", "", ""},
        // Inline credentials and tokens in the URL itself.
        {"turn:bob:pw@t:3478?transport=udp&token=abc", {"turn:bob:pw@t:3478?transport=udp&token=abc"}, "", "",
         "turn:***@t:3478?transport=udp&token=***"},
        {"turn:t:3478?token=abc,alice,s3cret", {"turn:t:3478?token=abc"}, "alice", "s3cret",
         "turn:t:3478?token=***,alice,***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // One text goes in at a time, so a size of 1 also proves that commas never split a text
        // into several servers.
        const auto servers = RtcPeerConnectionClient::iceServersFromStrings({c.text});
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(servers[0].urls, c.urls);
        EXPECT_EQ(servers[0].username, c.username);
        EXPECT_EQ(servers[0].credential, c.credential);
        EXPECT_EQ(RtcPeerConnectionClient::redactedIceStrings({c.text}), QStringList{c.redacted});
    }

    // What the log callback sees of a negotiation with a TURN server.
    TestClient t(5, "1001");
    // Nothing waits for the offer here, so the entry looked up below has to be logged before
    // offerCall() returns.
    t.client->offerCall({"turn:127.0.0.1:3478?transport=udp,alice,s3cret"}, false, {});
    // Searches the whole dump of each entry, so the password is found under any key, not just in
    // the ICE list.
    for (const auto& entry : t.log.all())
        EXPECT_EQ(entry.dump().find("s3cret"), std::string::npos) << entry.dump();
    // The message texts are lookup keys and must match what the client logs character for
    // character; a translated or reworded one finds nothing.
    const auto created = t.log.withMessage("创建PeerConnection");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["iceStrings"], json::array({"turn:127.0.0.1:3478?transport=udp,alice,***"}));
}

// The shorthands 16 to 19 become the masks 3, 12, 5 and 15. Every other value in the list passes
// through unchanged, including 20, which lies just above the shorthands.
TEST(PeerClientMode, ShorthandsMapToMasksAndOtherValuesStay)
{
    for (auto [given, mask] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {16, 3}, {17, 12}, {18, 5}, {19, 15}, {15, 15}, {7, 7}, {0, 0}, {20, 20}}) {
        EXPECT_EQ(RtcPeerConnectionClient::maskForMode(given), mask) << given;
    }
    auto client = RtcPeerConnectionClient::create({}, 19, nullptr);
    // The client stores the mask and not the value it was given: 19 goes in and 15 comes out.
    EXPECT_EQ(client->mode(), 15);
    EXPECT_TRUE(client->factory());
    EXPECT_TRUE(client->remoteVideoView());
    const auto offer = client->defaultOfferConstraints().mandatory;
    EXPECT_EQ(offer.at("OfferToReceiveAudio"), "true");
    EXPECT_EQ(offer.at("OfferToReceiveVideo"), "true");
    // 16 becomes mask 3, which lacks the 4 and the 8 of mask 15. Both keys must then be present
    // with the text "false"; at() throws if one is left out.
    const auto sendOnly = RtcPeerConnectionClient::create({}, 16, nullptr)->defaultAnswerConstraints().mandatory;
    EXPECT_EQ(sendOnly.at("OfferToReceiveAudio"), "false");
    EXPECT_EQ(sendOnly.at("OfferToReceiveVideo"), "false");
}

// Which tracks each mask sends, under which names, and where the capture
// controller sends its frames.
TEST(PeerClientTracks, MaskAndCountChooseTheTracks)
{
    struct Case {
        std::int64_t mode;
        std::int32_t count; // 0: leave the count of creation
        bool share;
        std::vector<std::string> tracks;
    };
    // The count sets how many video tracks there are, 3 by default, and the mask sets the first
    // number. Mask 3 starts at ARDAMSv0, masks 2 and 15 at ARDAMSv1, so {19, 1} becomes mask 15
    // and sends only ARDAMSv1. Mask 7 sends audio alone, so video does not follow from the value 2
    // being contained in the mask. A share starts at ARDAMSv0 and sends video even for mask 12,
    // which otherwise sends nothing, while its audio still depends on the mask.
    const std::vector<Case> cases = {
        {3, 0, false, {"ARDAMSa0", "ARDAMSv0", "ARDAMSv1", "ARDAMSv2"}},
        {16, 2, false, {"ARDAMSa0", "ARDAMSv0", "ARDAMSv1"}},
        {15, 0, false, {"ARDAMSa0", "ARDAMSv1", "ARDAMSv2", "ARDAMSv3"}},
        {19, 1, false, {"ARDAMSa0", "ARDAMSv1"}},
        {2, 2, false, {"ARDAMSv1", "ARDAMSv2"}},
        {5, 0, false, {"ARDAMSa0"}},
        {7, 0, false, {"ARDAMSa0"}},
        {12, 0, false, {}},
        {15, 1, true, {"ARDAMSa0", "ARDAMSv0"}},
        {12, 2, true, {"ARDAMSv0", "ARDAMSv1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.count << (c.share ? " share" : ""));
        TestClient t(c.mode, "1001");
        auto controller = RtcCaptureController::create(nullptr, fakeBackends());
        t.client->setCaptureController(controller);
        // Has to come before the offer, which is what creates the tracks. A count of 0 skips the
        // call and leaves the default of 3.
        if (c.count > 0)
            t.client->setupVideoTrackerCount(c.count);
        CompletionRecorder done;
        if (c.share)
            t.client->shareOfferCall({}, done.callback());
        else
            t.client->offerCall({}, false, done.callback());
        const auto offer = done.wait();
        ASSERT_TRUE(offer);
        ASSERT_FALSE(offer->error) << offer->error->toStdString();
        EXPECT_EQ(offer->type, QString("offer"));
        // The completion's sid must be the session id that stands in the SDP text itself.
        EXPECT_EQ(offer->sid->toStdString(), rtc::SdpText::sessionId(offer->sdp->toStdString()));

        EXPECT_EQ(senderTrackIds(*t.client), c.tracks);
        const auto videoTracks = t.client->localVideoTracks();
        // Derived from the expected names and not from the client, so the checks below do not
        // depend on what they test. rfind(prefix, 0) == 0 means "starts with".
        const bool sendsVideo =
            std::any_of(c.tracks.begin(), c.tracks.end(), [](const auto& id) { return id.rfind("ARDAMSv", 0) == 0; });
        EXPECT_EQ(videoTracks.size(), std::size_t(std::count_if(c.tracks.begin(), c.tracks.end(), [](const auto& id) {
                      return id.rfind("ARDAMSv", 0) == 0;
                  })));
        // All video tracks share the factory's single source, so one picture written there feeds
        // every track.
        for (const auto& v : videoTracks)
            EXPECT_EQ(v->source(), t.client->factory()->videoSource());
        const bool sendsAudio = std::find(c.tracks.begin(), c.tracks.end(), "ARDAMSa0") != c.tracks.end();
        EXPECT_EQ(bool(t.client->localAudioTrack()), sendsAudio);

        const auto sink = t.client->factory()->videoSource();
        if (c.share) {
            EXPECT_EQ(controller->shareDelegate(), sink);
            EXPECT_TRUE(controller->desktopCapturer());
            EXPECT_TRUE(t.client->dataChannel());
            EXPECT_NE(offer->sdp->indexOf("m=application"), -1);
            EXPECT_EQ(offer->sdp->indexOf("a=recvonly"), -1) << "a share receives nothing";
        } else {
            // An ordinary call connects the controller to the video source only if it sends video;
            // for an audio or receiving mask the controller must stay without a delegate.
            EXPECT_EQ(controller->delegate(), sendsVideo ? sink : nullptr);
            EXPECT_FALSE(t.client->dataChannel());
            EXPECT_EQ(offer->sdp->indexOf("m=application"), -1);
        }
        if (sendsVideo || c.share) {
            // at(0) throws if the entry is missing, so this also proves that it was logged.
            EXPECT_EQ(t.log.withMessage("链接创建localVideoTracks").at(0)["videoTrackCount"],
                      c.count > 0 ? c.count : 3);
        }
        // A share creates its audio track without this entry, so the count is 0 there even when
        // audio is sent.
        EXPECT_EQ(t.log.withMessage("链接创建localAudioTrack").size(), sendsAudio && !c.share ? 1u : 0u);
    }
}

// The first client's count is lowered before the second is created. If the clients shared the
// count, the second would start with 1 instead of 3.
TEST(PeerClientTracks, EveryClientStartsWithThreeVideoTrackers)
{
    auto first = RtcPeerConnectionClient::create({}, 3, nullptr);
    first->setupVideoTrackerCount(1);
    auto second = RtcPeerConnectionClient::create({}, 3, nullptr);
    EXPECT_EQ(second->videoTrackerCount(), 3);
    // A client's own count survives the creation of another one.
    EXPECT_EQ(first->videoTrackerCount(), 1);
}

TEST(PeerClientNegotiation, RemoteDescriptionsThatCannotApplyCompleteOnceWithTheError)
{
    // No connection yet: nothing could ever answer, so the completion runs at once.
    TestClient idle(15, "1001");
    CompletionRecorder early;
    idle.client->setRemoteSdp("v=0", "offer", early.callback());
    ASSERT_EQ(early.count(), 1);
    EXPECT_EQ(early.calls()[0].error, RtcPeerConnectionClient::kFailedDescription);
    EXPECT_FALSE(early.calls()[0].sdp || early.calls()[0].type || early.calls()[0].sid);

    TestClient t(19, "1001");
    CompletionRecorder offered;
    t.client->offerCall({}, false, offered.callback());
    // The offer gives the client a connection, so the descriptions below reach the engine and are
    // refused there, unlike the one given to the idle client.
    ASSERT_TRUE(offered.wait());
    // Each pair has a single fault: the first has a valid type with unreadable text, the second a
    // real SDP with an unknown type.
    for (const auto& [sdp, type] : std::vector<std::pair<QString, QString>>{
             {"not an sdp", "answer"}, {*offered.calls()[0].sdp, "no-such-type"}}) {
        SCOPED_TRACE(type.toStdString());
        CompletionRecorder applied;
        t.client->setRemoteSdp(sdp, type, applied.callback());
        ASSERT_TRUE(applied.wait());
        // wait() returns at the first call. The barrier then lets the reports already queued run,
        // so that a second call would show up in the count.
        ASSERT_TRUE(engineBarrier(*t.client));
        ASSERT_EQ(applied.count(), 1);
        EXPECT_EQ(applied.calls()[0].error, RtcPeerConnectionClient::kFailedDescription);
    }
    EXPECT_EQ(offered.count(), 1) << "the offer's completion ran once";
    EXPECT_FALSE(t.log.withMessage("Failed to create sdp").empty());
}

TEST(PeerClientReports, StatesMapToCodesLabelsAndDelegateCalls)
{
    TestClient t(15, "1001");
    struct Case {
        rtc::PeerConnectionState state;
        const char* label;
        int closed;
        int disconnects;
    };
    // The two counts are running totals, since one delegate sees every row. Disconnected adds a
    // disconnect, Failed adds a close to give 1 and 1, and Closed adds another to give 2 and 1.
    // Moving or adding a row changes the numbers of the rows after it.
    const std::vector<Case> cases = {
        {rtc::PeerConnectionState::New, "新连接", 0, 0},
        {rtc::PeerConnectionState::Connecting, "连接中", 0, 0},
        {rtc::PeerConnectionState::Connected, "连接成功", 0, 0},
        {rtc::PeerConnectionState::Disconnected, "断开连接", 0, 1},
        {rtc::PeerConnectionState::Failed, "连接失败", 1, 1},
        {rtc::PeerConnectionState::Closed, "连接关闭", 2, 1},
    };
    for (const auto& c : cases) {
        // The handler is called directly, without a real connection, and both the log entry and
        // the delegate call are expected by the time it returns.
        t.client->onConnectionChange(c.state);
        const auto entry = t.log.withMessage("didChangeConnectionState").back();
        EXPECT_EQ(entry, json({{"message", "didChangeConnectionState"}, {"state", c.label}, {"number", "1001"}}));
        EXPECT_EQ(t.delegate->closed(), c.closed) << c.label;
        EXPECT_EQ(t.delegate->disconnects(), c.disconnects) << c.label;
    }
    t.client->setNumber(std::nullopt);
    // 9 is none of the six states above. Its label and the missing number must both be logged as
    // empty text, with the keys still present.
    t.client->onConnectionChange(rtc::PeerConnectionState(9));
    EXPECT_EQ(t.log.withMessage("didChangeConnectionState").back(),
              json({{"message", "didChangeConnectionState"}, {"state", ""}, {"number", ""}}));

    // Seven ICE states go in and only two codes come out, so the other five must not reach the
    // delegate at all.
    for (int s = 0; s <= 6; ++s)
        t.client->onIceConnectionChange(rtc::IceConnectionState(s));
    EXPECT_EQ(t.delegate->iceCodes(),
              (std::vector<RtcConnectionStateCode>{RtcConnectionStateCode::connected, RtcConnectionStateCode::failed}));

    // A delegate that is gone hears nothing and costs nothing.
    t.delegate.reset();
    t.client->onConnectionChange(rtc::PeerConnectionState::Closed);
}

TEST(PeerClientDataChannel, FirstTimeStampPerChannelReachesTheRemoteView)
{
    TestClient t(15, "1001");
    mediatest::FakeDataChannel channel;
    // This is a copy taken before any message arrives. The checks below work because the copy
    // shows time stamps that the client sets later.
    const auto view = *t.client->remoteVideoView();
    const auto receive = [&](const std::string& text) {
        t.client->dataChannelDidReceiveMessage(channel, textMessage(text));
    };

    // Four messages that must be ignored: one that is not JSON, a time stamp given as text, an
    // array instead of an object, and an object padded with 5000 spaces. The last one is valid
    // JSON, so only its length can rule it out. None of them may use up the channel's one accepted
    // time stamp.
    receive("\x01\x02 not json");
    receive(R"({"ts": "77"})");
    receive(R"([{"ts": 5}])");
    receive(R"({"ts": 1})" + std::string(5000, ' '));
    EXPECT_FALSE(t.client->isSettedTS());
    EXPECT_EQ(view.minFrameTimeStamp(), 0u);

    receive(R"({"ts": 123456})");
    EXPECT_TRUE(t.client->isSettedTS());
    EXPECT_EQ(view.minFrameTimeStamp(), 123456u);
    // The channel already has its time stamp, so 999 must not replace 123456.
    receive(R"({"ts": 999})");
    EXPECT_EQ(view.minFrameTimeStamp(), 123456u);

    // A new channel of our own lets the next one count again.
    t.client->createDataChannel();
    EXPECT_FALSE(t.client->isSettedTS());
    // Only the low 32 bits are kept: 4294967297 is 2^32 + 1, so the view gets 1.
    receive(R"({"ts": 4294967297})");
    EXPECT_EQ(view.minFrameTimeStamp(), 1u);
}

TEST(PeerClientTeardown, DisconnectReleasesEverythingAndIsHarmlessTwice)
{
    // A client that never had a connection must accept disconnect() too, and it gives up its
    // remote view even then.
    TestClient idle(15, "1001");
    idle.client->disconnect();
    idle.client->disconnect();
    EXPECT_FALSE(idle.client->remoteVideoView());

    TestClient t(19, "1001");
    auto controller = RtcCaptureController::create(nullptr, fakeBackends());
    t.client->setCaptureController(controller);
    CompletionRecorder done;
    // Passing true here, where other tests pass false, gives the client a data channel. The
    // asserts below make sure that everything released later was really there first.
    t.client->offerCall({}, true, done.callback());
    ASSERT_TRUE(done.wait());
    const auto channel = t.client->dataChannel();
    // Keeps the connection alive after the client lets go of it, so that isClosed() can tell
    // closing apart from merely dropping the pointer.
    const auto pc = t.client->peerConnection();
    ASSERT_TRUE(channel && pc && t.client->mouseHandler() && t.client->remoteVideoTrack());
    EXPECT_EQ(controller->delegate(), t.client->factory()->videoSource());
    // Even an empty hook marks the size as set, which gives disconnect() a flag to reset.
    t.client->setVideoSizeWithExcuteBlock({});
    ASSERT_TRUE(t.client->isResolutionSetted());

    t.client->disconnect();
    EXPECT_FALSE(controller->delegate());
    EXPECT_FALSE(t.client->captureController());
    EXPECT_FALSE(t.client->mouseHandler());
    EXPECT_FALSE(t.client->dataChannel());
    EXPECT_FALSE(t.client->remoteVideoTrack());
    EXPECT_FALSE(t.client->localAudioTrack());
    EXPECT_TRUE(t.client->localVideoTracks().empty());
    EXPECT_FALSE(t.client->isResolutionSetted());
    EXPECT_FALSE(t.client->peerConnection());
    EXPECT_TRUE(pc->isClosed());
    EXPECT_FALSE(t.client->remoteVideoView());
    t.client->disconnect();
    // Both calls log, although the second has nothing left to release.
    EXPECT_EQ(t.log.withMessage("peerConnection disconnect()").size(), 2u);
    EXPECT_EQ(t.log.withMessage("peerConnection disconnect()")[0]["number"], "1001");

    // Nothing needs the connection any more.
    CompletionRecorder late;
    t.client->setRemoteSdp("v=0", "answer", late.callback());
    EXPECT_EQ(late.count(), 1);
    // A candidate without a connection must be dropped quietly. The statistics callback must not
    // run at all, and fails the test if it does.
    t.client->setRemoteCandidate("candidate:1 1 UDP 1 127.0.0.1 9 typ host", "0", 0);
    t.client->getStatisStats([](const rtc::StatisticsReport&) { ADD_FAILURE() << "no connection, no report"; });
}

// disconnect() follows the offer without a wait, so either can win: the offer is ready first, or
// disconnect fails it. The count is read straight away, which means that the completion must have
// run by the time disconnect() returns.
TEST(PeerClientTeardown, DescriptionsStillBeingMadeFailOnceAtDisconnect)
{
    TestClient t(19, "1001");
    CompletionRecorder offered;
    t.client->offerCall({}, true, offered.callback());
    t.client->disconnect();
    // Whether the offer was ready or not, its caller has heard exactly once.
    ASSERT_EQ(offered.count(), 1);

    // An offerer's applied answer completes nothing, and disconnect adds no failure.
    TestClient offerer(19, "1002");
    TestClient answerer(19, "1003");
    CompletionRecorder offer;
    offerer.client->offerCall({}, false, offer.callback());
    ASSERT_TRUE(offer.wait());
    ASSERT_FALSE(offer.calls()[0].error);
    answerer.client->answerCall({});
    CompletionRecorder answer;
    // The descriptions are handed over directly, without pair(), because this part needs them
    // applied but no working link.
    answerer.client->setRemoteSdp(*offer.calls()[0].sdp, "offer", answer.callback());
    ASSERT_TRUE(answer.wait());
    ASSERT_FALSE(answer.calls()[0].error);
    CompletionRecorder applied;
    offerer.client->setRemoteSdp(*answer.calls()[0].sdp, "answer", applied.callback());
    // Makes sure that the answer has been dealt with before the disconnect; otherwise its
    // completion could still be open and be failed by the teardown.
    ASSERT_TRUE(engineBarrier(*offerer.client));
    offerer.client->disconnect();
    answerer.client->disconnect();
    EXPECT_EQ(applied.count(), 0);
    EXPECT_EQ(offer.count(), 1);
    EXPECT_EQ(answer.count(), 1);
    // Checked again at the very end, so that a late second call to the first client's completion
    // would be noticed.
    EXPECT_EQ(offered.count(), 1);
}

// The room-device microphone runs without voice processing; choosing it or
// leaving it swaps the sent track and keeps the mute state.
TEST(PeerClientMicrophone, VirtualMicrophoneSwitchesProcessingAndKeepsMute)
{
    constexpr std::uint32_t kBuiltIn = 1;
    constexpr std::uint32_t kVirtual = 7;
    constexpr std::uint32_t kSpeakerMonitor = 8;
    TestClient t(19, "1001");
    // The virtual device's name is in lower case here and partly in capitals in the test of the
    // default device, so matching must ignore case. The monitor carries the same name and is
    // refused only because its id is in the monitor set.
    t.inputs->set({{kBuiltIn, "Built-in Microphone"},
                   {kVirtual, "zuvanor byom audio (virtual)"},
                   {kSpeakerMonitor, "Monitor of ZUVANOR BYOM Audio"}},
                  kBuiltIn, {kSpeakerMonitor});
    EXPECT_TRUE(t.client->isBYOMVirtualAudioDevice(kVirtual));
    EXPECT_FALSE(t.client->isBYOMVirtualAudioDevice(kSpeakerMonitor));
    EXPECT_FALSE(t.client->isBYOMVirtualAudioDevice(kBuiltIn));
    // Neither 0 nor 99 is in the list, so the fake returns an empty name for both.
    EXPECT_FALSE(t.client->isBYOMVirtualAudioDevice(0));
    EXPECT_FALSE(t.client->isBYOMVirtualAudioDevice(99));

    // Without a connection nothing is remembered: both choices log.
    t.client->setMicrophoneIndex(kBuiltIn);
    t.client->setMicrophoneIndex(kBuiltIn);
    EXPECT_EQ(t.log.withMessage("选择麦克风设备").size(), 2u);
    EXPECT_FALSE(t.client->hasSelectedMicrophoneDevice());
    t.client->muteMic(true); // no track yet: nothing
    EXPECT_TRUE(t.log.withMessage("peerConnection 切换麦克风开关").empty());
    // Starts the log afresh so that the counts below cover only choices made with a connection.
    t.log.clear();

    CompletionRecorder done;
    t.client->offerCall({}, false, done.callback());
    ASSERT_TRUE(done.wait());
    // Kept for comparison: a change of processing must produce a new track object and not alter
    // this one.
    const auto physical = t.client->localAudioTrack();
    ASSERT_TRUE(physical);
    EXPECT_TRUE(physical->source()->voiceProcessing());
    EXPECT_FALSE(t.client->bypassesMicrophoneAudioProcessing());
    // Muted before the switch, so the replacement track has a state to take over.
    t.client->muteMic(true);
    EXPECT_FALSE(physical->isEnabled());

    // With a connection the choice is remembered, so the second identical call does nothing and
    // one entry is logged.
    t.client->setMicrophoneIndex(kVirtual);
    t.client->setMicrophoneIndex(kVirtual);
    EXPECT_EQ(t.log.withMessage("选择麦克风设备").size(), 1u);
    EXPECT_EQ(t.log.withMessage("选择麦克风设备")[0]["index"], kVirtual);
    EXPECT_EQ(t.client->selectedMicrophoneDeviceID(), kVirtual);
    const auto unprocessed = t.client->localAudioTrack();
    ASSERT_TRUE(unprocessed);
    EXPECT_NE(unprocessed, physical);
    EXPECT_EQ(unprocessed->trackId(), "ARDAMSa0");
    EXPECT_FALSE(unprocessed->source()->voiceProcessing());
    EXPECT_FALSE(unprocessed->isEnabled()) << "still muted";
    // The client's own pointer could change while the sender went on sending the old track, so the
    // sender is checked as well. The track id stays the same across the swap.
    EXPECT_EQ(senderOf(*t.client, "ARDAMSa0")->track(), unprocessed);
    EXPECT_TRUE(t.client->bypassesMicrophoneAudioProcessing());
    EXPECT_EQ(t.log.withMessage("BYOM 虚拟麦克风已关闭 WebRTC AEC/NS/AGC").size(), 1u);

    // Unmuted before switching back, so that the enabled state is shown to carry over as well as
    // the muted one.
    t.client->muteMic(false);
    t.client->setMicrophoneIndex(kBuiltIn);
    const auto processedAgain = t.client->localAudioTrack();
    EXPECT_NE(processedAgain, unprocessed);
    EXPECT_TRUE(processedAgain->source()->voiceProcessing());
    EXPECT_TRUE(processedAgain->isEnabled());
    EXPECT_EQ(senderOf(*t.client, "ARDAMSa0")->track(), processedAgain);
    EXPECT_EQ(t.log.withMessage("物理麦克风已恢复 WebRTC 默认语音处理").size(), 1u);

    // The speaker follows the same rule as the microphone: with a connection, a repeated choice is
    // not logged again.
    t.client->setSpeakerIndex(3);
    t.client->setSpeakerIndex(3);
    EXPECT_EQ(t.log.withMessage("选择扬声器设备").size(), 1u);
    EXPECT_TRUE(t.client->hasSelectedSpeakerDevice());
    t.client->muteSpeaker(true); // nothing received yet: nothing to mute
    EXPECT_TRUE(t.log.withMessage("peerConnection 切换扬声器开关").empty());
    t.client->setMicrophoneIndex(0);
    t.client->setSpeakerIndex(0);
}

TEST(PeerClientMicrophone, AMuteBeforeTheTrackIsMadeKeepsTheMicrophoneClosed)
{
    // A share whose sound nobody plays mutes its microphone before the offer.
    auto& audio = rtc::AudioDeviceModule::shared();
    TestClient t(19, "90001");
    // The audio module is shared by the process, so a capture left from an earlier test would
    // spoil the checks below. The test waits for it to end before it begins.
    ASSERT_TRUE(waitUntil([&] { return !audio.isCapturing(); })) << "an earlier capture still runs";
    t.client->setCaptureController(RtcCaptureController::create(nullptr, fakeBackends()));
    t.client->setupVideoTrackerCount(1);
    // There is no track to mute yet, so the client has to remember the state until the offer
    // creates one.
    t.client->muteMic(true);
    CompletionRecorder done;
    t.client->shareOfferCall({}, done.callback());
    const auto offer = done.wait();
    ASSERT_TRUE(offer && offer->sdp);
    EXPECT_NE(offer->sdp->indexOf("m=audio"), -1) << "the audio track is still offered";
    const auto track = t.client->localAudioTrack();
    ASSERT_TRUE(track);
    EXPECT_FALSE(track->isEnabled());
    // A muted track must not open the microphone, although audio is still negotiated. Unmuting
    // below starts the capture before muteMic() returns, as nothing waits for it.
    EXPECT_FALSE(audio.isCapturing());

    t.client->muteMic(false);
    EXPECT_TRUE(track->isEnabled());
    EXPECT_TRUE(audio.isCapturing());
    t.client->disconnect();
}

TEST(PeerClientMicrophone, DefaultVirtualMicrophoneStartsWithoutProcessing)
{
    TestClient t(5, "1001");
    // No microphone is chosen in this test. The client has to find out from inputDeviceInUse()
    // that the default, device 4, is the virtual one.
    t.inputs->set({{4, "ZUVANOR BYOM Audio"}}, 4);
    const auto constraints = t.client->defaultMediaAudioConstraints();
    EXPECT_TRUE(constraints.optional.empty());
    // A size of 7 together with the seven keys checked below means that there are no other
    // constraints.
    EXPECT_EQ(constraints.mandatory.size(), 7u);
    for (const char* key : {"googAutoGainControl", "googAutoGainControl2", "googEchoCancellation", "googHighpassFilter",
                            "googNoiseSuppression", "googNoiseSuppression2", "googTypingNoiseDetection"})
        EXPECT_EQ(constraints.mandatory.at(key), "false") << key;
    // Called with false, the same function asks for nothing, which leaves the usual voice
    // processing in place.
    EXPECT_TRUE(RtcPeerConnectionClient::mediaAudioConstraintsBypassingProcessing(false).mandatory.empty());

    CompletionRecorder done;
    t.client->offerCall({}, false, done.callback());
    ASSERT_TRUE(done.wait());
    EXPECT_TRUE(t.client->bypassesMicrophoneAudioProcessing());
    EXPECT_FALSE(t.client->localAudioTrack()->source()->voiceProcessing());
}

TEST(PeerClientSenders, ParametersAndTheOneShotHook)
{
    // 16 is mask 3, whose video names start at 0; with a count of 1 the only video track is
    // ARDAMSv0.
    TestClient t(16, "1001");
    t.client->setupVideoTrackerCount(1);
    CompletionRecorder done;
    t.client->offerCall({}, false, done.callback());
    ASSERT_TRUE(done.wait());
    const auto sender = senderOf(*t.client, "ARDAMSv0");
    ASSERT_TRUE(sender);

    const auto before = sender->parameters();
    // A bitrate of 0 leaves the sender's bitrate as it was, and nothing is logged.
    t.client->setVideoWidth(640, 360, 15, 0, sender);
    EXPECT_EQ(sender->parameters().encodings.at(0).maxBitrateBps, before.encodings.at(0).maxBitrateBps);
    EXPECT_TRUE(t.log.withMessage("peerconnection 设置视频参数").empty());

    // The bitrate is given in units of 1024 bits per second: 1000 becomes 1,024,000 on the sender,
    // while the log keeps the 1000.
    t.client->setVideoWidth(640, 360, 15, 1000, sender);
    const auto e = sender->parameters().encodings.at(0);
    EXPECT_EQ(e.maxBitrateBps, 1'024'000);
    EXPECT_EQ(e.width, 640);
    EXPECT_EQ(e.height, 360);
    EXPECT_EQ(e.fps, 15);
    EXPECT_EQ(t.log.withMessage("peerconnection 设置视频参数").at(0),
              json({{"message", "peerconnection 设置视频参数"},
                    {"width", 640},
                    {"height", 360},
                    {"fps", 15},
                    {"maxBitrate", 1000}}));

    int sizeRuns = 0;
    int trackerRuns = 0;
    std::shared_ptr<rtc::PeerConnection> seen;
    // Both hooks are offered twice. The size hook runs only the first time, the tracker hook each
    // time. They capture locals by reference and are counted right after the loop, so they must
    // run inside the call.
    for (int i = 0; i < 2; ++i) {
        t.client->setVideoSizeWithExcuteBlock([&](const std::shared_ptr<rtc::PeerConnection>& pc) {
            ++sizeRuns;
            seen = pc;
        });
        t.client->setVideoTrackerWithExcuteBlock([&](const std::shared_ptr<rtc::PeerConnection>&) { ++trackerRuns; });
    }
    EXPECT_EQ(sizeRuns, 1);
    EXPECT_EQ(trackerRuns, 2);
    EXPECT_EQ(seen, t.client->peerConnection());

    // Shared with the callback because the report may come after the wait has given up and the
    // test has ended.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    t.client->getStats([reported](const rtc::StatisticsReport&) { *reported = true; });
    EXPECT_TRUE(waitUntil([&] { return reported->load(); }));
}

// The sizes each video sender gets from the layered table.
TEST(PeerClientSenders, LayeredSizesFollowMaskCountAndLowSize)
{
    // An empty value means that the sender must have been left without that setting.
    struct Layer {
        std::string track;
        std::optional<int> width, height, fps, bps;
    };
    struct Case {
        std::int64_t mode;
        std::int32_t count;
        bool share;
        bool lowSize;
        std::vector<Layer> layers;
    };
    // A size goes with the track's name and the count, not with its place among the senders. With
    // a count of 3, v0 gets 1280x720, v1 640x360 and v2 320x180; with 2 the largest is left out
    // and v0 starts at 640x360. Mask 15 starts at v1, so with 3 tracks it begins at 640x360, with
    // 2 at 320x180, and its last track gets no size either way. A share has values of its own,
    // which low size changes to more pixels at a lower frame rate and half the bitrate.
    const std::vector<Case> cases = {
        {3, 3, false, false,
         {{"ARDAMSv0", 1280, 720, 25, 1280 * 1024},
          {"ARDAMSv1", 640, 360, 15, 480 * 1024},
          {"ARDAMSv2", 320, 180, 10, 128 * 1024}}},
        {3, 2, false, false, {{"ARDAMSv0", 640, 360, 15, 480 * 1024}, {"ARDAMSv1", 320, 180, 10, 128 * 1024}}},
        {15, 3, false, false,
         {{"ARDAMSv1", 640, 360, 15, 480 * 1024},
          {"ARDAMSv2", 320, 180, 10, 128 * 1024},
          {"ARDAMSv3", std::nullopt, std::nullopt, std::nullopt, std::nullopt}}},
        {15, 2, false, false,
         {{"ARDAMSv1", 320, 180, 10, 128 * 1024},
          {"ARDAMSv2", std::nullopt, std::nullopt, std::nullopt, std::nullopt}}},
        {15, 1, true, false, {{"ARDAMSv0", 960, 540, 25, 1280 * 1024}}},
        {15, 1, true, true, {{"ARDAMSv0", 1280, 720, 10, 640 * 1024}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.count << " low " << c.lowSize);
        TestClient t(c.mode, "1001");
        t.client->setupVideoTrackerCount(c.count);
        t.client->setLowSize(c.lowSize);
        CompletionRecorder done;
        if (c.share)
            t.client->shareOfferCall({}, done.callback());
        else
            t.client->offerCall({}, false, done.callback());
        ASSERT_TRUE(done.wait());
        // The size passed here shows up only in the share row without low size; all the others
        // expect fixed sizes whatever is passed.
        t.client->setVideoSenderWidth(960, 540);
        for (const auto& l : c.layers) {
            SCOPED_TRACE(l.track);
            const auto sender = senderOf(*t.client, l.track);
            ASSERT_TRUE(sender);
            const auto e = sender->parameters().encodings.at(0);
            EXPECT_EQ(e.width, l.width);
            EXPECT_EQ(e.height, l.height);
            EXPECT_EQ(e.fps, l.fps);
            // A layer without a size may still carry some other bitrate, so none is expected of
            // it.
            if (l.bps) {
                EXPECT_EQ(e.maxBitrateBps, l.bps);
            }
        }
    }

    // Once the one-shot hook has run, the client's own connection keeps its sizes.
    TestClient t(3, "1001");
    CompletionRecorder done;
    t.client->offerCall({}, false, done.callback());
    ASSERT_TRUE(done.wait());
    // An empty hook uses up the one shot as well, so the call after it must leave ARDAMSv0 without
    // a width.
    t.client->setVideoSizeWithExcuteBlock({});
    t.client->setVideoSenderWidth(960, 540);
    EXPECT_FALSE(senderOf(*t.client, "ARDAMSv0")->parameters().encodings.at(0).width);
    // This overload, with nullptr as its last argument, is not stopped by the used hook. ARDAMSv0
    // gets 1280, the table's width for a count of 3, and not the 960 passed in.
    t.client->setVideoSenderWidth(960, 540, 25, 1280, nullptr);
    EXPECT_EQ(senderOf(*t.client, "ARDAMSv0")->parameters().encodings.at(0).width, 1280);
}
