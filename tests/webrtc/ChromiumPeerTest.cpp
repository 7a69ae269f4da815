// The engine in a call with a real browser: headless Chromium as the remote
// peer, its signalling relayed by the test, both on a network of their own
// (the loopback of a private network namespace), so that the path can be cut.
// Media is judged at both ends as video frames decoded and audio packets
// received. The run is skipped (77) where Chromium or the namespace cannot
// be had.

#include "ChromiumPeer.h"
#include "LoopbackPeers.h"

#include "support/BuildTree.h"
#include "support/ManualClock.h"
#include "webrtc/EngineLog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

using namespace rtc;
using namespace webrtctest;

namespace {

constexpr int kSkipped = 77;

bool setLoopbackUp(bool up)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = short(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
        ok = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(s);
    return ok;
}

bool writeFile(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return bool(out.flush());
}

// This process (before any thread starts) on a network namespace of its own
// with its loopback up: as root directly, otherwise inside a user namespace
// of its own. Empty, or why not.
std::string enterPrivateNetwork()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("a network namespace was refused: ") + std::strerror(errno);
    } else {
        const std::string uid = std::to_string(::getuid());
        const std::string gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::string("user and network namespaces were refused: ") + std::strerror(errno);
        if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", "0 " + uid + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return "the user namespace could not be mapped";
    }
    return setLoopbackUp(true) ? std::string() : std::string("the namespace's loopback could not be brought up");
}

// The port of a candidate line ("candidate:f 1 udp prio address port typ ...").
std::string candidatePort(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    for (int i = 0; i < 6 && words >> word; ++i) {
    }
    return word;
}

// What each end has received so far.
struct Received {
    long engineFrames = 0;
    long enginePackets = 0;
    long browserFrames = 0;
    long browserPackets = 0;
    // The counts at both ends of the second were read within kExactRead:
    // the second they cover is the one meant.
    bool exact = true;
};

constexpr auto kExactRead = 200ms;

Received operator-(const Received& a, const Received& b)
{
    return {a.engineFrames - b.engineFrames, a.enginePackets - b.enginePackets, a.browserFrames - b.browserFrames,
            a.browserPackets - b.browserPackets, a.exact && b.exact};
}

std::ostream& operator<<(std::ostream& os, const Received& r)
{
    return os << "Chromium to the engine: " << r.engineFrames << " frames, " << r.enginePackets
              << " audio packets; the engine to Chromium: " << r.browserFrames << " frames, " << r.browserPackets
              << " audio packets" << (r.exact ? "" : " (read late)");
}

// Media flowing both ways, over a second: frames of the picture (Chromium
// draws 30 a second, the engine sends 15) and audio packets (50 a second),
// with room for a busy machine.
bool flowsBothWays(const Received& second)
{
    return second.engineFrames >= 5 && second.browserFrames >= 5 && second.enginePackets >= 20 &&
           second.browserPackets >= 20;
}

// One call between the engine and the page, the test as its signalling
// server. Chromium's messages can be held and then handed over at once, as
// a relay that batches them does.
class Call {
public:
    explicit Call(ChromiumPeer& browser) : browser_(browser)
    {
        engine_.recorder->forwardCandidate = [this](const IceCandidate& c) {
            std::lock_guard lock(mutex_);
            fromEngine_.push_back(c);
        };
    }

