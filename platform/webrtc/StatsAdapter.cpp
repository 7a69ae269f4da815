#include "webrtc/StatsAdapter.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <map>
#include <optional>
#include <set>

namespace rtc {

namespace {

const std::set<std::string>& keptTypes()
{
    static const std::set<std::string> t{"inbound-rtp",  "outbound-rtp",   "remote-inbound-rtp", "remote-outbound-rtp",
                                         "transport",    "candidate-pair", "local-candidate",    "remote-candidate"};
    return t;
}

std::optional<std::uint32_t> ssrcOf(const nlohmann::json& values)
{
    if (!values.is_object())
        return std::nullopt;
    auto it = values.find("ssrc");
    if (it == values.end() || !it->is_number_integer())
        return std::nullopt;
    const auto v = it->get<std::int64_t>();
    if (v < 0 || v > 0xFFFFFFFFLL)
        return std::nullopt;
    return std::uint32_t(v);
}

const char* kindName(MediaType k)
{
    return k == MediaType::Video ? "video" : "audio";
}

std::string codecIdFor(const StreamStatsInfo& s, std::uint32_t ssrc)
{
    return std::string(s.outbound ? "codec-out-" : "codec-in-") + std::to_string(ssrc);
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

} // namespace

std::string StatsAdapter::camelCase(const std::string& dashed)
{
    std::string out;
    out.reserve(dashed.size());
    bool upper = false;
    for (char c : dashed) {
        if (c == '-' || c == '_') {
            upper = !out.empty();
            continue;
        }
        out.push_back(upper ? char(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

StatisticsReport StatsAdapter::adapt(const nlohmann::json& raw, const std::vector<StreamStatsInfo>& streams,
                                     double timestampUs)
{
    StatisticsReport report(timestampUs);
    if (!raw.is_object())
        return report;

    // Resolve each stream's SSRC.
    std::map<std::uint32_t, const StreamStatsInfo*> outbound;
    std::map<std::uint32_t, const StreamStatsInfo*> inbound;
    for (const auto& s : streams) {
        std::uint32_t ssrc = s.ssrc;
        if (ssrc == 0 && !s.padName.empty()) {
            auto it = raw.find("codec-stats-" + s.padName);
            if (it != raw.end() && it->is_object() && it->contains("values")) {
                if (auto v = ssrcOf((*it)["values"]))
                    ssrc = *v;
            }
        }
        if (ssrc == 0)
            continue;
        (s.outbound ? outbound : inbound)[ssrc] = &s;
    }

    std::optional<double> roundTrip;
    std::vector<std::pair<std::string, const nlohmann::json*>> pairs;

    for (const auto& [id, entry] : raw.items()) {
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
            continue;
        std::string type = entry["type"].get<std::string>();
        if (!keptTypes().count(type))
            continue;
        const double ts = entry.contains("timestamp") && entry["timestamp"].is_number()
                              ? entry["timestamp"].get<double>() * 1000.0
                              : timestampUs;
        nlohmann::json values = entry.contains("values") && entry["values"].is_object() ? entry["values"]
                                                                                        : nlohmann::json::object();

        if (type == "local-candidate" || type == "remote-candidate") {
            // The transport labels these by the wrong side; the ids are right.
            if (startsWith(id, "ice-candidate-local"))
                type = "local-candidate";
            else if (startsWith(id, "ice-candidate-remote"))
                type = "remote-candidate";
        } else if (type == "candidate-pair") {
            pairs.emplace_back(id, &entry);
            continue;
        } else if (type != "transport") {
            const bool out = type == "outbound-rtp" || type == "remote-inbound-rtp";
            const auto ssrc = ssrcOf(values);
            if (!ssrc)
                continue;
            auto& table = out ? outbound : inbound;
            auto it = table.find(*ssrc);
            if (it == table.end())
                continue; // a stream this connection neither sends nor plays
            const StreamStatsInfo& s = *it->second;
            values["kind"] = kindName(s.kind);
            values["mediaType"] = kindName(s.kind);
            values["codecId"] = codecIdFor(s, *ssrc);
            if (type == "outbound-rtp" && s.kind == MediaType::Video) {
                if (s.framesEncoded >= 0)
                    values["framesEncoded"] = s.framesEncoded;
                if (s.framesSent >= 0)
                    values["framesSent"] = s.framesSent;
            }
            if (type == "inbound-rtp" && s.kind == MediaType::Video) {
                if (s.framesReceived >= 0)
                    values["framesReceived"] = s.framesReceived;
                if (s.framesDecoded >= 0)
                    values["framesDecoded"] = s.framesDecoded;
            }
            if ((type == "outbound-rtp" || type == "inbound-rtp") && s.kind == MediaType::Video && s.frameWidth > 0 &&
                s.frameHeight > 0) {
                values["frameWidth"] = s.frameWidth;
                values["frameHeight"] = s.frameHeight;
            }
            if (type == "remote-inbound-rtp") {
                auto rtt = values.find("roundTripTime");
                if (rtt != values.end() && rtt->is_number() && rtt->get<double>() > 0)
                    roundTrip = roundTrip ? std::max(*roundTrip, rtt->get<double>()) : rtt->get<double>();
            }
        }
        report.add(Statistics(id, type, ts, values));
    }

    for (const auto& [id, entry] : pairs) {
        nlohmann::json values = entry->contains("values") && (*entry)["values"].is_object() ? (*entry)["values"]
                                                                                            : nlohmann::json::object();
        if (roundTrip && !values.contains("currentRoundTripTime"))
            values["currentRoundTripTime"] = *roundTrip;
        const double ts = entry->contains("timestamp") && (*entry)["timestamp"].is_number()
                              ? (*entry)["timestamp"].get<double>() * 1000.0
                              : timestampUs;
        report.add(Statistics(id, "candidate-pair", ts, values));
    }

    // One codec entry per stream seen, with the stream's own codec.
    auto addCodec = [&](std::uint32_t ssrc, const StreamStatsInfo& s) {
        nlohmann::json values = {{"mimeType", s.mimeType},
                                 {"payloadType", s.payloadType},
                                 {"clockRate", s.clockRate},
                                 {"ssrc", ssrc},
                                 {"codecType", s.outbound ? "encode" : "decode"}};
        if (s.channels > 0)
            values["channels"] = s.channels;
        report.add(Statistics(codecIdFor(s, ssrc), "codec", timestampUs, values));
    };
    for (const auto& [ssrc, s] : outbound)
        addCodec(ssrc, *s);
    for (const auto& [ssrc, s] : inbound)
        addCodec(ssrc, *s);
    return report;
}

} // namespace rtc
