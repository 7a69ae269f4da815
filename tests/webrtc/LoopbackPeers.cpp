/*
 * Builds the two-peer test bench: each Peer owns a factory, a connection and optional test media,
 * and negotiate() carries descriptions and candidates between two of them. Engine callbacks land
 * in recorders, which store events under a mutex and then run optional hooks; tests poll those
 * records through waitUntil(). negotiate() takes over both recorders' forwardCandidate and routes
 * it through CandidateLanes, so candidates never overtake the description they belong to. The
 * usual order is to construct the peers, set hooks, negotiate, wait for the connection and then
 * look at tracks or stats.
 */
#include "LoopbackPeers.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioSource.h"
#include "webrtc/GstSupport.h"
#include "webrtc/RtpReceiver.h"
#include "webrtc/VideoSource.h"

#include "support/WaitBound.h"

#include <algorithm>

namespace webrtctest {

std::chrono::milliseconds bound(std::chrono::milliseconds timeout)
{
    return std::chrono::milliseconds(testsupport::waitBound(int(timeout.count())));
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return waitExactly(condition, bound(timeout));
}

bool waitExactly(const std::function<bool()>& condition, std::chrono::milliseconds duration)
{
    // The condition is tested before the clock, so it runs at least once even with a zero
    // duration, and once more after a pump that crossed the deadline. A steady clock keeps
    // wall-clock adjustments from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        testsupport::pumpEvents();
    }
    return true;
}

// --- Recorder ---------------------------------------------------------------

void Recorder::onIceConnectionChange(rtc::IceConnectionState s)
{
    {
        // The inner scope releases the mutex before the hook runs. The mutex is not recursive, so
        // a hook that reads iceStates(), or closes the connection and causes another callback on
        // this thread, would otherwise deadlock.
        std::lock_guard lock(mutex_);
        ice_.push_back(s);
    }
    if (iceHook)
        iceHook(s);
}

void Recorder::onConnectionChange(rtc::PeerConnectionState s)
{
    std::lock_guard lock(mutex_);
    connection_.push_back(s);
}

void Recorder::onIceCandidate(const rtc::IceCandidate& c)
{
    {
        // Recorded before it is forwarded: a route function may look the candidate up in
        // candidates() to tell whose it is, and must find it there.
        std::lock_guard lock(mutex_);
        candidates_.push_back(c);
    }
    if (forwardCandidate)
        forwardCandidate(c);
}

void Recorder::onDataChannel(std::shared_ptr<rtc::DataChannel> channel)
{
    {
        std::lock_guard lock(mutex_);
        channels_.push_back(channel);
    }
    if (channelHook)
        channelHook(channel);
}

void Recorder::onTrack(std::shared_ptr<rtc::RtpTransceiver> t)
{
    std::lock_guard lock(mutex_);
    tracks_.push_back(t);
}

// Like the other getters, this returns a copy made under the lock, so a caller can iterate over it
// while callbacks go on appending.
std::vector<rtc::IceConnectionState> Recorder::iceStates() const
{
    std::lock_guard lock(mutex_);
    return ice_;
}

std::vector<rtc::PeerConnectionState> Recorder::connectionStates() const
{
    std::lock_guard lock(mutex_);
    return connection_;
}

std::vector<rtc::IceCandidate> Recorder::candidates() const
{
    std::lock_guard lock(mutex_);
    return candidates_;
}

std::vector<std::shared_ptr<rtc::DataChannel>> Recorder::channels() const
{
    std::lock_guard lock(mutex_);
    return channels_;
}

std::vector<std::shared_ptr<rtc::RtpTransceiver>> Recorder::tracks() const
{
    std::lock_guard lock(mutex_);
    return tracks_;
}

bool Recorder::sawIce(rtc::IceConnectionState s) const
{
    std::lock_guard lock(mutex_);
    // Searches the whole history, not the current state: after Connected, then Disconnected,
    // asking for Connected still gives true.
    return std::find(ice_.begin(), ice_.end(), s) != ice_.end();
}

