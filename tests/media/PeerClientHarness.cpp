/*
 * Gives the peer connection tests real clients on loopback and recorders of what they report. A
 * TestClient wires a delegate recorder, a log recorder and scripted audio inputs into one client;
 * negotiate() pairs two of them, makes the offer and passes offer and answer across with
 * handDescription(). A local candidate goes from the client's delegate recorder through a lane to
 * the other client, and that lane is held while a description is handed over, so that candidates
 * do not overtake it. Lists are written and copied out under a mutex, so a test can read them
 * while callbacks still arrive.
 */
#include "PeerClientHarness.h"

#include "../webrtc/LoopbackPeers.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/Statistics.h"
#include "webrtc/TestPatternSource.h"

namespace peertest {

// The pattern feeds the video source of the client's own factory, which is the source its local
// video tracks use. The caller owns the returned object.
std::unique_ptr<rtc::TestPatternSource> movingPattern(const TestClient& t, int width, int height)
{
    auto p = std::make_unique<rtc::TestPatternSource>(t.client->factory()->videoSource(), width, height, 15);
    p->start();
    return p;
}

// --- DelegateRecorder ---------------------------------------------------------------

void DelegateRecorder::rtcPeerConnectionDidGenerateIceCandidate(RtcPeerConnectionClient&, const QString& candidate,
                                                                const QString& mid, std::int32_t lineIndex)
{
    // The lane is copied under the lock but used after it is released: send() can lead into the
    // other client, and other reports and readers of this recorder must not wait for that. The
    // copied pointer also keeps the lane alive if setLane() replaces it meanwhile.
    std::shared_ptr<webrtctest::CandidateLane> lane;
    {
        std::lock_guard lock(mutex_);
        candidates_.push_back({candidate, mid, lineIndex});
        lane = lane_;
    }
    // A candidate that arrives before setLane() is only recorded; it is not sent on later.
    if (lane) {
        rtc::IceCandidate c;
        c.sdp = candidate.toStdString();
        c.sdpMid = mid.toStdString();
        c.sdpMLineIndex = lineIndex;
        lane->send(c);
    }
}

void DelegateRecorder::setLane(std::shared_ptr<webrtctest::CandidateLane> lane)
{
    std::lock_guard lock(mutex_);
    lane_ = std::move(lane);
}

std::shared_ptr<webrtctest::CandidateLane> DelegateRecorder::lane() const
{
    std::lock_guard lock(mutex_);
    return lane_;
}

void DelegateRecorder::rtcPeerConnectionDidChangeIceConnectionState(RtcPeerConnectionClient&,
                                                                    RtcConnectionStateCode state)
{
    std::lock_guard lock(mutex_);
    iceCodes_.push_back(state);
}

void DelegateRecorder::rtcPeerConnectionDidChangeAudioLevel(RtcPeerConnectionClient&, std::int32_t level,
                                                            const QString& sourceNumber)
{
    std::lock_guard lock(mutex_);
    audioLevels_.emplace_back(level, sourceNumber);
}

void DelegateRecorder::rtcPeerConnectionDidChangeLocalAudioLevel(RtcPeerConnectionClient&, std::int32_t level)
{
    std::lock_guard lock(mutex_);
    localLevels_.push_back(level);
}

void DelegateRecorder::rtcPeerConnectionClosed(RtcPeerConnectionClient&)
{
    ++closed_;
}

void DelegateRecorder::rtcPeerConnectionDisconnect(RtcPeerConnectionClient&)
{
    ++disconnects_;
}

void DelegateRecorder::rtcPeerConnectionUpdateCursorWithPosition(RtcPeerConnectionClient&, QPointF)
{
    ++cursorPositions_;
}

void DelegateRecorder::rtcPeerConnectionUpdateCursorWithImageData(RtcPeerConnectionClient&, const QByteArray&, QPointF,
                                                                  QSizeF)
{
    ++cursorPictures_;
}

std::vector<DelegateRecorder::CandidateReport> DelegateRecorder::candidates() const
{
    std::lock_guard lock(mutex_);
    return candidates_;
}

std::vector<RtcConnectionStateCode> DelegateRecorder::iceCodes() const
{
    std::lock_guard lock(mutex_);
    return iceCodes_;
}

std::vector<std::pair<int, QString>> DelegateRecorder::audioLevels() const
{
    std::lock_guard lock(mutex_);
    return audioLevels_;
}

std::vector<int> DelegateRecorder::localLevels() const
{
    std::lock_guard lock(mutex_);
    return localLevels_;
}

// Only the levels are dropped. Candidates, ICE codes and the counters keep growing for the life of
// the recorder.
void DelegateRecorder::clearLevels()
{
    std::lock_guard lock(mutex_);
    audioLevels_.clear();
    localLevels_.clear();
}

// --- LogRecorder ----------------------------------------------------------------------

RtcPeerConnectionClient::ReportLog LogRecorder::callback()
{
    // The lambda captures the shared pointers and not `this`, so a client that outlives the
    // recorder can still log into valid storage.
    return [mutex = mutex_, entries = entries_](const nlohmann::json& d) {
        std::lock_guard lock(*mutex);
        entries->push_back(d);
    };
}

std::vector<nlohmann::json> LogRecorder::withMessage(const std::string& message) const
{
    std::lock_guard lock(*mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& e : *entries_) {
        // An entry without a "message" key counts as having an empty one. Entries must be JSON
        // objects, because value() throws on other JSON types.
        if (e.value("message", "") == message)
            out.push_back(e);
    }
    return out;
}

std::vector<nlohmann::json> LogRecorder::all() const
{
    std::lock_guard lock(*mutex_);
    return *entries_;
}

void LogRecorder::clear()
{
    std::lock_guard lock(*mutex_);
    entries_->clear();
}

// --- CompletionRecorder -----------------------------------------------------------------

RtcPeerConnectionClient::SdpCompletion CompletionRecorder::callback()
{
    // A completion may run after wait() has given up and the recorder is gone, as with the local
    // one in negotiate(), so the callback owns a share of the mutex and the list.
    return [shared = shared_](const std::optional<QString>& error, const std::optional<QString>& sdp,
                              const std::optional<QString>& type, const std::optional<QString>& sid) {
        std::lock_guard lock(shared->mutex);
        // Calls are appended and never merged, so a completion that wrongly runs twice shows as a
        // count of 2.
        shared->calls.push_back({error, sdp, type, sid});
    };
}

std::vector<CompletionRecorder::Call> CompletionRecorder::calls() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->calls;
}

