#pragma once

// Internal: a fresh start of the ICE transport inside webrtcbin.

typedef struct _GstElement GstElement;

#include <functional>
#include <string>
#include <vector>

namespace rtc::gst_ice {

// A function of the ICE library webrtcbin loaded (none before it is loaded).
void* iceLibrarySymbol(const char* name);

// One ICE stream of webrtcbin's agent and the stream that replaces it.
struct RenewedStream {
    unsigned before = 0;
    unsigned after = 0;
};

// Gives webrtcbin a new ICE stream in place of each of its agent's: new
// local credentials, and new sockets and ports once it gathers
// (gatherRenewed), with no checks and no remote candidates yet. webrtcbin's
// descriptions, candidates and states go to the new streams from now on;
// the old ones are left as they are, so media goes on over their pairs
// until sendOn() moves the transports' sinks to the new ones and
// removeStream() closes them. `turnServers` are the TURN URLs webrtcbin was
// given ("turn://user:pass@host:port"). `follow` lets the reading of the
// transports' sources take the new streams on before they are used; false
// there, or a webrtcbin this cannot renew (another ICE library or layout),
// gives an empty result and changes nothing.
std::vector<RenewedStream> renewStreams(GstElement* webrtc, const std::vector<std::string>& turnServers,
                                        const std::function<bool(const std::vector<RenewedStream>&)>& follow);

// Starts gathering local candidates on the streams renewed, unless webrtcbin
// already did: they reach webrtcbin's "on-ice-candidate" as any others.
void gatherRenewed(GstElement* webrtc, const std::vector<RenewedStream>& streams);

// The transports' sinks send on stream `after` instead of `before` (and
// their sources count it as theirs).
void sendOn(GstElement* webrtc, unsigned before, unsigned after);

// Closes a stream of webrtcbin's agent with its sockets: a peer can keep no
// pair formed with it. Nothing of it may be read any more.
void removeStream(GstElement* webrtc, unsigned stream);

// Gives webrtcbin back the stream a restart replaced (`renewed.before`, still
// connected) in place of the new one, and its transports the state of that
// stream: they pass received packets again, as they did before the restart.
// False when webrtcbin has no such stream.
bool restoreStream(GstElement* webrtc, const RenewedStream& renewed);

// Drops the connectivity checks and the remote candidates of every stream of
// webrtcbin's ICE agent, keeping its local candidates and sockets: for a
// webrtcbin whose streams cannot be renewed. False when the agent cannot
// restart.
bool restartAgent(GstElement* webrtc);

} // namespace rtc::gst_ice
