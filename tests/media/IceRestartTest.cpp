// ICE restarts of peer connection clients: the offerer's own restarts on a
// disconnected connection, and a real break of the network path.

#include "PeerClientHarness.h"

#include "media/RtcIceRestartWatch.h"

#include "../webrtc/LoopbackPeers.h"

#include "support/FrameWait.h"
#include "support/ManualClock.h"
#include "support/VethNamespace.h"

#include "webrtc/PeerConnection.h"
#include "webrtc/SdpText.h"
#include "webrtc/TestPatternSource.h"
#include "webrtc/VideoSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace peertest;
using webrtctest::waitUntil;

namespace {

int restartFramesAt(const TestClient& t)
{
    const auto view = t.client->remoteVideoView();
    return view ? view->framesRendered() : 0;
}

// Both sides render `more` frames beyond what they had.
bool framesGoOnBothWays(const TestClient& a, const TestClient& b, int more)
{
    const int startA = restartFramesAt(a);
    const int startB = restartFramesAt(b);
    return testsupport::waitForCount(
        [&] { return std::min(restartFramesAt(a) - startA, restartFramesAt(b) - startB); }, more);
}

std::string restartUfragOf(const std::optional<rtc::SessionDescription>& d)
{
    if (!d)
        return {};
    const std::string key = "a=ice-ufrag:";
    const auto& sdp = d->sdp();
    const auto at = sdp.find(key);
    return at == std::string::npos ? std::string() : sdp.substr(at + key.size(), sdp.find('\r', at) - at - key.size());
}

// The signalling of restarts: each offer goes to the answerer, its answer
// back, each behind the candidates sent before it.
struct RestartRelay {
    std::atomic<int> offers{0};
    std::atomic<int> answers{0};

    RtcPeerConnectionClient::IceRestartHandler handler(const TestClient& offerer, const TestClient& answerer)
    {
        std::weak_ptr<RtcPeerConnectionClient> from = offerer.client;
        std::weak_ptr<RtcPeerConnectionClient> to = answerer.client;
        return [this, from, to, fromSide = offerer.delegate, toSide = answerer.delegate](const QString& sdp,
                                                                                         const QString& type) {
            ++offers;
            auto peer = to.lock();
            if (!peer)
                return;
            handDescription(*fromSide, *toSide, *peer, sdp, type,
                            [this, from, fromSide, toSide](const auto& error, const auto& answer,
                                                           const auto& answerType, const auto&) {
                                auto self = from.lock();
                                if (error || !answer || !answerType || !self)
                                    return;
                                ++answers;
                                handDescription(*toSide, *fromSide, *self, *answer, *answerType, {});
                            });
        };
    }
};

} // namespace

