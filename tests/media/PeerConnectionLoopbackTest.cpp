// Two peer connection clients in one process, talking over 127.0.0.1.

#include "MediaFakes.h"
#include "PeerClientHarness.h"

#include "media/MouseDataHandler.h"
#include "media/RtcCaptureController.h"

#include "../webrtc/LoopbackPeers.h"

#include "webrtc/AudioLevel.h"
#include "webrtc/AudioSource.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/DataChannel.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/SdpText.h"
#include "webrtc/TestPatternSource.h"
#include "webrtc/VideoSource.h"

#include "support/FrameWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

using namespace peertest;
using webrtctest::waitUntil;

namespace {

// Runs two peers through offer, answer and ICE in one process and checks what each side observes:
// rendered frames, audio levels, cursor data, logged states and completions. The tests set up both
// sides before negotiating, assert the answer, then wait for the connection before looking at
// media. Results arrive asynchronously, so the helpers here and the tests poll the recording
// delegates, logs and views with a bound instead of reading once. The last test drives one side as
// a bare peer connection, so it passes descriptions and candidates across by hand.
int framesRenderedAt(const TestClient& t)
{
    const auto view = t.client->remoteVideoView();
    // A missing view counts as zero frames, so a poll that starts before the view exists keeps
    // waiting instead of reading through null.
    return view ? view->framesRendered() : 0;
}

bool rendersFrames(const TestClient& t)
{
    // Asking for three frames rather than one shows that video keeps flowing, not just that a
    // single picture got through.
    return testsupport::waitForCount([&] { return framesRenderedAt(t); }, 3);
}

// Only the newest level is judged, so older ones in the history cannot satisfy the condition. The
// newest may still predate the caller's last action, though: after a switch, pass a condition that
// the previous level fails, as the mute test does by going from above zero to zero and back.
bool hearsLevel(const TestClient& t, const std::function<bool(int)>& accept)
{
    return waitUntil([&] {
        const auto levels = t.delegate->audioLevels();
        return !levels.empty() && accept(levels.back().first);
    });
}

} // namespace

TEST(PeerClientLoopback, CallAndAnswerConnectAndCarryMediaBothWays)
{
    TestClient offerer(19, "2001");
    TestClient answerer(15, "2002");
    offerer.client->setupVideoTrackerCount(1);
    answerer.client->setupVideoTrackerCount(1);
    auto sendA = movingPattern(offerer);
    auto sendB = movingPattern(answerer);

    auto n = negotiate(offerer, answerer, [&](auto done) { offerer.client->offerCall({}, false, done); });
    // Two failures are told apart: no result at all, and a result that carries an error. These are
    // ASSERTs because the lines below read through the optionals.
    ASSERT_TRUE(n.offer && !n.offer->error);
    ASSERT_TRUE(n.answer);
    ASSERT_FALSE(n.answer->error) << n.answer->error->toStdString();
    EXPECT_EQ(n.answer->type, QString("answer"));
    EXPECT_EQ(n.answer->sid->toStdString(), rtc::SdpText::sessionId(n.answer->sdp->toStdString()));
    // Needed beside the comparison above, which two empty strings would also pass.
    EXPECT_FALSE(n.answer->sid->isEmpty());

    ASSERT_TRUE(waitConnected(offerer, answerer));
    for (const TestClient* t : {&offerer, &answerer}) {
        // Taking the front means connected has to be the very first code reported; any code told
        // before it fails the check.
        EXPECT_EQ(t->delegate->iceCodes().front(), RtcConnectionStateCode::connected);
        const auto candidates = t->delegate->candidates();
        // Without this the loop below would pass on an empty list, having checked nothing.
        ASSERT_FALSE(candidates.empty());
        for (const auto& c : candidates) {
            // The text is the bare attribute value, without the "a=" that an SDP line would put in
            // front.
            EXPECT_TRUE(c.sdp.startsWith("candidate:")) << c.sdp.toStdString();
            EXPECT_FALSE(c.mid.isEmpty());
            EXPECT_GE(c.lineIndex, 0);
        }
        EXPECT_TRUE(rendersFrames(*t)) << "the first video receiver renders into the remote view";
        EXPECT_TRUE(waitUntil([&] {
            const auto states = t->log.withMessage("didChangeConnectionState");
            // The state text means "connection succeeded". Any entry will do, since other states
            // may be logged before or after it.
            return std::any_of(states.begin(), states.end(), [](const auto& e) { return e["state"] == "连接成功"; });
        }));
    }
    EXPECT_TRUE(hearsLevel(answerer, [](int l) { return l > 0; }));
    EXPECT_EQ(answerer.delegate->audioLevels().back().second, "2002") << "levels carry the client's own number";
    EXPECT_TRUE(waitUntil([&] { return !offerer.delegate->localLevels().empty(); }));
    EXPECT_TRUE(answerer.client->remoteAudioTrack());

    // Applying a valid answer completes nothing; the answer's completion ran once.
    ASSERT_TRUE(waitUntil([&] { return offerer.client->peerConnection()->remoteDescription().has_value(); }));
    // A count of zero says something only once a late callback has had its chance to run. So the
    // answer is first seen applied on the offerer, and both clients pass a barrier, before the
    // counts are read.
    ASSERT_TRUE(engineBarrier(*offerer.client));
    ASSERT_TRUE(engineBarrier(*answerer.client));
    EXPECT_EQ(n.offererRemote.count(), 0);
    EXPECT_EQ(n.answererRemote.count(), 1);
    EXPECT_EQ(offerer.delegate->closed() + offerer.delegate->disconnects(), 0);
}