    // A call set up by one side's offer, with media both ways.
    void connect(bool browserOffers)
    {
        std::string error;
        ASSERT_TRUE(engine_.pc) << "no peer connection";
        ASSERT_TRUE(browser_.reset(error)) << error;
        if (browserOffers) {
            const auto offer = browser_.offer(false, error);
            ASSERT_TRUE(offer) << error;
            answerOffer(*offer);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        } else {
            offerFromEngine(false);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        ASSERT_TRUE(waitFor([&] { return engine_.recorder->sawIce(IceConnectionState::Connected); },
                            kNegotiationBound))
            << "the engine never connected; " << browser_.logTail();
        ASSERT_TRUE(waitFor([&] { return engine_.remoteTrack(MediaType::Video) != nullptr; }, 10s));
        frames_ = std::make_shared<FrameCounter>();
        std::static_pointer_cast<VideoTrack>(engine_.remoteTrack(MediaType::Video))->addRenderer(frames_);
        ASSERT_TRUE(waitFor(
            [&] {
                const auto r = received();
                return r.engineFrames > 0 && r.browserFrames > 0 && r.enginePackets > 0 && r.browserPackets > 0;
            },
            10s))
            << "no media both ways: " << received();
    }

    // Chromium's offer, answered by the engine; Chromium's candidates come
    // as they are given (the held ones first).
    void answerOffer(const std::string& offer)
    {
        std::string error;
        engineLaneOpen_ = false;
        std::vector<nlohmann::json> held = std::exchange(held_, {});
        holding_ = false;
        // The candidates right behind the offer, in one burst, while the
        // engine applies it.
        auto applied = std::make_shared<std::promise<std::string>>();
        auto appliedFuture = applied->get_future();
        engine_.pc->setRemoteDescription({SdpType::Offer, offer},
                                         [applied](std::string e) { applied->set_value(std::move(e)); });
        for (const auto& c : held)
            toEngine(c);
        ASSERT_TRUE(waitFor([&] { return appliedFuture.wait_for(0s) == std::future_status::ready; },
                            kNegotiationBound));
        ASSERT_EQ(appliedFuture.get(), "");
        const auto answer = sdpStep([&](auto done) { engine_.pc->answer(receiveConstraints(true, true), done); });
        ASSERT_TRUE(answer);
        ASSERT_TRUE(setStep([&](auto done) { engine_.pc->setLocalDescription(*answer, done); }));
        answeredAt_ = std::chrono::steady_clock::now();
        ASSERT_TRUE(browser_.accept(answer->sdp(), error)) << error;
        openEngineLane();
    }

    // The engine's offer (restarting ICE or not), answered by Chromium.
    void offerFromEngine(bool iceRestart)
    {
        std::string error;
        auto constraints = receiveConstraints(true, true);
        if (iceRestart)
            constraints.mandatory["IceRestart"] = "true";
        engineLaneOpen_ = false;
        const auto offer = sdpStep([&](auto done) { engine_.pc->offer(constraints, done); });
        ASSERT_TRUE(offer);
        ASSERT_TRUE(setStep([&](auto done) { engine_.pc->setLocalDescription(*offer, done); }));
        const auto answer = browser_.answer(offer->sdp(), error);
        ASSERT_TRUE(answer) << error;
        openEngineLane();
        ASSERT_TRUE(setStep([&](auto done) { engine_.pc->setRemoteDescription({SdpType::Answer, *answer}, done); }));
        answeredAt_ = std::chrono::steady_clock::now();
    }

    // Both restart at once: our offer is on its way when Chromium makes its
    // own, which reaches us `hold` later, its candidates behind it; then ours
    // reaches Chromium, which answers it. What we made of Chromium's offer.
    std::string crossRestarts(std::chrono::milliseconds hold)
    {
        std::string error;
        auto constraints = receiveConstraints(true, true);
        constraints.mandatory["IceRestart"] = "true";
        engineLaneOpen_ = false;
        const auto offer = sdpStep([&](auto done) { engine_.pc->offer(constraints, done); });
        EXPECT_TRUE(offer);
        if (!offer || !setStep([&](auto done) { engine_.pc->setLocalDescription(*offer, done); }))
            return "our offer could not be set";
        holdBrowser();
        const auto crossing = browser_.offer(true, error);
        EXPECT_TRUE(crossing) << error;
        spend(hold);
        auto refused = std::make_shared<std::promise<std::string>>();
        auto refusedFuture = refused->get_future();
        engine_.pc->setRemoteDescription({SdpType::Offer, crossing.value_or("")},
                                         [refused](std::string e) { refused->set_value(std::move(e)); });
        holding_ = false;
        for (const auto& c : std::exchange(held_, {}))
            toEngine(c);
        EXPECT_TRUE(waitFor([&] { return refusedFuture.wait_for(0s) == std::future_status::ready; },
                            kNegotiationBound));
        const auto answer = browser_.answer(offer->sdp(), error);
        EXPECT_TRUE(answer) << error;
        openEngineLane();
        EXPECT_TRUE(setStep([&](auto done) { engine_.pc->setRemoteDescription({SdpType::Answer, *answer}, done); }));
        answeredAt_ = std::chrono::steady_clock::now();
        return refusedFuture.wait_for(0s) == std::future_status::ready ? refusedFuture.get() : "no answer";
    }

    // Chromium's candidates wait from now on, for the next answerOffer().
    void holdBrowser() { holding_ = true; }
    // From now on no candidate gets through, either way.
    void loseCandidates() { losing_ = true; }

    // Relays what both sides said meanwhile.
    void pump()
    {
        for (auto& m : browser_.takeCandidates()) {
            if (losing_)
                continue;
            if (holding_)
                held_.push_back(std::move(m));
            else
                toEngine(m);
        }
        if (!engineLaneOpen_)
            return;
        std::vector<IceCandidate> candidates;
        {
            std::lock_guard lock(mutex_);
            candidates.swap(fromEngine_);
        }
        for (const auto& c : candidates) {
            if (losing_)
                continue;
            std::string error;
            EXPECT_TRUE(browser_.addCandidate({{"sdp", c.sdp}, {"mid", c.sdpMid}, {"line", c.sdpMLineIndex}}, error))
                << error;
        }
    }

    // Waits (relaying) for `condition`; false once `bound(timeout)` passed.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        return waitExactly(
            [&] {
                pump();
                return condition();
            },
            bound(timeout));
    }
    // Relays for `span` exactly.
    void spend(std::chrono::milliseconds span)
    {
        waitExactly(
            [&] {
                pump();
                return false;
            },
            span);
    }

    Received received()
    {
        const auto asked = std::chrono::steady_clock::now();
        Received r;
        r.engineFrames = frames_ ? frames_->frames() : 0;
        const auto audio = entryOf(engine_.stats(), "inbound-rtp", "audio");
        if (audio.is_object())
            r.enginePackets = audio["values"].value("packetsReceived", 0L);
        std::string error;
        if (const auto browser = browser_.received(error)) {
            r.browserFrames = browser->frames;
            r.browserPackets = browser->packets;
        }
        r.exact = std::chrono::steady_clock::now() - asked <= kExactRead;
        return r;
    }

    // What arrives at each end in the second that starts `after` (stretched
    // on a slow machine) past `from`.
    Received secondAfter(std::chrono::steady_clock::time_point from, std::chrono::milliseconds after)
    {
        const auto start = from + bound(after);
        spend(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(start - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
        const Received before = received();
        spend(1s);
        return received() - before;
    }

    // Waits for a second in which media flows both ways, over by `limit`
    // (stretched) past `from`; false with the last second seen.
    bool flowsAgainBy(std::chrono::steady_clock::time_point from, std::chrono::milliseconds limit, Received& last)
    {
        const auto deadline = from + bound(limit);
        std::deque<std::pair<std::chrono::steady_clock::time_point, Received>> seen;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            seen.emplace_back(now, received());
            while (seen.size() > 2 && now - seen[1].first >= 1s)
                seen.pop_front();
            if (now - seen.front().first >= 1s) {
                last = seen.back().second - seen.front().second;
                if (flowsBothWays(last))
                    return true;
            }
            if (now > deadline)
                return false;
            spend(250ms);
        }
    }

    std::chrono::steady_clock::time_point answeredAt() const { return answeredAt_; }

    // The ports of the engine's candidates so far.
    std::set<std::string> enginePorts() const
    {
        std::set<std::string> ports;
        for (const auto& c : engine_.recorder->candidates())
            ports.insert(candidatePort(c.sdp));
        return ports;
    }

private:
    void toEngine(const nlohmann::json& m)
    {
        engine_.pc->addIceCandidate({m.value("sdp", ""), m.value("mid", ""), m.value("line", 0)}, {});
    }

    void openEngineLane() { engineLaneOpen_ = true; }

    std::optional<SessionDescription> sdpStep(const std::function<void(PeerConnection::SdpCallback)>& start)
    {
        auto done = std::make_shared<std::promise<std::optional<SessionDescription>>>();
        auto f = done->get_future();
        start([done](std::optional<SessionDescription> d, std::string) { done->set_value(std::move(d)); });
        if (!waitFor([&] { return f.wait_for(0s) == std::future_status::ready; }, kNegotiationBound))
            return std::nullopt;
        return f.get();
    }

    bool setStep(const std::function<void(PeerConnection::ErrorCallback)>& start)
    {
        auto done = std::make_shared<std::promise<std::string>>();
        auto f = done->get_future();
        start([done](std::string e) { done->set_value(std::move(e)); });
        return waitFor([&] { return f.wait_for(0s) == std::future_status::ready; }, kNegotiationBound) &&
               f.get().empty();
    }

    ChromiumPeer& browser_;
    Peer engine_;
    std::shared_ptr<FrameCounter> frames_;
    std::mutex mutex_;
    std::vector<IceCandidate> fromEngine_;
    bool engineLaneOpen_ = false;
    bool holding_ = false;
    bool losing_ = false;
    std::vector<nlohmann::json> held_;
    std::chrono::steady_clock::time_point answeredAt_;
};

