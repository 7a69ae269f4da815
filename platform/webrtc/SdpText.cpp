#include "webrtc/SdpText.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace rtc {

namespace {

std::vector<std::string> lines(const std::string& sdp)
{
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(sdp);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

bool isDigits(const std::string& s)
{
    return !s.empty() && s.size() <= 20 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

} // namespace

std::string SdpText::sessionId(const std::string& sdp)
{
    for (const auto& line : lines(sdp)) {
        if (line.rfind("m=", 0) == 0)
            break;
        if (line.rfind("o=", 0) != 0)
            continue;
        const auto w = words(line.substr(2));
        // username, sess-id, sess-version, nettype, addrtype, address
        if (w.size() >= 6 && isDigits(w[1]))
            return w[1];
        return {};
    }
    return {};
}

std::vector<SdpText::Media> SdpText::media(const std::string& sdp)
{
    std::vector<Media> out;
    for (const auto& line : lines(sdp)) {
        if (line.rfind("m=", 0) == 0) {
            Media m;
            const auto w = words(line.substr(2));
            if (!w.empty())
                m.kind = w[0];
            if (w.size() > 1 && isDigits(w[1]) && w[1].size() <= 5)
                m.port = std::stoi(w[1]);
            for (size_t i = 3; i < w.size(); ++i) {
                if (isDigits(w[i]) && w[i].size() <= 3)
                    m.formats.push_back(std::stoi(w[i]));
            }
            out.push_back(m);
        } else if (!out.empty() && line.rfind("a=mid:", 0) == 0) {
            out.back().mid = line.substr(6);
        } else if (!out.empty() && line.rfind("a=rtpmap:", 0) == 0) {
            const auto w = words(line.substr(9));
            if (w.size() >= 2 && isDigits(w[0]) && w[0].size() <= 3)
                out.back().rtpmaps.emplace_back(std::stoi(w[0]), w[1]);
        } else if (!out.empty() && line.rfind("a=fmtp:", 0) == 0) {
            const std::string rest = line.substr(7);
            const auto space = rest.find(' ');
            const std::string pt = rest.substr(0, space);
            if (isDigits(pt) && pt.size() <= 3)
                out.back().fmtps.emplace_back(std::stoi(pt), space == std::string::npos ? "" : rest.substr(space + 1));
        } else if (!out.empty() && (line == "a=sendrecv" || line == "a=sendonly" || line == "a=recvonly" ||
                                    line == "a=inactive")) {
            out.back().direction = line.substr(2);
        }
    }
    return out;
}

bool SdpText::authorSendsMedia(const std::string& sdp)
{
    for (const auto& m : media(sdp)) {
        if ((m.kind == "audio" || m.kind == "video") && m.port != 0 &&
            (m.direction == "sendrecv" || m.direction == "sendonly"))
            return true;
    }
    return false;
}

std::optional<int> SdpText::mlineForMid(const std::string& sdp, const std::string& mid)
{
    if (mid.empty())
        return std::nullopt;
    const auto sections = media(sdp);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].mid == mid)
            return int(i);
    }
    return std::nullopt;
}

int SdpText::mlineForCandidate(const std::string& sdp, const std::string& mid, int index)
{
    if (auto m = mlineForMid(sdp, mid))
        return *m;
    return index;
}

std::optional<int> SdpText::payloadType(const std::string& sdp, int mline, const std::string& encoding)
{
    const auto sections = media(sdp);
    if (mline < 0 || size_t(mline) >= sections.size())
        return std::nullopt;
    const std::string want = upper(encoding);
    for (const auto& [pt, map] : sections[size_t(mline)].rtpmaps) {
        if (upper(map.substr(0, map.find('/'))) == want)
            return pt;
    }
    return std::nullopt;
}

std::string SdpText::Codec::parameter(const std::string& key) const
{
    for (const auto& [k, v] : parameters) {
        if (upper(k) == upper(key))
            return v;
    }
    return {};
}

std::vector<SdpText::Codec> SdpText::codecs(const std::string& sdp, int mline)
{
    std::vector<Codec> out;
    const auto sections = media(sdp);
    if (mline < 0 || size_t(mline) >= sections.size())
        return out;
    const Media& m = sections[size_t(mline)];
    for (int pt : m.formats) {
        Codec c;
        c.payloadType = pt;
        for (const auto& [p, map] : m.rtpmaps) {
            if (p != pt)
                continue;
            const auto slash = map.find('/');
            c.encoding = upper(map.substr(0, slash));
            if (slash != std::string::npos) {
                const std::string rate = map.substr(slash + 1, map.find('/', slash + 1) - slash - 1);
                if (isDigits(rate) && rate.size() <= 9)
                    c.clockRate = std::stoi(rate);
            }
            break;
        }
        for (const auto& [p, params] : m.fmtps) {
            if (p != pt)
                continue;
            std::istringstream in(params);
            std::string item;
            while (std::getline(in, item, ';')) {
                const auto b = item.find_first_not_of(' ');
                if (b == std::string::npos)
                    continue;
                item.erase(0, b);
                const auto eq = item.find('=');
                c.parameters.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
            }
            break;
        }
        if (!c.encoding.empty())
            out.push_back(std::move(c));
    }
    return out;
}

std::optional<int> SdpText::nthMline(const std::string& sdp, const std::string& kind, int n)
{
    const auto sections = media(sdp);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].kind == kind && n-- == 0)
            return int(i);
    }
    return std::nullopt;
}

} // namespace rtc