TEST(PeerClientLoopback, SteadyAudioLevelsAreToldAgainOnlyOnceASecond)
{
    TestClient offerer(19, "2001");
    TestClient answerer(15, "2002");
    offerer.client->setupVideoTrackerCount(1);
    answerer.client->setupVideoTrackerCount(1);
    auto sendA = movingPattern(offerer);
    auto sendB = movingPattern(answerer);
    auto n = negotiate(offerer, answerer, [&](auto done) { offerer.client->offerCall({}, false, done); });
    ASSERT_TRUE(n.answer && !n.answer->error);
    ASSERT_TRUE(waitConnected(offerer, answerer));
    ASSERT_TRUE(hearsLevel(answerer, [](int l) { return l > 0; }));
    ASSERT_TRUE(waitUntil([&] { return !offerer.delegate->localLevels().empty(); }));
    // The test tone is steady (decoded, it wavers by one). Its level is
    // measured once per 100 ms of audio on either side; the received audio
    // counts the measurements.
    auto frames = std::make_shared<std::atomic<std::size_t>>(0);
    // The observer shares ownership of the counter, so a call that comes late still finds it
    // alive. It is atomic because audio may be delivered on another thread while the test polls.
    answerer.client->remoteAudioTrack()->setPcmObserver(
        [frames](const std::int16_t*, std::size_t count, int, int) { *frames += count; });
    // Levels told while connecting would count against the limits below, so both histories are
    // emptied as the measured span begins.
    offerer.delegate->clearLevels();
    answerer.delegate->clearLevels();
    // 4800 frames are one 100 ms measurement, which puts the audio at 48,000 frames a second. The
    // 40 measurements waited for are 192,000 frames, or four seconds.
    const auto measured = [&] { return int(frames->load() / 4800); };
    ASSERT_TRUE(waitUntil([&] { return measured() >= 40; }));
    // Counting stops before the total is read, so the limit below is worked out from a fixed
    // number.
    answerer.client->remoteAudioTrack()->setPcmObserver(nullptr);
    const int measurements = measured();
    std::vector<int> remote;
    for (const auto& [level, number] : answerer.delegate->audioLevels())
        remote.push_back(level);
    for (const auto& levels : {offerer.delegate->localLevels(), remote}) {
        // Told again each second, so that a listener that emptied its view
        // shows the speaker again; not at every measurement.
        EXPECT_GE(levels.size(), 3u) << measurements;
        // With 40 measurements the limit is 8. Telling once a second gives about 4 in that time,
        // while telling at every measurement would give about 40.
        EXPECT_LE(int(levels.size()), measurements / 5) << measurements;
        // all_of is true for an empty list; the lower bound above is what rules that case out.
        EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [](int l) { return l > 0; }));
    }
}

