#pragma once

// Two engines in one process, talking over 127.0.0.1.

#include "webrtc/AudioTrack.h"
#include "webrtc/DataChannel.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/PeerConnectionObserver.h"
#include "webrtc/RtpTransceiver.h"
#include "webrtc/TestPatternSource.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoRenderer.h"
#include "webrtc/VideoTrack.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace webrtctest {

using namespace std::chrono_literals;

// A wait's upper bound, stretched where the code runs slower (support/WaitBound.h).
std::chrono::milliseconds bound(std::chrono::milliseconds timeout);

// How long one negotiation step or the connection after it may take: well
// under a second on a quiet machine, several times longer on a loaded one
// (a process's first description also makes its certificate).
constexpr std::chrono::milliseconds kNegotiationBound = 30s;

// Waits for `condition`, pumping the Qt event loop; false once `bound(timeout)` passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);
// The same for `duration` exactly, as the engine's own timers count it: for
// checks that something does not happen within a span of engine time.
bool waitExactly(const std::function<bool()>& condition, std::chrono::milliseconds duration);

class Recorder final : public rtc::PeerConnectionObserver {
public:
    void onIceConnectionChange(rtc::IceConnectionState s) override;
    void onConnectionChange(rtc::PeerConnectionState s) override;
    void onIceCandidate(const rtc::IceCandidate& c) override;
    void onDataChannel(std::shared_ptr<rtc::DataChannel> channel) override;
    void onTrack(std::shared_ptr<rtc::RtpTransceiver> t) override;

    std::vector<rtc::IceConnectionState> iceStates() const;
    std::vector<rtc::PeerConnectionState> connectionStates() const;
    std::vector<rtc::IceCandidate> candidates() const;
    std::vector<std::shared_ptr<rtc::DataChannel>> channels() const;
    std::vector<std::shared_ptr<rtc::RtpTransceiver>> tracks() const;
    bool sawIce(rtc::IceConnectionState s) const;

    std::function<void(const rtc::IceCandidate&)> forwardCandidate;
    std::function<void(rtc::IceConnectionState)> iceHook;
    std::function<void(std::shared_ptr<rtc::DataChannel>)> channelHook;

private:
    mutable std::mutex mutex_;
    std::vector<rtc::IceConnectionState> ice_;
    std::vector<rtc::PeerConnectionState> connection_;
    std::vector<rtc::IceCandidate> candidates_;
    std::vector<std::shared_ptr<rtc::DataChannel>> channels_;
    std::vector<std::shared_ptr<rtc::RtpTransceiver>> tracks_;
};

// Counts frames handed to a renderer and remembers the last size.
class FrameCounter final : public rtc::VideoRenderer {
public:
    void setSize(int width, int height) override;
    void renderFrame(const rtc::VideoFrame* frame) override;
    rtc::FrameSize wantedSize() const override { return {wantedWidth_.load(), wantedHeight_.load()}; }
    // Asks the decoder for pictures fitted to `size` (empty: as decoded).
    void setWantedSize(rtc::FrameSize size)
    {
        wantedWidth_ = size.width;
        wantedHeight_ = size.height;
    }

    int frames() const { return frames_.load(); }
    int lastWidth() const { return width_.load(); }
    int lastHeight() const { return height_.load(); }
    // Frames seen with exactly this size.
    int framesOfSize(int width, int height) const;
    std::vector<std::pair<int, int>> sizeReports() const;

private:
    std::atomic<int> frames_{0};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<int> wantedWidth_{0};
    std::atomic<int> wantedHeight_{0};
    mutable std::mutex mutex_;
    std::vector<std::pair<int, int>> reports_;
    std::vector<std::pair<std::pair<int, int>, int>> counts_;
};

class ChannelRecorder final : public rtc::DataChannelObserver {
public:
    void onStateChange(rtc::DataChannelState s) override;
    void onMessage(const rtc::DataBuffer& buffer) override;
    std::vector<rtc::DataBuffer> messages() const;
    rtc::DataChannelState lastState() const;
    std::function<void(const rtc::DataBuffer&)> echo;

private:
    mutable std::mutex mutex_;
    std::vector<rtc::DataBuffer> messages_;
    rtc::DataChannelState state_ = rtc::DataChannelState::Connecting;
};

