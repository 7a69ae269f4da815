#include "webrtc/Statistics.h"

#include <nlohmann/json.hpp>

namespace rtc {

namespace {
const nlohmann::json& emptyObject()
{
    static const nlohmann::json e = nlohmann::json::object();
    return e;
}
} // namespace

Statistics::Statistics() = default;

Statistics::Statistics(std::string id, std::string type, double timestampUs, const nlohmann::json& values)
    : id_(std::move(id)),
      type_(std::move(type)),
      timestampUs_(timestampUs),
      values_(std::make_shared<const nlohmann::json>(values.is_object() ? values : nlohmann::json::object()))
{
}

const nlohmann::json& Statistics::values() const
{
    return values_ ? *values_ : emptyObject();
}

void StatisticsReport::add(Statistics entry)
{
    const std::string id = entry.id();
    statistics_[id] = std::move(entry);
}

nlohmann::json StatisticsReport::toJson() const
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [id, s] : statistics_)
        out[id] = {{"type", s.type()}, {"timestamp", s.timestampUs()}, {"values", s.values()}};
    return out;
}

StatisticsReport StatisticsReport::fromJson(const nlohmann::json& json)
{
    StatisticsReport report;
    if (!json.is_object())
        return report;
    for (const auto& [id, e] : json.items()) {
        if (!e.is_object() || !e.contains("type") || !e["type"].is_string())
            continue;
        const double ts = e.contains("timestamp") && e["timestamp"].is_number() ? e["timestamp"].get<double>() : 0.0;
        const nlohmann::json values = e.contains("values") ? e["values"] : nlohmann::json::object();
        report.add(Statistics(id, e["type"].get<std::string>(), ts, values));
    }
    return report;
}

} // namespace rtc