// --- FrameCounter -------------------------------------------------------------

void FrameCounter::setSize(int width, int height)
{
    std::lock_guard lock(mutex_);
    reports_.emplace_back(width, height);
}

void FrameCounter::renderFrame(const rtc::VideoFrame* frame)
{
    if (!frame)
        return;
    // These atomics change before the lock is taken, so frames() may briefly be one ahead of the
    // sum of the per-size counts.
    width_ = frame->width();
    height_ = frame->height();
    ++frames_;
    std::lock_guard lock(mutex_);
    const std::pair<int, int> size{frame->width(), frame->height()};
    // One entry per distinct size, in order of first appearance. Three frames of 640x360 and then
    // one of 320x180 leave {640x360, 3} and {320x180, 1}.
    auto it = std::find_if(counts_.begin(), counts_.end(), [&](const auto& e) { return e.first == size; });
    if (it == counts_.end())
        counts_.push_back({size, 1});
    else
        ++it->second;
}

int FrameCounter::framesOfSize(int width, int height) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [size, n] : counts_) {
        if (size == std::make_pair(width, height))
            return n;
    }
    return 0;
}

std::vector<std::pair<int, int>> FrameCounter::sizeReports() const
{
    std::lock_guard lock(mutex_);
    return reports_;
}

// --- ChannelRecorder ------------------------------------------------------------

void ChannelRecorder::onStateChange(rtc::DataChannelState s)
{
    std::lock_guard lock(mutex_);
    state_ = s;
}

void ChannelRecorder::onMessage(const rtc::DataBuffer& buffer)
{
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(buffer);
    }
    // Called outside the lock with the message already stored, so echo may send it back or read
    // messages().
    if (echo)
        echo(buffer);
}

std::vector<rtc::DataBuffer> ChannelRecorder::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

rtc::DataChannelState ChannelRecorder::lastState() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

// --- Peer -------------------------------------------------------------------------

rtc::RtcConfiguration loopbackConfiguration()
{
    rtc::RtcConfiguration config;
    config.localAddresses = {"127.0.0.1"};
    config.jitterLatencyMs = 50;
    return config;
}

bool hasElement(const char* name)
{
    rtc::gst::ensureInit();
    // The lookup hands over a reference that must be released. Afterwards the pointer is only
    // compared with null, never followed.
    GstElementFactory* f = gst_element_factory_find(name);
    if (f)
        gst_object_unref(f);
    return f != nullptr;
}

nlohmann::json entryOf(const nlohmann::json& report, const std::string& type, const std::string& media)
{
    for (const auto& [id, e] : report.items()) {
        // The first match wins when several streams share type and media. An entry without
        // mediaType counts as an empty one, so it does not match "audio" or "video".
        if (e["type"] == type && e["values"].value("mediaType", "") == media)
            return e;
    }
    return nullptr;
}

rtc::MediaConstraints receiveConstraints(bool audio, bool video)
{
    rtc::MediaConstraints c;
    c.mandatory["OfferToReceiveAudio"] = audio ? "true" : "false";
    c.mandatory["OfferToReceiveVideo"] = video ? "true" : "false";
    return c;
}

