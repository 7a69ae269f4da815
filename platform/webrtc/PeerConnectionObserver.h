#pragma once

#include "webrtc/IceCandidate.h"
#include "webrtc/RtcTypes.h"

#include <memory>

namespace rtc {

class DataChannel;
class RtpTransceiver;

// Observer of a peer connection. Every method runs on the engine's signaling
// thread, in the order of the events; none may block. Closing the connection
// from inside any of them is allowed.
class PeerConnectionObserver {
public:
    virtual ~PeerConnectionObserver() = default;
    virtual void onSignalingChange(SignalingState) {}
    // "Connected" always comes before "completed".
    virtual void onIceConnectionChange(IceConnectionState) {}
    virtual void onConnectionChange(PeerConnectionState) {}
    virtual void onIceGatheringChange(IceGatheringState) {}
    virtual void onIceCandidate(const IceCandidate&) {}
    // A channel the peer opened.
    virtual void onDataChannel(std::shared_ptr<DataChannel>) {}
    // Media began to arrive on a transceiver's receiver.
    virtual void onTrack(std::shared_ptr<RtpTransceiver>) {}
};

} // namespace rtc