// The offerer restarts at once when its connection goes disconnected: both
// sides come out with new credentials and video goes on both ways. The
// answering side never offers, and a disconnected client offers nothing.
TEST(PeerClientIceRestart, OffererRestartsOnDisconnectAndMediaGoesOn)
{
    testsupport::ManualClock clock;
    RestartRelay relay; // outlives the clients that call it
    RestartRelay wrongWay;
    TestClient offerer(19, "2001");
    TestClient answerer(15, "2002");
    offerer.client->setupVideoTrackerCount(1);
    answerer.client->setupVideoTrackerCount(1);
    auto sendA = movingPattern(offerer);
    auto sendB = movingPattern(answerer);
    offerer.client->setIceRestartHandler(relay.handler(offerer, answerer), &clock);
    answerer.client->setIceRestartHandler(wrongWay.handler(answerer, offerer), &clock);

    auto n = negotiate(offerer, answerer, [&](auto done) { offerer.client->offerCall({}, false, done); });
    ASSERT_TRUE(n.answer && !n.answer->error);
    ASSERT_TRUE(waitConnected(offerer, answerer));
    ASSERT_TRUE(framesGoOnBothWays(offerer, answerer, 3));
    const std::string firstOffer = restartUfragOf(offerer.client->peerConnection()->localDescription());
    const std::string firstAnswer = restartUfragOf(answerer.client->peerConnection()->localDescription());
    clock.advance(rt::Millis(60'000));
    EXPECT_EQ(relay.offers, 0) << "a connected call never restarts";

    // What the engine reports when the peer falls silent.
    offerer.client->onConnectionChange(rtc::PeerConnectionState::Disconnected);
    answerer.client->onConnectionChange(rtc::PeerConnectionState::Disconnected);
    clock.advance(rt::Millis(0));
    ASSERT_TRUE(waitUntil([&] { return relay.answers == 1; }));
    EXPECT_NE(restartUfragOf(offerer.client->peerConnection()->localDescription()), firstOffer);
    EXPECT_NE(restartUfragOf(answerer.client->peerConnection()->localDescription()), firstAnswer);
    EXPECT_TRUE(framesGoOnBothWays(offerer, answerer, 10)) << "media after the restart";
    EXPECT_TRUE(waitConnected(offerer, answerer));
    EXPECT_EQ(wrongWay.offers, 0) << "the answering side waits for the offerer";

    offerer.client->onConnectionChange(rtc::PeerConnectionState::Disconnected);
    offerer.client->disconnect();
    clock.advance(RtcIceRestartWatch::kRetryInterval * 3);
    EXPECT_EQ(relay.offers, 1) << "nothing after disconnect";
}

// One client in a network namespace behind a veth pair; the link goes down
// for 3 s. The offerer hears nothing, restarts ICE while the path is away,
// and video flows both ways again once the link is back.
TEST(PeerClientIceRestart, MediaFlowsAgainAfterAThreeSecondBreak)
{
    testsupport::VethNamespace network;
    if (!network.ready())
        GTEST_SKIP() << "no network namespace with a veth pair could be made (" << network.error()
                     << "): the break of the path needs root and iproute2";
    const auto configuration = [](const std::string& address) {
        rtc::RtcConfiguration c;
        c.localAddresses = {address};
        c.jitterLatencyMs = 50;
        c.peerSilenceTimeoutMs = 1000;
        return c;
    };
    RestartRelay relay; // outlives the clients that call it
    TestClient offerer(19, "2001");
    TestClient answerer(15, "2002");
    offerer.client->setBaseConfiguration(configuration(network.outerAddress()));
    answerer.client->setBaseConfiguration(configuration(network.innerAddress()));
    offerer.client->setupVideoTrackerCount(1);
    answerer.client->setupVideoTrackerCount(1);
    auto sendA = movingPattern(offerer);
    auto sendB = movingPattern(answerer);
    offerer.client->setIceRestartHandler(relay.handler(offerer, answerer));

    pair(offerer, answerer);
    // The answerer's transport, its sockets and threads live in the namespace.
    ASSERT_TRUE(network.runInside([&] { answerer.client->answerCall({}); }));
    CompletionRecorder offerDone;
    offerer.client->offerCall({}, false, offerDone.callback());
    const auto offer = offerDone.wait();
    ASSERT_TRUE(offer && !offer->error);
    CompletionRecorder answerDone;
    handDescription(offerer, answerer, *offer->sdp, *offer->type, answerDone.callback());
    const auto answer = answerDone.wait();
    ASSERT_TRUE(answer && !answer->error);
    handDescription(answerer, offerer, *answer->sdp, *answer->type, {});
    ASSERT_TRUE(waitConnected(offerer, answerer));
    ASSERT_TRUE(framesGoOnBothWays(offerer, answerer, 10));

    ASSERT_TRUE(network.setLinkUp(false));
    // Down for three seconds, and on a slow machine until the silence was
    // reported and ICE restarted.
    const auto down = std::chrono::steady_clock::now();
    waitUntil([&] {
        return std::chrono::steady_clock::now() - down >= std::chrono::seconds(3) &&
               offerer.delegate->disconnects() > 0 && relay.offers > 0;
    });
    EXPECT_GT(offerer.delegate->disconnects(), 0) << "silence reported during the break";
    EXPECT_GT(relay.offers, 0) << "the offerer restarted ICE during the break";
    ASSERT_TRUE(network.setLinkUp(true));

    EXPECT_TRUE(framesGoOnBothWays(offerer, answerer, 10))
        << restartFramesAt(offerer) << " frames at the offerer, " << restartFramesAt(answerer) << " at the answerer";
    EXPECT_EQ(offerer.delegate->closed() + answerer.delegate->closed(), 0) << "the call survived";
    for (const TestClient* t : {&offerer, &answerer}) {
        for (auto code : t->delegate->iceCodes())
            EXPECT_NE(code, RtcConnectionStateCode::failed);
    }
}