TEST(PeerClientLoopback, PeerGoingAwayIsReported)
{
    TestClient offerer(19, "2001");
    TestClient answerer(15, "2002");
    answerer.client->setBaseConfiguration(loopbackConfiguration(1500));
    offerer.client->setupVideoTrackerCount(1);
    answerer.client->setupVideoTrackerCount(1);
    auto n = negotiate(offerer, answerer, [&](auto done) { offerer.client->offerCall({}, true, done); });
    ASSERT_TRUE(n.answer && !n.answer->error);
    ASSERT_TRUE(waitConnected(offerer, answerer));

    offerer.client->disconnect();
    // Checked without a wait: the view has to be gone by the time disconnect returns.
    EXPECT_FALSE(offerer.client->remoteVideoView());
    // Either report is accepted, because the remaining side may see the loss as a disconnect or as
    // a close.
    EXPECT_TRUE(waitUntil([&] { return answerer.delegate->disconnects() + answerer.delegate->closed() > 0; }));
    const auto states = answerer.log.withMessage("didChangeConnectionState");
    ASSERT_FALSE(states.empty());
    // Only the last logged state counts. The three texts mean disconnected, connection failed and
    // connection closed.
    EXPECT_TRUE(states.back()["state"] == "断开连接" || states.back()["state"] == "连接失败" ||
                states.back()["state"] == "连接关闭")
        << states.back().dump();
}

// A share publisher with the cursor channel, watched by a side that sends
// nothing and so has no video receiver until the offer arrives.
TEST(PeerClientLoopback, ShareOfferCarriesVideoCursorAndFirstFrameTime)
{
    TestClient sharer(15, "3001");
    TestClient viewer(17, "3002");
    sharer.client->setupVideoTrackerCount(1);
    // The test keeps this shared state and the factory below hands the same object to the source
    // it builds, so the pointer can still be moved while capture is running.
    auto cursor = std::make_shared<mediatest::FakeCursorSource::Shared>();
    cursor->pointer = {QPoint(960, 540), true, 1};
    cursor->image = mediatest::FakeCursorSource::pattern(32, 32, 1);
    RtcCaptureController::Backends backends;
    backends.devices = std::make_shared<mediatest::FakeDeviceProvider>();
    auto desktop = std::make_shared<mediatest::FakeDesktopSource::Shared>();
    backends.desktopSource = [desktop] { return std::make_unique<mediatest::FakeDesktopSource>(desktop); };
    backends.cursorSource = [cursor] { return std::make_unique<mediatest::FakeCursorSource>(cursor); };
    auto controller = RtcCaptureController::create(nullptr, backends);
    sharer.client->setCaptureController(controller);
    auto video = movingPattern(sharer);

    auto n = negotiate(sharer, viewer, [&](auto done) { sharer.client->shareOfferCall({}, done); });
    ASSERT_TRUE(n.offer && !n.offer->error);
    // Data channels are negotiated in an application section, so its presence shows that the offer
    // includes the cursor channel.
    EXPECT_NE(n.offer->sdp->indexOf("m=application"), -1);
    ASSERT_TRUE(n.answer && !n.answer->error);
    ASSERT_TRUE(waitConnected(sharer, viewer));
    EXPECT_TRUE(viewer.client->remoteVideoTrack());
    EXPECT_TRUE(rendersFrames(viewer));
    EXPECT_EQ(viewer.client->remoteVideoView()->frameSize(), QSize(160, 90));

    const auto channel = sharer.client->dataChannel();
    ASSERT_TRUE(channel);
    // The channel opens on its own, possibly after the connection is up, and the send below is
    // asserted to succeed, so the open state is waited for first.
    ASSERT_TRUE(waitUntil([&] { return channel->readyState() == rtc::DataChannelState::Open; }));
    ASSERT_TRUE(channel->send(rtc::DataBuffer::text(R"({"ts":4242})")));
    // The number in the text message, 4242, has to come out as the viewer's minimum frame time.
    EXPECT_TRUE(waitUntil([&] { return viewer.client->remoteVideoView()->minFrameTimeStamp() == 4242u; }));

    // The handler is in place before capture starts, so the first cursor picture already has
    // somewhere to go.
    controller->setMouseHandler(sharer.client->mouseHandler());
    ASSERT_EQ(controller->startMouseCapture(), 0);
    EXPECT_TRUE(waitUntil([&] { return viewer.delegate->cursorPictures() > 0; }));
    {
        // The running capture may read the pointer at the same moment. The inner scope releases
        // the lock before the wait below, which would otherwise hold up a source that needs the
        // same mutex.
        std::lock_guard lock(cursor->mutex);
        cursor->pointer.position = QPoint(100, 200);
    }
    EXPECT_TRUE(waitUntil([&] { return viewer.delegate->cursorPositions() > 0; }));
    controller->stopMouseCapture();
}

