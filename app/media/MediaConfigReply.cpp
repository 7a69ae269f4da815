#include "media/MediaConfigReply.h"

#include "core/QtJson.h"
#include "media/JsonNumber.h"

#include <algorithm>

using nlohmann::json;

namespace {

// Values an entry takes for numbers it lacks.
struct Missing {
    std::int32_t width;
    std::int32_t height;
    std::int32_t bitRate;
    std::int32_t frame;
};

enum class Kind { encode, collect };

// The member as an object, or nothing.
const json* objectMember(const json& parent, const char* key)
{
    if (!parent.is_object())
        return nullptr;
    const auto it = parent.find(key);
    if (it == parent.end() || !it->is_object())
        return nullptr;
    return &*it;
}

std::int32_t numberOr(const json& entry, const char* key, std::int32_t missing)
{
    const auto it = entry.find(key);
    if (it == entry.end())
        return missing;
    return media_detail::int32FromNumber(*it).value_or(missing);
}

// An encode entry needs a codec other than empty or "none" (in any case);
// a collect entry always applies, without a codec.
std::optional<AcvValue> readEntry(const json& entry, Missing missing, Kind kind)
{
    if (!entry.is_object())
        return std::nullopt;
    QString videoType;
    if (kind == Kind::encode) {
        const auto it = entry.find("videoType");
        if (it != entry.end() && it->is_string())
            videoType = it->get<QString>();
        const QString lowered = videoType.toLower();
        if (lowered.isEmpty() || lowered == QLatin1String("none"))
            return std::nullopt;
    }
    return AcvValue(numberOr(entry, "videoSizeWidth", missing.width),
                    numberOr(entry, "videoSizeHeight", missing.height),
                    numberOr(entry, "bitRate", missing.bitRate), numberOr(entry, "frame", missing.frame),
                    videoType);
}

void applyEntry(const json* group, const char* key, Missing missing, Kind kind, AcvValue& field)
{
    if (!group)
        return;
    const auto it = group->find(key);
    if (it == group->end())
        return;
    if (auto value = readEntry(*it, missing, kind))
        field = std::move(*value);
}

void applyRender(const json& conference, AcvRender& render)
{
    const json* entry = objectMember(conference, "render");
    if (!entry)
        return;
    const auto num = entry->find("num");
    const auto n1 = entry->find("n1");
    const auto n2 = entry->find("n2");
    if (num == entry->end() || n1 == entry->end() || n2 == entry->end() || !num->is_string()
        || !n1->is_string() || !n2->is_string())
        return;
    // The tile count pages the video sources and the layouts go up to 9:
    // anything outside 1...9 (or not a number) gives 9.
    std::int64_t tiles = media_detail::int64FromDecimalText(num->get_ref<const std::string&>()).value_or(9);
    if (tiles < 1 || tiles > 9)
        tiles = 9;
    render = AcvRender(tiles, n1->get<QString>(), n2->get<QString>());
}

std::vector<AcvValue> sendList(const json& encode)
{
    std::vector<AcvValue> list;
    for (const auto& [key, entry] : encode.items()) {
        if (!QString::fromStdString(key).toLower().startsWith(QLatin1String("send")))
            continue;
        if (auto value = readEntry(entry, Missing{0, 0, 0, 0}, Kind::encode))
            list.push_back(std::move(*value));
    }
    std::stable_sort(list.begin(), list.end(), [](const AcvValue& a, const AcvValue& b) {
        return a.videoSizeHeight < b.videoSizeHeight;
    });
    return list;
}

void applyP2P(const json& p2pConfig, AcvP2P& p2p)
{
    const json* encode = objectMember(p2pConfig, "encode");
    applyEntry(encode, "desktop", {1920, 1080, 960, 5}, Kind::encode, p2p.encodeDesktop);
    applyEntry(encode, "camera", {1280, 720, 720, 25}, Kind::encode, p2p.encodeCamera);

    const json* collect = objectMember(p2pConfig, "collect");
    applyEntry(collect, "desktop", {1920, 1080, 960, 5}, Kind::collect, p2p.colDesktop);
    applyEntry(collect, "camera", {1280, 720, 720, 25}, Kind::collect, p2p.colCamera);
}

void applyConference(const json& config, AcvConference& conference)
{
    applyRender(config, conference.render);

    if (const json* encode = objectMember(config, "encode")) {
        if (const auto it = encode->find("localEnlarge"); it != encode->end()) {
            if (auto value = readEntry(*it, {1920, 1080, 960, 5}, Kind::encode))
                conference.encodeLocalEnlarge = std::move(*value);
        }
        applyEntry(encode, "screenShareDesktop", {1920, 1080, 960, 5}, Kind::encode,
                   conference.encodeShareDesktop);
        applyEntry(encode, "screenShareDesktop2", {1920, 1080, 960, 5}, Kind::encode,
                   conference.encodeMultiShareDesktop);
        conference.encodeSend = sendList(*encode);
    }

    const json* collect = objectMember(config, "collect");
    applyEntry(collect, "localEnlarge", {1920, 1080, 1600, 25}, Kind::collect, conference.colLocalEnlarge);
    applyEntry(collect, "screenShareCamera", {320, 180, 120, 10}, Kind::collect, conference.colShareCamera);
    applyEntry(collect, "screenShareDesktop", {1920, 1080, 960, 5}, Kind::collect, conference.colShareDesktop);
    applyEntry(collect, "notEnlarge", {1280, 720, 720, 25}, Kind::collect, conference.colNotEnlarge);
}

} // namespace

bool applyMediaConfigReply(const QByteArray& body, AcvP2P& p2p, AcvConference& conference)
{
    if (body.isEmpty())
        return false;
    const json reply = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    return applyMediaConfigReply(reply, p2p, conference);
}

bool applyMediaConfigReply(const json& reply, AcvP2P& p2p, AcvConference& conference)
{
    if (!reply.is_object())
        return false;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array() || data->empty())
        return false;
    const json* content = objectMember(data->front(), "content");
    const json* video = content ? objectMember(*content, "video") : nullptr;
    if (!video)
        return false;

    if (const json* p2pConfig = objectMember(*video, "p2p"))
        applyP2P(*p2pConfig, p2p);
    if (const json* config = objectMember(*video, "conference"))
        applyConference(*config, conference);
    return true;
}
