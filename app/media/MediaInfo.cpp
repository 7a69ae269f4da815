#include "media/MediaInfo.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <utility>
#include <variant>

namespace {

using MediaInfoTextField = QString MediaInfo::*;
using MediaInfoIntField = std::int64_t MediaInfo::*;
using MediaInfoFloatField = double MediaInfo::*;

struct MediaInfoField {
    const char* key;
    std::variant<MediaInfoTextField, MediaInfoIntField, MediaInfoFloatField> member;
};

// Field order is also the member order of the JSON form.
const MediaInfoField kMediaInfoFields[] = {
    {"nickName", &MediaInfo::nickName},
    {"localIndex", &MediaInfo::localIndex},
    {"index", &MediaInfo::index},
    {"number", &MediaInfo::number},
    {"type", &MediaInfo::type},
    {"codeName", &MediaInfo::codeName},
    {"resolution", &MediaInfo::resolution},
    {"width", &MediaInfo::width},
    {"height", &MediaInfo::height},
    {"fps", &MediaInfo::fps},
    {"bps", &MediaInfo::bps},
    {"rtt", &MediaInfo::rtt},
    {"packetLossRate", &MediaInfo::packetLossRate},
    {"frameSentCount", &MediaInfo::frameSentCount},
    {"framesEncodedCount", &MediaInfo::framesEncodedCount},
    {"framesRecvCount", &MediaInfo::framesRecvCount},
    {"framesDecodeCount", &MediaInfo::framesDecodeCount},
    {"frameCount", &MediaInfo::frameCount},
    {"framesSent", &MediaInfo::framesSent},
    {"framesEncoded", &MediaInfo::framesEncoded},
    {"framesRecv", &MediaInfo::framesRecv},
    {"framesDecode", &MediaInfo::framesDecode},
    {"bytes", &MediaInfo::bytes},
    {"packets", &MediaInfo::packets},
    {"packetsLost", &MediaInfo::packetsLost},
    {"codecType", &MediaInfo::codecType},
    {"roundTripTime", &MediaInfo::roundTripTime},
    {"jitterBufferDelay", &MediaInfo::jitterBufferDelay},
    {"maxEncodeTimeMs", &MediaInfo::maxEncodeTimeMs},
    {"maxSendDelayMs", &MediaInfo::maxSendDelayMs},
    {"targetMediaBitrateBps", &MediaInfo::targetMediaBitrateBps},
    {"targetTotalBitrateBps", &MediaInfo::targetTotalBitrateBps},
    {"maxDecodeTimeMs", &MediaInfo::maxDecodeTimeMs},
    {"maxRenderTimeMs", &MediaInfo::maxRenderTimeMs},
    {"rrOrXrRoundTripTimeMs", &MediaInfo::rrOrXrRoundTripTimeMs},
    {"linkType", &MediaInfo::linkType},
    {"linkTypeCode", &MediaInfo::linkTypeCode},
    {"jitterBufferCurrentDelayMs", &MediaInfo::jitterBufferCurrentDelayMs},
};
static_assert(std::size(kMediaInfoFields) == 38);

const char* const kCandidateTypes[] = {"local", "stun", "srflx", "prflx", "relay"};

// Totals come from a peer's report: subtract without signed overflow.
std::int64_t mediaInfoDifference(std::int64_t total, std::int64_t previous)
{
    return std::int64_t(std::uint64_t(total) - std::uint64_t(previous));
}

template <class Json>
std::optional<MediaInfo> decodeMediaInfo(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    MediaInfo info;
    for (const MediaInfoField& field : kMediaInfoFields) {
        const auto it = object.find(field.key);
        if (it == object.end())
            return std::nullopt;
        const Json& value = *it;
        if (const auto* text = std::get_if<MediaInfoTextField>(&field.member)) {
            if (!value.is_string())
                return std::nullopt;
            info.*(*text) = QString::fromStdString(value.template get_ref<const std::string&>());
        } else if (const auto* integer = std::get_if<MediaInfoIntField>(&field.member)) {
            if (value.is_number_unsigned()) {
                const auto v = value.template get<std::uint64_t>();
                if (v > std::uint64_t(INT64_MAX))
                    return std::nullopt;
                info.*(*integer) = std::int64_t(v);
            } else if (value.is_number_integer()) {
                info.*(*integer) = value.template get<std::int64_t>();
            } else {
                return std::nullopt;
            }
        } else {
            if (!value.is_number())
                return std::nullopt;
            info.*std::get<MediaInfoFloatField>(field.member) = value.template get<double>();
        }
    }
    return info;
}

} // namespace