// What the sender switches is what the receiver gets.
TEST(PeerClientLoopback, LocalSwitchesTakeEffectAtTheReceiver)
{
    constexpr std::uint32_t kBuiltIn = 1;
    constexpr std::uint32_t kVirtual = 2;
    TestClient sender(19, "4001");
    TestClient receiver(17, "4002");
    sender.inputs->set({{kBuiltIn, "Built-in Microphone"}, {kVirtual, "ZUVANOR BYOM Audio"}}, kBuiltIn);
    sender.client->setupVideoTrackerCount(1);
    // Larger than every size asked for below: a sender scales down, never up.
    auto video = movingPattern(sender, 640, 360);
    auto n = negotiate(sender, receiver, [&](auto done) { sender.client->offerCall({}, false, done); });
    ASSERT_TRUE(n.answer && !n.answer->error);
    ASSERT_TRUE(waitConnected(sender, receiver));
    ASSERT_TRUE(hearsLevel(receiver, [](int l) { return l > 0; }));
    ASSERT_TRUE(rendersFrames(receiver));
    // Fixes the starting size, so that the 320 x 180 seen later is a real change.
    EXPECT_EQ(receiver.client->remoteVideoView()->frameSize(), QSize(640, 360));

    sender.client->muteMic(true);
    EXPECT_TRUE(hearsLevel(receiver, [](int l) { return l == 0; }));
    sender.client->muteMic(false);
    EXPECT_TRUE(hearsLevel(receiver, [](int l) { return l > 0; }));

    // The unprocessed track of the room-device microphone goes out in place of the old one.
    sender.client->setMicrophoneIndex(kVirtual);
    ASSERT_TRUE(sender.client->bypassesMicrophoneAudioProcessing());
    // The same steady tone is told again only a second later: what arrives
    // is read off the received track itself, half a second of it.
    auto heard = std::make_shared<std::atomic<int>>(0);
    receiver.client->remoteAudioTrack()->setPcmObserver(
        [heard](const std::int16_t* samples, std::size_t frames, int, int channels) {
            // A frame holds one sample per channel, so the level is taken over frames times
            // channels: 480 stereo frames are 960 samples. Silent blocks, such as a gap during the
            // switch, are not counted.
            if (rtc::AudioLevel::fromRms(rtc::AudioLevel::rmsOf(samples, frames * std::size_t(channels))) > 0)
                ++*heard;
        });
    EXPECT_TRUE(testsupport::waitForCount([&] { return heard->load(); }, 26));
    receiver.client->remoteAudioTrack()->setPcmObserver(nullptr);

    // Track 1 of a mask-15 sender with one tracker goes out at 320 x 180.
    sender.client->setVideoSenderWidth(640, 360);
    // The new size shows only when a frame of that size is rendered, so it is polled. The helper
    // waits on a number, hence the mapping of the comparison to 1 or 0.
    EXPECT_TRUE(testsupport::waitForCount(
        [&] { return receiver.client->remoteVideoView()->frameSize() == QSize(320, 180) ? 1 : 0; }, 1));

    receiver.client->muteSpeaker(true);
    // Muting the speaker acts on the receiving side alone: the remote track's source drops to
    // volume zero at once, with nothing to wait for.
    EXPECT_EQ(receiver.client->remoteAudioTrack()->source()->volume(), 0.0);
    EXPECT_EQ(receiver.log.withMessage("peerConnection 切换扬声器开关").at(0)["muteSpeaker"], true);
    sender.client->setMicrophoneIndex(0);
}