// When the engine said it closed an ICE stream a restart replaced.
class OldStreamWatch {
public:
    OldStreamWatch()
    {
        // Shared with lines logged on the engine's threads as it goes.
        rtc::setLogHandler([state = state_](LogLevel, const std::string& line) {
            std::fprintf(stderr, "[webrtc] %s\n", line.c_str());
            if (line.find("the old ICE stream is closed") != std::string::npos) {
                std::lock_guard lock(state->mutex);
                state->closedAt = std::chrono::steady_clock::now();
            }
        });
    }
    ~OldStreamWatch() { rtc::setLogHandler({}); }

    std::optional<std::chrono::steady_clock::time_point> closedAt() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->closedAt;
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<std::chrono::steady_clock::time_point> closedAt;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ChromiumPeerTest : public ::testing::Test {
public:
    static std::unique_ptr<ChromiumPeer> browser;

protected:
    // The path breaks for `cut` and comes back: media flows both ways
    // again within `within` (stretched), as the engine's statistics count
    // it, without a restart.
    void flowsAgainAfterCut(std::chrono::milliseconds cut, std::chrono::milliseconds within = 6000ms)
    {
        Call call(*browser);
        call.connect(true);
        ASSERT_FALSE(HasFatalFailure());

        ASSERT_TRUE(setLoopbackUp(false));
        call.spend(cut);
        ASSERT_TRUE(setLoopbackUp(true));
        const auto back = std::chrono::steady_clock::now();

        Received second;
        EXPECT_TRUE(call.flowsAgainBy(back, within, second)) << second << "; " << browser->logTail();
    }
};

std::unique_ptr<ChromiumPeer> ChromiumPeerTest::browser;

} // namespace

