#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <string>

namespace rtc {

// One entry of a statistics report: its id, its type ("inbound-rtp",
// "outbound-rtp", "codec", "transport", "candidate-pair", ...) and its values
// under camelCase keys ("bytesSent", "codecId", "mimeType", ...).
class Statistics {
public:
    Statistics();
    Statistics(std::string id, std::string type, double timestampUs, const nlohmann::json& values);

    const std::string& id() const { return id_; }
    const std::string& type() const { return type_; }
    double timestampUs() const { return timestampUs_; }
    const nlohmann::json& values() const;

private:
    std::string id_;
    std::string type_;
    double timestampUs_ = 0;
    std::shared_ptr<const nlohmann::json> values_;
};

class StatisticsReport {
public:
    StatisticsReport() = default;
    explicit StatisticsReport(double timestampUs) : timestampUs_(timestampUs) {}

    double timestampUs() const { return timestampUs_; }
    const std::map<std::string, Statistics>& statistics() const { return statistics_; }
    void add(Statistics entry);

    // The whole report as {id: {"type": ..., "timestamp": ..., "values": {...}}}.
    nlohmann::json toJson() const;
    // Builds a report from toJson()'s form; entries without a type are skipped.
    static StatisticsReport fromJson(const nlohmann::json& json);

private:
    double timestampUs_ = 0;
    std::map<std::string, Statistics> statistics_;
};

} // namespace rtc
