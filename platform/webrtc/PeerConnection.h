#pragma once

#include "webrtc/DataChannel.h"
#include "webrtc/IceCandidate.h"
#include "webrtc/MediaConstraints.h"
#include "webrtc/RtcTypes.h"
#include "webrtc/SessionDescription.h"
#include "webrtc/Statistics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rtc {

class MediaStreamTrack;
class RtpReceiver;
class RtpSender;
class RtpTransceiver;

// One peer connection. Completions run on the engine's signaling thread and
// never on the caller's stack; an error is a non-empty text.
class PeerConnection {
public:
    using SdpCallback = std::function<void(std::optional<SessionDescription> description, std::string error)>;
    using ErrorCallback = std::function<void(std::string error)>;
    using StatsCallback = std::function<void(const StatisticsReport&)>;

    virtual ~PeerConnection() = default;

    // A sending transceiver for a local track (nullptr when the track cannot
    // be sent); the stream ids label it in the SDP.
    virtual std::shared_ptr<RtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                const std::vector<std::string>& streamIds) = 0;
    // A transceiver without a local track (receive-only unless told otherwise).
    virtual std::shared_ptr<RtpTransceiver> addTransceiver(MediaType kind, TransceiverDirection direction) = 0;
    virtual std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const = 0;
    virtual std::vector<std::shared_ptr<RtpSender>> senders() const = 0;
    virtual std::vector<std::shared_ptr<RtpReceiver>> receivers() const = 0;

    // "OfferToReceiveAudio" / "OfferToReceiveVideo" set the directions.
    virtual void offer(const MediaConstraints& constraints, SdpCallback done) = 0;
    // Needs a remote offer.
    virtual void answer(const MediaConstraints& constraints, SdpCallback done) = 0;
    virtual void setLocalDescription(const SessionDescription& description, ErrorCallback done) = 0;
    virtual void setRemoteDescription(const SessionDescription& description, ErrorCallback done) = 0;
    virtual std::optional<SessionDescription> localDescription() const = 0;
    virtual std::optional<SessionDescription> remoteDescription() const = 0;

    // The media line is found by the candidate's mid in the remote description,
    // else its index. Candidates given before the remote description wait for it.
    virtual void addIceCandidate(const IceCandidate& candidate, ErrorCallback done = {}) = 0;

    virtual std::shared_ptr<DataChannel> createDataChannel(const std::string& label,
                                                           const DataChannelConfiguration& config) = 0;

    // The report, with per-stream byte, packet, codec and frame counters.
    virtual void statistics(StatsCallback done) = 0;

    // Choose the capture and playout device of the audio device module.
    virtual void setMicrophoneIndex(std::uint32_t deviceId) = 0;
    virtual void setSpeakerIndex(std::uint32_t deviceId) = 0;
    // The received pictures are shown in step with the received voice of
    // the same group, of this connection or another (a meeting receives one
    // member's voice and pictures on two); by default the group is this
    // connection's own. For the streams that start after the call.
    virtual void setSyncGroup(const std::string& group) = 0;

    virtual SignalingState signalingState() const = 0;
    virtual IceConnectionState iceConnectionState() const = 0;
    virtual PeerConnectionState connectionState() const = 0;
    virtual IceGatheringState iceGatheringState() const = 0;

    // Stops everything. Idempotent, never blocks, allowed from inside any
    // observer call or completion. Nothing is reported after it returns.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

} // namespace rtc