Peer::Peer(const PeerOptions& options)
{
    // The module is shared by the whole process, so constructing a Peer puts every peer back in
    // test mode. A test that wants another mode has to set it after its last Peer is built.
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    rtc::FactoryOptions fo;
    fo.videoCodec = options.codec;
    fo.defaultVideoBitrateBps = 300'000;
    fo.h264Decoder = options.h264Decoder;
    factory = std::make_shared<rtc::PeerConnectionFactory>(fo);
    rtc::RtcConfiguration config = options.defaultConfiguration ? rtc::RtcConfiguration{} : loopbackConfiguration();
    if (options.peerSilenceTimeoutMs)
        config.peerSilenceTimeoutMs = *options.peerSilenceTimeoutMs;
    pc = factory->peerConnection(config, {}, recorder);
    // Without a connection, the tracks, senders and pattern stay null; tests check pc before using
    // them.
    if (!pc)
        return;
    if (options.leadingReceiveOnlyVideo)
        pc->addTransceiver(rtc::MediaType::Video, rtc::TransceiverDirection::RecvOnly);
    if (options.sendAudio) {
        audio = factory->audioTrack(factory->audioSource({}), "ARDAMSa0");
        audioSender = pc->addTrack(audio, {"ARDAMS"});
    }
    if (options.sendVideo) {
        video = factory->videoTrack(factory->videoSource(), "ARDAMSv0");
        videoSender = pc->addTrack(video, {"ARDAMS"});
        // The pattern feeds the source the factory returns here, and relies on it being the one
        // behind the video track above.
        pattern = std::make_unique<rtc::TestPatternSource>(factory->videoSource(), options.width, options.height,
                                                           options.fps);
        pattern->start();
    }
}

Peer::~Peer()
{
    // Frame production stops before the connection closes. Both pointers may be null: pattern when
    // no video is sent, pc when creation failed or a test reset it.
    if (pattern)
        pattern->stop();
    if (pc)
        pc->close();
}

std::shared_ptr<rtc::MediaStreamTrack> Peer::remoteTrack(rtc::MediaType kind) const
{
    // Tracks are searched in the order onTrack reported them; the result is null until one of this
    // kind has been announced.
    for (const auto& t : recorder->tracks()) {
        if (t->mediaType() == kind)
            return t->receiver()->track();
    }
    return nullptr;
}

nlohmann::json Peer::stats() const
{
    // The callback shares ownership of the promise, so a report that arrives after the timeout
    // still has a live promise to fill.
    auto result = std::make_shared<std::promise<nlohmann::json>>();
    auto future = result->get_future();
    pc->statistics([result](const rtc::StatisticsReport& report) { result->set_value(report.toJson()); });
    if (future.wait_for(bound(5s)) != std::future_status::ready)
        return nlohmann::json::object();
    return future.get();
}

// --- CandidateLane -----------------------------------------------------------

CandidateLane::CandidateLane(Deliver deliver) : deliver_(std::move(deliver)) {}

void CandidateLane::send(const rtc::IceCandidate& c)
{
    // Delivery happens under the lock, so a candidate sent while open() is flushing cannot slip
    // ahead of held ones. The deliver function must therefore not call back into the same lane.
    std::lock_guard lock(mutex_);
    if (open_)
        deliver_(c);
    else
        held_.push_back(c);
}

void CandidateLane::hold()
{
    std::lock_guard lock(mutex_);
    open_ = false;
}

void CandidateLane::open()
{
    std::lock_guard lock(mutex_);
    // Flush first, then mark open: with c1 and c2 held, a c3 sent meanwhile from another thread
    // waits for the mutex and goes third.
    for (const auto& c : held_)
        deliver_(c);
    held_.clear();
    open_ = true;
}

