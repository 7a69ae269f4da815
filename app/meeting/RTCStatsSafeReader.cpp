#include "meeting/RTCStatsSafeReader.h"

#include "media/MediaInfo.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

const nlohmann::json& statsReaderEmptyObject()
{
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

const nlohmann::json* statsReaderFind(const rtc::Statistics& entry, const std::string& key)
{
    const auto& values = RTCStatsSafeReader::valuesDictionary(entry);
    const auto it = values.find(key);
    return it == values.end() ? nullptr : &*it;
}

std::optional<std::int64_t> statsReaderParseInteger(const std::string& text)
{
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    if (pos == text.size())
        return std::nullopt;
    for (std::size_t i = pos; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    // Parsed with the sign so that the most negative value fits.
    std::string digits = (negative ? "-" : "") + text.substr(pos);
    std::int64_t result = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return result;
}

bool statsReaderIsDecimalText(const std::string& text)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

} // namespace

const std::map<std::string, rtc::Statistics>&
RTCStatsSafeReader::statisticsDictionary(const rtc::StatisticsReport& report)
{
    return report.statistics();
}

std::vector<const rtc::Statistics*> RTCStatsSafeReader::statistics(const rtc::StatisticsReport& report)
{
    std::vector<const rtc::Statistics*> entries;
    for (const auto& [id, entry] : statisticsDictionary(report))
        entries.push_back(&entry);
    return entries;
}

const rtc::Statistics* RTCStatsSafeReader::value(const rtc::StatisticsReport& report, const std::string& id)
{
    const auto& map = statisticsDictionary(report);
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

const nlohmann::json& RTCStatsSafeReader::valuesDictionary(const rtc::Statistics& entry)
{
    const auto& values = entry.values();
    return values.is_object() ? values : statsReaderEmptyObject();
}

std::optional<std::string> RTCStatsSafeReader::string(const rtc::Statistics& entry, const std::string& key)
{
    const auto* v = statsReaderFind(entry, key);
    if (!v)
        return std::nullopt;
    if (v->is_string())
        return v->get<std::string>();
    if (v->is_boolean())
        return std::string(v->get<bool>() ? "1" : "0");
    if (v->is_number_integer())
        return std::to_string(v->get<std::int64_t>());
    if (v->is_number_unsigned())
        return std::to_string(v->get<std::uint64_t>());
    if (v->is_number_float())
        return v->dump();
    return std::nullopt;
}

std::optional<std::int64_t> RTCStatsSafeReader::integer(const rtc::Statistics& entry, const std::string& key)
{
    const auto* v = statsReaderFind(entry, key);
    if (!v)
        return std::nullopt;
    if (v->is_boolean())
        return v->get<bool>() ? 1 : 0;
    if (v->is_number_integer() && !v->is_number_unsigned())
        return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_float()) {
        const double d = std::trunc(v->get<double>());
        // Not finite or outside the range: absent.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v->is_string())
        return statsReaderParseInteger(v->get<std::string>());
    return std::nullopt;
}

std::optional<double> RTCStatsSafeReader::real(const rtc::Statistics& entry, const std::string& key)
{
    const auto* v = statsReaderFind(entry, key);
    if (!v)
        return std::nullopt;
    if (v->is_boolean())
        return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_number())
        return v->get<double>();
    if (v->is_string()) {
        const auto text = v->get<std::string>();
        if (!statsReaderIsDecimalText(text))
            return std::nullopt;
        double result = 0;
        const auto [end, ec] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), text.data() + text.size(),
                                               result);
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return result;
    }
    return std::nullopt;
}