// The peer's video arrives on its second video section (the first is one it
// only receives on). The view bound at negotiation to the first section stays
// empty, so the client moves it to the transceiver that carries the video.
TEST(PeerClientLoopback, RemoteViewFollowsTheTransceiverCarryingThePeersVideo)
{
    webrtctest::PeerOptions options;
    options.sendAudio = false;
    options.leadingReceiveOnlyVideo = true;
    webrtctest::Peer peer(options);
    ASSERT_TRUE(peer.pc);
    TestClient answerer(15, "2002");
    answerer.client->setupVideoTrackerCount(1);
    auto sendB = movingPattern(answerer);
    answerer.client->answerCall({});

    // Candidates of the peer go to the client as they come.
    std::weak_ptr<RtcPeerConnectionClient> weakClient = answerer.client;
    // Installed before the local description is set, because that is what starts gathering and
    // early candidates would be missed. The client may therefore receive candidates before it has
    // the offer.
    peer.recorder->forwardCandidate = [weakClient](const rtc::IceCandidate& c) {
        if (const auto client = weakClient.lock())
            client->setRemoteCandidate(QString::fromStdString(c.sdp), QString::fromStdString(c.sdpMid),
                                    c.sdpMLineIndex);
    };
    // Shared with the callback, so a completion that arrives after the wait below has timed out
    // still has a valid promise to fill.
    const auto offerDone = std::make_shared<std::promise<std::optional<rtc::SessionDescription>>>();
    peer.pc->offer(webrtctest::receiveConstraints(true, true),
                   [offerDone](std::optional<rtc::SessionDescription> d, std::string) { offerDone->set_value(d); });
    auto offerFuture = offerDone->get_future();
    ASSERT_EQ(offerFuture.wait_for(webrtctest::bound(webrtctest::kNegotiationBound)), std::future_status::ready);
    const auto offer = offerFuture.get();
    ASSERT_TRUE(offer);
    // The index counts from zero, so 1 asks for the second video section.
    ASSERT_TRUE(rtc::SdpText::nthMline(offer->sdp(), "video", 1)) << "two video sections";
    // Turns a callback operation into a plain yes or no. An empty error string means success; a
    // timeout gives false, and the short circuit then skips get(), which would block.
    const auto applied = [](const std::function<void(rtc::PeerConnection::ErrorCallback)>& start) {
        const auto done = std::make_shared<std::promise<std::string>>();
        auto f = done->get_future();
        start([done](std::string e) { done->set_value(std::move(e)); });
        return f.wait_for(webrtctest::bound(webrtctest::kNegotiationBound)) == std::future_status::ready &&
               f.get().empty();
    };
    ASSERT_TRUE(applied([&](auto cb) { peer.pc->setLocalDescription(*offer, cb); }));

    CompletionRecorder answered;
    answerer.client->setRemoteSdp(QString::fromStdString(offer->sdp()), QStringLiteral("offer"),
                                  answered.callback());
    const auto answer = answered.wait();
    ASSERT_TRUE(answer && !answer->error && answer->sdp);
    const rtc::SessionDescription answerDescription(rtc::SdpType::Answer, answer->sdp->toStdString());
    ASSERT_TRUE(applied([&](auto cb) { peer.pc->setRemoteDescription(answerDescription, cb); }));

    // The client's candidates go to the peer as they come.
    std::size_t forwarded = 0;
    // Each call sends only what is new, because the index lives outside the lambda. If the first
    // call finds 2 candidates and the next finds 5, the second call sends those at 2, 3 and 4. It
    // runs only after the peer has its remote description, which adding candidates requires.
    const auto forward = [&] {
        const auto candidates = answerer.delegate->candidates();
        for (; forwarded < candidates.size(); ++forwarded) {
            const auto& c = candidates[forwarded];
            peer.pc->addIceCandidate({c.sdp.toStdString(), c.mid.toStdString(), c.lineIndex});
        }
    };
    // Forwarding happens inside the polled condition, so candidates gathered during the wait still
    // reach the peer; a single call beforehand could miss them.
    ASSERT_TRUE(waitUntil([&] {
        forward();
        return peer.recorder->sawIce(rtc::IceConnectionState::Connected);
    }));
    EXPECT_TRUE(rendersFrames(answerer)) << "the view shows the video of the second section";
}
