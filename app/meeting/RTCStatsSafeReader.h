#pragma once

#include "webrtc/Statistics.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct MediaInfo;

// Tolerant reads of a statistics report: a missing map is empty, a missing
// key or a value of another kind is absent (never 0 or an empty text).
// Stateless; callable from any thread.
struct RTCStatsSafeReader {
    static const std::map<std::string, rtc::Statistics>& statisticsDictionary(const rtc::StatisticsReport& report);
    static std::vector<const rtc::Statistics*> statistics(const rtc::StatisticsReport& report);
    // The entry under `id`; null when there is none.
    static const rtc::Statistics* value(const rtc::StatisticsReport& report, const std::string& id);
    // The entry's values; an empty object when they are not an object.
    static const nlohmann::json& valuesDictionary(const rtc::Statistics& entry);
    static std::optional<std::string> string(const rtc::Statistics& entry, const std::string& key);
    // `int`: integers as they are, Booleans 1/0, reals truncated toward zero,
    // texts only as strict base-10 integers.
    static std::optional<std::int64_t> integer(const rtc::Statistics& entry, const std::string& key);
    // `double`: numbers, or a text that is wholly a decimal number.
    static std::optional<double> real(const rtc::Statistics& entry, const std::string& key);
};

// The groups of counters that both media managers copy from one RTP stream
// entry into its statistics row. An absent value skips only its own group.
namespace MediaStatsGroups {
void codec(const rtc::StatisticsReport& report, const rtc::Statistics& entry, MediaInfo& row);
// True when both sizes were present.
bool frameSize(const rtc::Statistics& entry, MediaInfo& row);
void bytes(const rtc::Statistics& entry, const char* key, MediaInfo& row);
// `lostDefaultsToZero`: a missing "packetsLost" counts as 0 instead of
// skipping the group.
void packets(const rtc::Statistics& entry, const char* countKey, bool lostDefaultsToZero, MediaInfo& row);
void framesOut(const rtc::Statistics& entry, MediaInfo& row);
void framesIn(const rtc::Statistics& entry, MediaInfo& row);
void encoder(const rtc::Statistics& entry, MediaInfo& row);
// Round trip, and with `withLink` the candidate types of the same pair.
void roundTrip(const rtc::StatisticsReport& report, const rtc::Statistics& entry, bool withLink, MediaInfo& row);
void decoder(const rtc::Statistics& entry, MediaInfo& row);
void audioDelay(const rtc::Statistics& entry, MediaInfo& row);
} // namespace MediaStatsGroups