namespace MediaStatsGroups {

using R = RTCStatsSafeReader;

void codec(const rtc::StatisticsReport& report, const rtc::Statistics& entry, MediaInfo& row)
{
    const auto id = R::string(entry, "codecId");
    if (!id)
        return;
    const auto* codecEntry = R::value(report, *id);
    if (!codecEntry)
        return;
    if (const auto mime = R::string(*codecEntry, "mimeType"))
        row.updateCodec(QString::fromStdString(*mime));
}

bool frameSize(const rtc::Statistics& entry, MediaInfo& row)
{
    const auto width = R::integer(entry, "frameWidth");
    const auto height = R::integer(entry, "frameHeight");
    if (!width || !height)
        return false;
    row.width = QString::number(*width);
    row.height = QString::number(*height);
    row.resolution = row.width + QLatin1Char('*') + row.height;
    return true;
}

void bytes(const rtc::Statistics& entry, const char* key, MediaInfo& row)
{
    if (const auto n = R::integer(entry, key))
        row.updateBps(*n);
}

void packets(const rtc::Statistics& entry, const char* countKey, bool lostDefaultsToZero, MediaInfo& row)
{
    const auto count = R::integer(entry, countKey);
    if (!count)
        return;
    auto lost = R::integer(entry, "packetsLost");
    if (!lost) {
        if (!lostDefaultsToZero)
            return;
        lost = 0;
    }
    row.updatePacketLossRate(*count, *lost);
}

void framesOut(const rtc::Statistics& entry, MediaInfo& row)
{
    if (const auto encoded = R::integer(entry, "framesEncoded")) {
        row.updateFramesEncoded(*encoded);
        row.updateFps(*encoded);
    }
    if (const auto sent = R::integer(entry, "framesSent"))
        row.updateFramesSent(*sent);
}

void framesIn(const rtc::Statistics& entry, MediaInfo& row)
{
    if (const auto received = R::integer(entry, "framesReceived")) {
        row.updateFramesRecv(*received);
        row.updateFps(*received);
    }
    if (const auto decoded = R::integer(entry, "framesDecoded"))
        row.updateFramesDecode(*decoded);
}

void encoder(const rtc::Statistics& entry, MediaInfo& row)
{
    if (const auto v = R::integer(entry, "targetMediaBitrateBps"))
        row.updateTargetMediaBitrate(*v);
    if (const auto v = R::integer(entry, "targetTotalBitrateBps"))
        row.updateTargetTotalBitrate(*v);
    if (const auto v = R::real(entry, "maxEncodeTimeMs"))
        row.updateMaxEncodeTime(*v);
    if (const auto v = R::real(entry, "maxSendDelayMs"))
        row.updateMaxSendDelay(*v);
}

void roundTrip(const rtc::StatisticsReport& report, const rtc::Statistics& entry, bool withLink, MediaInfo& row)
{
    const auto transportId = R::string(entry, "transportId");
    const auto* transport = transportId ? R::value(report, *transportId) : nullptr;
    const auto pairId = transport ? R::string(*transport, "selectedCandidatePairId") : std::nullopt;
    const auto* pair = pairId ? R::value(report, *pairId) : nullptr;
    const auto seconds = pair ? R::real(*pair, "currentRoundTripTime") : std::nullopt;
    if (!seconds)
        return;
    row.updateRoundTripTime(*seconds);
    if (!withLink)
        return;
    const auto localId = R::string(*pair, "localCandidateId");
    const auto remoteId = R::string(*pair, "remoteCandidateId");
    if (!localId || !remoteId || localId->empty() || remoteId->empty())
        return;
    const auto* local = R::value(report, *localId);
    const auto* remote = R::value(report, *remoteId);
    const auto localType = local ? R::string(*local, "candidateType") : std::nullopt;
    const auto remoteType = remote ? R::string(*remote, "candidateType") : std::nullopt;
    if (localType && remoteType)
        row.updateLinkType(QString::fromStdString(*localType + "-" + *remoteType));
}

void decoder(const rtc::Statistics& entry, MediaInfo& row)
{
    if (const auto v = R::integer(entry, "maxDecodeTimeMs"))
        row.maxDecodeTimeMs = *v;
    if (const auto v = R::integer(entry, "maxRenderTimeMs"))
        row.maxRenderTimeMs = *v;
    if (const auto v = R::integer(entry, "rrOrXrRoundTripTimeMs"))
        row.rrOrXrRoundTripTimeMs = *v;
    if (const auto v = R::real(entry, "jitter"))
        row.jitterBufferDelay = *v;
}

void audioDelay(const rtc::Statistics& entry, MediaInfo& row)
{
    if (const auto v = R::integer(entry, "jitterBufferCurrentDelayMs"))
        row.jitterBufferCurrentDelayMs = *v;
}

} // namespace MediaStatsGroups