MediaInfo::MediaInfo(QString number) : number(std::move(number)) {}

void MediaInfo::updateFps(std::int64_t frameTotal)
{
    fps = QString::number(mediaInfoDifference(frameTotal, frameCount));
    frameCount = frameTotal;
}

void MediaInfo::updateBps(std::int64_t byteTotal)
{
    // Integer division truncates toward zero: -1023 bytes show as 0.
    bps = QString::number(mediaInfoDifference(byteTotal, bytes) / 1024);
    bytes = byteTotal;
}

void MediaInfo::updatePacketLossRate(std::int64_t packetTotal, std::int64_t lostTotal)
{
    const std::int64_t sent = mediaInfoDifference(packetTotal, packets);
    const std::int64_t lost = mediaInfoDifference(lostTotal, packetsLost);
    const std::int64_t all = std::int64_t(std::uint64_t(sent) + std::uint64_t(lost));
    const double rate = all == 0 ? 0.0 : double(lost) * 100.0 / double(all);
    packetLossRate = QString::asprintf("%.2f%%", rate);
    packetsLost = lostTotal;
    packets = packetTotal;
}

void MediaInfo::updateCodec(const QString& codec)
{
    if (codec.contains(QLatin1String("opus")))
        codecType = 2;
    else if (codec.contains(QLatin1String("H264")))
        codecType = 0;
    else if (codec.contains(QLatin1String("H265")))
        codecType = 1;
    else
        codecType = 3;
    codeName = codec;
}

void MediaInfo::updateLinkType(const QString& candidateTypes)
{
    linkTypeCode = 25;
    for (int local = 0; local < 5; ++local) {
        for (int remote = 0; remote < 5; ++remote) {
            const QString pair = QLatin1String(kCandidateTypes[local]) + QLatin1Char('-')
                + QLatin1String(kCandidateTypes[remote]);
            if (candidateTypes == pair)
                linkTypeCode = 5 * local + remote;
        }
    }
    linkType = candidateTypes;
}

void MediaInfo::updateFramesSent(std::int64_t frameTotal)
{
    framesSent = mediaInfoDifference(frameTotal, frameSentCount);
    frameSentCount = frameTotal;
}

void MediaInfo::updateFramesEncoded(std::int64_t frameTotal)
{
    framesEncoded = mediaInfoDifference(frameTotal, framesEncodedCount);
    framesEncodedCount = frameTotal;
}

void MediaInfo::updateFramesRecv(std::int64_t frameTotal)
{
    framesRecv = mediaInfoDifference(frameTotal, framesRecvCount);
    framesRecvCount = frameTotal;
}

void MediaInfo::updateFramesDecode(std::int64_t frameTotal)
{
    framesDecode = mediaInfoDifference(frameTotal, framesDecodeCount);
    framesDecodeCount = frameTotal;
}

void MediaInfo::updateRoundTripTime(double seconds) { roundTripTime = seconds * 1000.0; }

void MediaInfo::updateMaxSendDelay(double value) { maxSendDelayMs = value * 1000.0; }

void MediaInfo::updateMaxEncodeTime(double value) { maxEncodeTimeMs = value * 1000.0; }

void MediaInfo::updateTargetMediaBitrate(std::int64_t bitsPerSecond)
{
    targetMediaBitrateBps = bitsPerSecond / 8192;
}

void MediaInfo::updateTargetTotalBitrate(std::int64_t bitsPerSecond)
{
    targetTotalBitrateBps = bitsPerSecond / 8192;
}

nlohmann::ordered_json MediaInfo::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const MediaInfoField& field : kMediaInfoFields) {
        if (const auto* text = std::get_if<MediaInfoTextField>(&field.member))
            object[field.key] = (this->*(*text)).toStdString();
        else if (const auto* integer = std::get_if<MediaInfoIntField>(&field.member))
            object[field.key] = this->*(*integer);
        else
            object[field.key] = this->*std::get<MediaInfoFloatField>(field.member);
    }
    return object;
}

std::optional<MediaInfo> MediaInfo::fromJson(const nlohmann::json& object) { return decodeMediaInfo(object); }

std::optional<MediaInfo> MediaInfo::fromJson(const nlohmann::ordered_json& object) { return decodeMediaInfo(object); }

QString MediaInfo::typeLabelKey(const QString& type)
{
    if (type == QLatin1String("0"))
        return QStringLiteral("audio_send");
    if (type == QLatin1String("1"))
        return QStringLiteral("audio_receive");
    if (type == QLatin1String("2"))
        return QStringLiteral("video_send");
    if (type == QLatin1String("3"))
        return QStringLiteral("video_receive");
    return QString();
}