int CompletionRecorder::count() const
{
    std::lock_guard lock(shared_->mutex);
    return int(shared_->calls.size());
}

std::optional<CompletionRecorder::Call> CompletionRecorder::wait(std::chrono::milliseconds timeout) const
{
    if (!webrtctest::waitUntil([&] { return count() > 0; }, timeout))
        return std::nullopt;
    // Calls are never removed, so the list is still not empty here although the lock was released
    // after count().
    return calls().front();
}

// --- FakeInputDevices ---------------------------------------------------------------------

std::uint32_t FakeInputDevices::inputDeviceInUse()
{
    std::lock_guard lock(mutex_);
    return default_;
}

QString FakeInputDevices::deviceName(std::uint32_t deviceId)
{
    std::lock_guard lock(mutex_);
    auto it = names_.find(deviceId);
    // An unknown id gives a null string, so callers see an empty name.
    return it == names_.end() ? QString() : it->second;
}

bool FakeInputDevices::isMonitor(std::uint32_t deviceId)
{
    std::lock_guard lock(mutex_);
    return monitors_.count(deviceId) > 0;
}

void FakeInputDevices::set(std::map<std::uint32_t, QString> names, std::uint32_t defaultId,
                           std::set<std::uint32_t> monitors)
{
    // All three values change under one lock, so a query from the client falls wholly before or
    // after the change. Leaving out `monitors` clears the earlier set.
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
    default_ = defaultId;
    monitors_ = std::move(monitors);
}

// --- clients ----------------------------------------------------------------------------------

rtc::RtcConfiguration loopbackConfiguration(int peerSilenceTimeoutMs)
{
    rtc::RtcConfiguration config;
    config.localAddresses = {"127.0.0.1"};
    config.jitterLatencyMs = 50;
    config.peerSilenceTimeoutMs = peerSilenceTimeoutMs;
    return config;
}

TestClient::TestClient(std::int64_t mode, const QString& number)
{
    // The audio module is shared by the whole process. Test mode is set before the factory and the
    // client exist, and the destructor does not set it back.
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    rtc::FactoryOptions options;
    options.defaultVideoBitrateBps = 300'000;
    client = RtcPeerConnectionClient::create(std::make_shared<rtc::PeerConnectionFactory>(options), delegate, mode,
                                             log.callback());
    client->setNumber(number);
    client->setIndex(number);
    client->setBaseConfiguration(loopbackConfiguration());
    client->setAudioInputDevices(inputs);
}