struct PeerOptions {
    bool sendAudio = true;
    bool sendVideo = true;
    int width = 320;
    int height = 180;
    int fps = 15;
    rtc::VideoCodec codec = rtc::VideoCodec::H264;
    // The element that decodes received H.264; empty: the engine's choice.
    std::string h264Decoder;
    // Gather on every interface and loopback, as the application does.
    bool defaultConfiguration = false;
    // When set, the peer-silence watch of the configuration.
    std::optional<int> peerSilenceTimeoutMs;
    // A receive-only video section ahead of the sent one, so the peer's video
    // travels on the second video section.
    bool leadingReceiveOnlyVideo = false;
};

struct Peer {
    explicit Peer(const PeerOptions& options = {});
    ~Peer();

    std::shared_ptr<rtc::PeerConnectionFactory> factory;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::AudioTrack> audio;
    std::shared_ptr<rtc::VideoTrack> video;
    std::shared_ptr<rtc::RtpSender> audioSender;
    std::shared_ptr<rtc::RtpSender> videoSender;
    std::unique_ptr<rtc::TestPatternSource> pattern;

    // The first remote track of a kind that has media flowing.
    std::shared_ptr<rtc::MediaStreamTrack> remoteTrack(rtc::MediaType kind) const;
    nlohmann::json stats() const; // toJson() of a fresh report, {} on timeout
};

// True when the media framework has an element of this name installed.
bool hasElement(const char* name);

// The stats entry of `type` and `mediaType` in a report's JSON, or null.
nlohmann::json entryOf(const nlohmann::json& report, const std::string& type, const std::string& media);

rtc::RtcConfiguration loopbackConfiguration();
rtc::MediaConstraints receiveConstraints(bool audio, bool video);

// How candidates travel from one peer to the other.
using CandidateRoute = std::function<rtc::IceCandidate(const rtc::IceCandidate&)>;

// One direction of a signalling channel's trickled candidates: they travel
// behind the description their side sent last, so the other side gets them
// once it has been given that description. Held from the start (the first
// description is still to come); delivered in the order they came.
class CandidateLane {
public:
    using Deliver = std::function<void(const rtc::IceCandidate&)>;
    explicit CandidateLane(Deliver deliver);

    void send(const rtc::IceCandidate& c);
    // A description is on its way: candidates sent from now on wait for open().
    void hold();
    // The other side has the description: what waited goes, later ones at once.
    void open();

private:
    std::mutex mutex_;
    Deliver deliver_;
    std::vector<rtc::IceCandidate> held_;
    bool open_ = false;
};

// Offer from `a`, answer from `b`, trickled candidates; true when both
// descriptions were applied without error. Candidates travel behind the
// description their side sent last, as over a signalling channel: the other
// side gets them once it has applied that description (an offer restarting
// ICE drops the remote candidates known before it).
// `editOffer` rewrites the offer before either side applies it, `editAnswer`
// the answer before `a` applies it; `beforeAnswer` runs once `b` has applied
// the offer.
bool negotiate(Peer& a, Peer& b, const rtc::MediaConstraints& constraints, const CandidateRoute& route = {},
               const std::function<std::string(const std::string&)>& editOffer = {},
               const std::function<std::string(const std::string&)>& editAnswer = {},
               const std::function<void()>& beforeAnswer = {});
// Renderers on the first remote video track of each peer; nullptr for a
// peer whose video does not arrive within 10 s.
std::pair<std::shared_ptr<FrameCounter>, std::shared_ptr<FrameCounter>> countVideo(Peer& a, Peer& b);

// Both peers report ICE connected.
bool waitConnected(Peer& a, Peer& b, std::chrono::milliseconds timeout = kNegotiationBound);

} // namespace webrtctest
