#pragma once

#include "webrtc/RtcConfiguration.h"

#include <string>
#include <vector>

namespace rtc {

// Turns ICE servers into the URL forms of the ICE agent: one STUN server
// ("stun://host:port") and any number of TURN servers with the user name and
// credential percent-encoded into the URL ("turn://user:pass@host:port?...").
class IceServerUrls {
public:
    struct Result {
        std::string stunServer;
        std::vector<std::string> turnServers;
        // The TURN URLs with user and credential replaced by "***", for logs.
        std::vector<std::string> redactedTurnServers;
        // Redacted descriptions of URLs that could not be used.
        std::vector<std::string> skipped;
    };

    static Result convert(const std::vector<IceServer>& servers);

    // RFC 3986 percent-encoding of everything but the unreserved characters.
    static std::string percentEncode(const std::string& text);
    // The URL safe for logs: user information and query values (but the
    // transport) become "***".
    static std::string redact(const std::string& url);
    // A description of a server safe for logs (credential never included).
    static std::string describe(const IceServer& server);
};

} // namespace rtc
