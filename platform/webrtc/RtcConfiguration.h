#pragma once

#include <string>
#include <vector>

namespace rtc {

// One ICE server: its URLs ("stun:host:port", "turn:host:port?transport=udp",
// "turns:...") and, for TURN, the user name and credential.
struct IceServer {
    std::vector<std::string> urls;
    std::string username;
    std::string credential;
};

// What a peer connection is built from. Bundling is always max-bundle, RTCP
// is always multiplexed and TCP candidates are never gathered.
struct RtcConfiguration {
    std::vector<IceServer> iceServers;
    // Receive jitter buffer, in milliseconds.
    int jitterLatencyMs = 200;
    // Gather host candidates on the loopback interface as well as on every
    // other interface (needed to reach peers and servers on this machine).
    bool gatherLoopback = true;
    // When not empty, host candidates are gathered on exactly these addresses.
    std::vector<std::string> localAddresses;
    // Once connected, nothing received from the peer (media, RTCP, DTLS, SCTP)
    // for this long reports the ICE and connection states disconnected;
    // traffic again reports them connected. 0 turns the watch off. Time is
    // read from the process clock (rt::monotonicNow).
    int peerSilenceTimeoutMs = 10000;
    // Silence that goes on this long in all (from the last packet) reports
    // ICE and the connection failed: the peer is gone. 0 never does.
    int peerFailTimeoutMs = 30000;
};

} // namespace rtc