// Chromium restarts ICE (its network changed, say) and its offer reaches us a
// second late, its new candidates right behind it in one burst (a relay that
// batches, a loaded signalling path). Meanwhile it has paired its new port
// with our old candidate. Our answer comes with new candidates on new ports,
// and media flows both ways within a second of it.
TEST_F(ChromiumPeerTest, ItsRestartOfferedASecondLateCarriesMediaBothWaysWithinASecondOfOurAnswer)
{
    Call call(*browser);
    call.connect(true);
    ASSERT_FALSE(HasFatalFailure());
    const auto portsBefore = call.enginePorts();

    std::string error;
    call.holdBrowser();
    const auto offer = browser->offer(true, error);
    ASSERT_TRUE(offer) << error;
    call.spend(1000ms);
    call.answerOffer(*offer);
    ASSERT_FALSE(HasFatalFailure());

    const Received second = call.secondAfter(call.answeredAt(), 1s);
    EXPECT_TRUE(flowsBothWays(second)) << second << "; " << browser->logTail();
    const auto portsAfter = call.enginePorts();
    std::vector<std::string> newPorts;
    std::set_difference(portsAfter.begin(), portsAfter.end(), portsBefore.begin(), portsBefore.end(),
                        std::back_inserter(newPorts));
    EXPECT_FALSE(newPorts.empty()) << "no candidate of the engine on a new port";
}

// We restart ICE: Chromium answers, and media flows both ways within a
// second of its answer.
TEST_F(ChromiumPeerTest, OurRestartCarriesMediaBothWaysWithinASecondOfChromiumsAnswer)
{
    Call call(*browser);
    call.connect(false);
    ASSERT_FALSE(HasFatalFailure());
    const auto portsBefore = call.enginePorts();

    call.offerFromEngine(true);
    ASSERT_FALSE(HasFatalFailure());

    const Received second = call.secondAfter(call.answeredAt(), 1s);
    EXPECT_TRUE(flowsBothWays(second)) << second << "; " << browser->logTail();
    const auto portsAfter = call.enginePorts();
    EXPECT_FALSE(std::includes(portsBefore.begin(), portsBefore.end(), portsAfter.begin(), portsAfter.end()))
        << "no candidate of the engine on a new port";
}

// Both ends restart ICE at once (Chromium's offer reaches us 0.3 s after we
// sent ours): ours stands, Chromium rolls its own back and answers ours, and
// media flows both ways in each of the three seconds after the old ICE
// stream is closed, on the new path alone.
TEST_F(ChromiumPeerTest, BothRestartingAtOnceCarryMediaBothWaysOnceTheOldPathIsClosed)
{
    Call call(*browser);
    call.connect(false);
    ASSERT_FALSE(HasFatalFailure());
    OldStreamWatch watch;

    const std::string refused = call.crossRestarts(300ms);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(call.waitFor([&] { return watch.closedAt().has_value(); }, 10s))
        << "the old ICE stream was never closed; " << browser->logTail();
    const auto from = watch.closedAt().value_or(std::chrono::steady_clock::now());
    // A second whose counts a busy machine let the test read only late (the
    // page's answer held up) covers another stretch: it is read again,
    // twice at most.
    int readAgain = 0;
    for (int second = 0; second < 3 + readAgain; ++second) {
        const Received r = call.secondAfter(from, std::chrono::seconds(second));
        if (!flowsBothWays(r) && !r.exact && readAgain < 2) {
            ++readAgain;
            continue;
        }
        EXPECT_TRUE(flowsBothWays(r)) << "second " << second << " after the old stream closed: " << r
                                      << "; Chromium's offer was "
                                      << (refused.empty() ? "taken" : "refused: " + refused);
    }
}