TestClient::~TestClient()
{
    // Runs while the recorders are still members, so reports made during teardown have somewhere
    // to go. Releasing the pointer alone would not end the connection if someone else still held
    // the client.
    client->disconnect();
}

// Queues a statistics request behind the pending reports and waits for its callback. Without a
// connection no callback comes, so the call then takes the full ten seconds and returns false.
bool engineBarrier(RtcPeerConnectionClient& client)
{
    // The flag is shared because the report may still arrive after the wait has timed out and this
    // function has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    client.getStatisStats([done](const rtc::StatisticsReport&) { *done = true; });
    return webrtctest::waitUntil([&] { return done->load(); }, 10s);
}

void pair(TestClient& a, TestClient& b)
{
    // The lane holds the receiving client weakly. A strong pointer would let one side's recorder
    // keep the other side's client alive; this way a candidate for a client that is gone is
    // dropped.
    const auto laneTo = [](const TestClient& to) {
        return std::make_shared<webrtctest::CandidateLane>(
            [client = std::weak_ptr(to.client)](const rtc::IceCandidate& c) {
                if (auto peer = client.lock())
                    peer->setRemoteCandidate(QString::fromStdString(c.sdp), QString::fromStdString(c.sdpMid),
                                             c.sdpMLineIndex);
            });
    };
    // Calling pair() again replaces both lanes with new ones.
    a.delegate->setLane(laneTo(b));
    b.delegate->setLane(laneTo(a));
}

void handDescription(const DelegateRecorder& from, const DelegateRecorder& toDelegate, RtcPeerConnectionClient& to,
                     const QString& sdp, const QString& type, RtcPeerConnectionClient::SdpCompletion completion)
{
    // The pointer is taken once, so the lane that is held is also the one opened at the end, even
    // if setLane() runs in between.
    const auto lane = from.lane();
    if (lane)
        lane->hold();
    if (type == QLatin1String("offer")) {
        // Nothing in this call opens the receiver's lane again. That happens when the answer is
        // handed back, because the receiver is then `from`; without an answer its candidates stay
        // held.
        if (const auto back = toDelegate.lane())
            back->hold();
    }
    // The receiving side takes signalling messages in order, without waiting
    // for a description to be applied (as the application does).
    to.setRemoteSdp(sdp, type, std::move(completion));
    if (lane)
        lane->open();
}

void handDescription(const TestClient& from, const TestClient& to, const QString& sdp, const QString& type,
                     RtcPeerConnectionClient::SdpCompletion completion)
{
    handDescription(*from.delegate, *to.delegate, *to.client, sdp, type, std::move(completion));
}

Negotiation negotiate(TestClient& offerer, TestClient& answerer,
                      const std::function<void(RtcPeerConnectionClient::SdpCompletion)>& startOffer)
{
    Negotiation n;
    pair(offerer, answerer);
    // The answerer needs its connection before the offer arrives, since setRemoteSdp() on a client
    // without one fails at once.
    answerer.client->answerCall({});
    CompletionRecorder offerDone;
    startOffer(offerDone.callback());
    n.offer = offerDone.wait();
    // An empty offer means timeout, a filled one with an error means failure; in both cases
    // `answer` stays empty.
    if (!n.offer || n.offer->error)
        return n;
    handDescription(offerer, answerer, *n.offer->sdp, *n.offer->type, n.answererRemote.callback());
    n.answer = n.answererRemote.wait();
    if (!n.answer || n.answer->error)
        return n;
    // The result is not waited for: an answer that applies completes nothing, so waiting would run
    // into the timeout. `offererRemote` therefore only ever shows a failure, and a test that needs
    // the link must call waitConnected().
    handDescription(answerer, offerer, *n.answer->sdp, *n.answer->type, n.offererRemote.callback());
    return n;
}

bool waitConnected(TestClient& a, TestClient& b, std::chrono::milliseconds timeout)
{
    // Searches the whole history of codes, so a side that connected once counts even if it has
    // failed since.
    const auto connected = [](const TestClient& c) {
        for (auto code : c.delegate->iceCodes()) {
            if (code == RtcConnectionStateCode::connected)
                return true;
        }
        return false;
    };
    return webrtctest::waitUntil([&] { return connected(a) && connected(b); }, timeout);
}

} // namespace peertest
