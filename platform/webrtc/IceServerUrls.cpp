#include "webrtc/IceServerUrls.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace rtc {

namespace {

struct ParsedUrl {
    std::string scheme; // stun, stuns, turn, turns
    std::string host;   // IPv6 literals keep their brackets
    int port = 0;
    std::string query;
};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::optional<ParsedUrl> parse(const std::string& url)
{
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    ParsedUrl out;
    out.scheme = lower(url.substr(0, colon));
    if (out.scheme != "stun" && out.scheme != "stuns" && out.scheme != "turn" && out.scheme != "turns")
        return std::nullopt;
    std::string rest = url.substr(colon + 1);
    if (rest.rfind("//", 0) == 0)
        rest.erase(0, 2);
    const auto q = rest.find('?');
    if (q != std::string::npos) {
        out.query = rest.substr(q + 1);
        rest.erase(q);
    }
    // Credentials never belong in the URL itself.
    if (rest.find('@') != std::string::npos || rest.find('/') != std::string::npos)
        return std::nullopt;
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        out.host = rest.substr(0, close + 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        const auto pc = rest.find(':');
        out.host = rest.substr(0, pc);
        if (pc != std::string::npos)
            portText = rest.substr(pc + 1);
    }
    if (out.host.empty() || out.host == "[]")
        return std::nullopt;
    for (char c : out.host) {
        if (std::isspace(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    if (portText.empty()) {
        out.port = (out.scheme == "stuns" || out.scheme == "turns") ? 5349 : 3478;
    } else {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit))
            return std::nullopt;
        out.port = std::stoi(portText);
        if (out.port < 1 || out.port > 65535)
            return std::nullopt;
    }
    return out;
}

std::string hostPort(const ParsedUrl& u)
{
    return u.host + ":" + std::to_string(u.port);
}

std::string withQuery(std::string base, const ParsedUrl& u)
{
    if (!u.query.empty())
        base += "?" + u.query;
    return base;
}

// A query safe for logs: "transport" stays, every other value (tokens,
// credentials) becomes "***".
std::string redactQuery(const std::string& query)
{
    std::string out;
    size_t start = 0;
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        const auto eq = item.find('=');
        if (!out.empty())
            out += "&";
        if (lower(item.substr(0, eq)) == "transport")
            out += item;
        else
            out += item.substr(0, eq) + (eq == std::string::npos ? "" : "=***");
        start = end + 1;
    }
    return out;
}

} // namespace

std::string IceServerUrls::redact(const std::string& url)
{
    const auto q = url.find('?');
    std::string out = url.substr(0, q);
    const auto at = out.rfind('@');
    if (at != std::string::npos) {
        const auto colon = out.find(':');
        const auto start = colon == std::string::npos || colon > at ? 0 : colon + 1;
        out = out.substr(0, start) + "***" + out.substr(at);
    }
    if (q != std::string::npos)
        out += "?" + redactQuery(url.substr(q + 1));
    return out;
}

namespace {

std::string redactUrl(const std::string& url)
{
    return IceServerUrls::redact(url);
}

} // namespace

std::string IceServerUrls::percentEncode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string IceServerUrls::describe(const IceServer& server)
{
    std::string out = "[";
    for (size_t i = 0; i < server.urls.size(); ++i) {
        if (i)
            out += ", ";
        out += redactUrl(server.urls[i]);
    }
    out += "]";
    if (!server.username.empty() || !server.credential.empty())
        out += " (with credentials)";
    return out;
}

IceServerUrls::Result IceServerUrls::convert(const std::vector<IceServer>& servers)
{
    Result result;
    for (const auto& server : servers) {
        for (const auto& url : server.urls) {
            const auto parsed = parse(url);
            if (!parsed) {
                result.skipped.push_back(redactUrl(url));
                continue;
            }
            if (parsed->scheme == "stuns") {
                result.skipped.push_back(redactUrl(url) + " (STUN over TLS is not supported)");
                continue;
            }
            if (parsed->scheme == "stun") {
                // The ICE agent takes a single STUN server: the first one wins.
                if (result.stunServer.empty())
                    result.stunServer = "stun://" + hostPort(*parsed);
                else
                    result.skipped.push_back(redactUrl(url) + " (only one STUN server is used)");
                continue;
            }
            if (server.username.empty()) {
                result.skipped.push_back(redactUrl(url) + " (TURN without user name)");
                continue;
            }
            const std::string scheme = parsed->scheme + "://";
            result.turnServers.push_back(withQuery(
                scheme + percentEncode(server.username) + ":" + percentEncode(server.credential) + "@" + hostPort(*parsed),
                *parsed));
            std::string redacted = scheme + "***:***@" + hostPort(*parsed);
            if (!parsed->query.empty())
                redacted += "?" + redactQuery(parsed->query);
            result.redactedTurnServers.push_back(redacted);
        }
    }
    return result;
}

} // namespace rtc