// We restart ICE and no candidate of the new ICE stream gets through,
// either way (the signalling path loses them; Chromium, given ours, would
// check our new ports itself). Meanwhile webrtcbin holds what Chromium sends
// on the old path. Once the new stream has had its bound (engine time, on the
// manual clock) to connect, the restart is given up: media flows both ways on
// the old path in each of the three seconds after, and what was held does
// not arrive with it in a burst.
TEST_F(ChromiumPeerTest, OurRestartWhoseCandidatesAreLostIsGivenUpAndMediaFlowsBothWaysOnTheOldPath)
{
    testsupport::ManualClock clock;
    Call call(*browser);
    call.connect(false);
    ASSERT_FALSE(HasFatalFailure());

    call.loseCandidates();
    call.offerFromEngine(true);
    ASSERT_FALSE(HasFatalFailure());
    call.spend(bound(500ms));
    const long heardAtAnswer = call.received().enginePackets;
    // Engine time a step at a time, each looked at by the engine (a few
    // times a second), until it hears Chromium again.
    Received before;
    std::chrono::steady_clock::time_point from;
    bool heard = false;
    for (int step = 0; step < 8 && !heard; ++step) {
        before = call.received();
        from = std::chrono::steady_clock::now();
        clock.advance(rt::Millis(2000));
        heard = call.waitFor([&] { return call.received().enginePackets > before.enginePackets; }, 300ms);
    }
    ASSERT_TRUE(heard) << "Chromium is never heard again within 16 s of engine time; heard "
                       << before.enginePackets - heardAtAnswer << " audio packets since the answer";
    for (int second = 0; second < 3; ++second) {
        const Received r = call.secondAfter(from, 500ms + std::chrono::seconds(second));
        EXPECT_TRUE(flowsBothWays(r)) << "second " << second << " after the restart was given up: " << r;
    }
    // Chromium sends 50 audio packets a second.
    const Received since = call.received() - before;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    EXPECT_LT(double(since.enginePackets), 60 * seconds + 20)
        << "audio packets in the " << seconds << " s since the restart was given up: " << since;
}

// The path breaks for three seconds and comes back: media flows both ways
// again, without a restart. Chromium asks for a picture it can decode only
// three seconds after the last one it could.
TEST_F(ChromiumPeerTest, MediaFlowsBothWaysAgainAfterAThreeSecondCut)
{
    flowsAgainAfterCut(3000ms);
}

// The path breaks for longer than the receiving session waits before it
// takes a sender for gone (about ten seconds) and comes back: media flows
// both ways again, and the engine's statistics count what it receives once
// the sender reports again (Chromium's audio every 5 s, randomised up to
// 7.5 s; it plays before that).
TEST_F(ChromiumPeerTest, MediaFlowsBothWaysAgainAndIsCountedAfterASixteenSecondCut)
{
    flowsAgainAfterCut(16000ms, 6000ms + 7500ms);
}

int main(int argc, char** argv)
{
    // Before any thread: the namespace is the calling thread's alone.
    const std::string noNetwork = enterPrivateNetwork();
    if (!std::getenv("GST_REGISTRY"))
        setenv("GST_REGISTRY", QFile::encodeName(testsupport::builtFile("tests/gstreamer-registry.bin")).constData(),
               1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!noNetwork.empty()) {
        std::printf("skipped: the browser tests need a network of their own: %s\n", noNetwork.c_str());
        return kSkipped;
    }
    ChromiumPeerTest::browser = std::make_unique<ChromiumPeer>();
    std::string error;
    if (!ChromiumPeerTest::browser->start(error)) {
        std::printf("skipped: Chromium cannot start: %s\n", error.c_str());
        if (const std::string log = ChromiumPeerTest::browser->logTail(); !log.empty())
            std::printf("%s\n", log.c_str());
        ChromiumPeerTest::browser.reset();
        return kSkipped;
    }
    const int rc = RUN_ALL_TESTS();
    ChromiumPeerTest::browser.reset();
    return rc;
}