// Runs six asynchronous steps in sequence, blocking on each up to the stretched bound. The first
// failure or timeout returns false and leaves already applied descriptions in place, with any lane
// not yet opened still holding its candidates.
bool negotiate(Peer& a, Peer& b, const rtc::MediaConstraints& constraints, const CandidateRoute& route,
               const std::function<std::string(const std::string&)>& editOffer,
               const std::function<std::string(const std::string&)>& editAnswer,
               const std::function<void()>& beforeAnswer)
{
    const auto laneTo = [&route](const Peer& to) {
        // The lane outlives this call inside the recorder's forwardCandidate, so it copies the
        // route and holds the connection weakly. Candidates for a connection that is gone are
        // dropped.
        return std::make_shared<CandidateLane>([pc = std::weak_ptr(to.pc), route](const rtc::IceCandidate& c) {
            if (auto p = pc.lock())
                p->addIceCandidate(route ? route(c) : c);
        });
    };
    // Each negotiation gets new, closed lanes, installed before any description is set, so a
    // renegotiation's candidates wait for their own description.
    auto toB = laneTo(b);
    auto toA = laneTo(a);
    a.recorder->forwardCandidate = [toB](const rtc::IceCandidate& c) { toB->send(c); };
    b.recorder->forwardCandidate = [toA](const rtc::IceCandidate& c) { toA->send(c); };

    // Failure and timeout both come back as nullopt; the error text is discarded.
    auto sdpStep = [](const std::function<void(rtc::PeerConnection::SdpCallback)>& start)
        -> std::optional<rtc::SessionDescription> {
        auto p = std::make_shared<std::promise<std::optional<rtc::SessionDescription>>>();
        auto f = p->get_future();
        start([p](std::optional<rtc::SessionDescription> d, std::string) { p->set_value(std::move(d)); });
        if (f.wait_for(bound(kNegotiationBound)) != std::future_status::ready)
            return std::nullopt;
        return f.get();
    };
    auto setStep = [](const std::function<void(rtc::PeerConnection::ErrorCallback)>& start) {
        auto p = std::make_shared<std::promise<std::string>>();
        auto f = p->get_future();
        start([p](std::string e) { p->set_value(std::move(e)); });
        // An empty error string means success. The readiness test must come first, because get()
        // on an unfinished step would block without limit.
        return f.wait_for(bound(kNegotiationBound)) == std::future_status::ready && f.get().empty();
    };

    auto offer = sdpStep([&](auto cb) { a.pc->offer(constraints, cb); });
    if (!offer)
        return false;
    if (editOffer)
        offer = rtc::SessionDescription(offer->type(), editOffer(offer->sdp()));
    if (!setStep([&](auto cb) { a.pc->setLocalDescription(*offer, cb); }))
        return false;
    if (!setStep([&](auto cb) { b.pc->setRemoteDescription(*offer, cb); }))
        return false;
    // b now has the offer, so a's candidates may flow even before b answers.
    toB->open();
    if (beforeAnswer)
        beforeAnswer();
    auto answer = sdpStep([&](auto cb) { b.pc->answer(constraints, cb); });
    if (!answer)
        return false;
    if (!setStep([&](auto cb) { b.pc->setLocalDescription(*answer, cb); }))
        return false;
    // b has already applied the unedited answer, so an edit changes only what a sees.
    if (editAnswer)
        answer = rtc::SessionDescription(answer->type(), editAnswer(answer->sdp()));
    if (!setStep([&](auto cb) { a.pc->setRemoteDescription(*answer, cb); }))
        return false;
    toA->open();
    return true;
}

std::pair<std::shared_ptr<FrameCounter>, std::shared_ptr<FrameCounter>> countVideo(Peer& a, Peer& b)
{
    // If either track is missing when the wait ends, both counters are null. Otherwise the first
    // counts frames a receives, the second those b receives.
    std::pair<std::shared_ptr<FrameCounter>, std::shared_ptr<FrameCounter>> out;
    if (!waitUntil([&] { return a.remoteTrack(rtc::MediaType::Video) && b.remoteTrack(rtc::MediaType::Video); }))
        return out;
    out = {std::make_shared<FrameCounter>(), std::make_shared<FrameCounter>()};
    std::static_pointer_cast<rtc::VideoTrack>(a.remoteTrack(rtc::MediaType::Video))->addRenderer(out.first);
    std::static_pointer_cast<rtc::VideoTrack>(b.remoteTrack(rtc::MediaType::Video))->addRenderer(out.second);
    return out;
}

bool waitConnected(Peer& a, Peer& b, std::chrono::milliseconds timeout)
{
    // Relies on recorded history, so after an ICE restart of a connected pair it returns true at
    // once and proves nothing about the new path.
    return waitUntil(
        [&] {
            return a.recorder->sawIce(rtc::IceConnectionState::Connected) &&
                   b.recorder->sawIce(rtc::IceConnectionState::Connected);
        },
        timeout);
}

} // namespace webrtctest
