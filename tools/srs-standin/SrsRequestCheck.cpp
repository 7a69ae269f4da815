/*
 * Checks publish, play and leave requests against an exact shape and answers with a text naming
 * the first mismatch, or an empty one. Each check goes from headers to JSON parsing to the key
 * set, then to types and values; the order matters, because the later steps read keys with `at`
 * and `get`, which throw on a missing key or a wrong type. Publish and play share the header,
 * stream URL, "clientip" and SDP checks and differ in their body rules, while leave has a small
 * body of its own. Results go to the caller's output arguments, and nothing is kept between calls.
 */
#include "srs-standin/SrsRequestCheck.h"

#include "json/BoundedJson.h"

#include <set>

namespace srs {

namespace {

using json = nlohmann::json;

// Goes by how the number was written: 640 passes, while 640.0 is parsed as a float and fails.
bool isJsonInteger(const json& v)
{
    return v.is_number_integer();
}

// The keys must match `wanted` exactly. Extra keys are looked for first, so a misspelt key is
// reported as unexpected rather than as missing. Once this returns empty, `at` on any wanted key
// cannot throw.
QString keySetProblem(const json& body, const std::set<std::string>& wanted)
{
    for (const auto& [key, value] : body.items()) {
        if (!wanted.count(key))
            return QStringLiteral("unexpected key \"%1\"").arg(QString::fromStdString(key));
    }
    for (const auto& key : wanted) {
        if (!body.contains(key))
            return QStringLiteral("missing key \"%1\"").arg(QString::fromStdString(key));
    }
    return {};
}

// Needs `key` to be present, so keySetProblem runs before it. An empty string passes; callers that
// need text test for that themselves.
QString stringProblem(const json& body, const char* key)
{
    if (!body.at(key).is_string())
        return QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key));
    return {};
}

// Like stringProblem, needs `key` to be present. With `positive` false, zero and negative numbers
// pass too.
QString integerProblem(const json& body, const char* key, bool positive)
{
    const json& v = body.at(key);
    if (!isJsonInteger(v))
        return QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key));
    if (positive && v.get<long long>() <= 0)
        return QStringLiteral("\"%1\" is not positive").arg(QLatin1String(key));
    return {};
}

// Looks names up in lower case, as SrsHttpRequest stores them, and ignores blanks around the
// values.
QString headerProblem(const SrsHttpRequest& r, const QString& jid, const QString& vwt)
{
    const QByteArray length = r.headers.value("content-length");
    if (length.isEmpty())
        return QStringLiteral("no Content-Length");
    // A failed conversion yields 0, so without `ok` a length of "abc" would match an empty body.
    // The count is in bytes: a body of 12 bytes needs exactly 12.
    bool ok = false;
    const qlonglong n = length.trimmed().toLongLong(&ok);
    if (!ok || n != r.body.size())
        return QStringLiteral("Content-Length %1 is not the body's length %2")
            .arg(QString::fromLatin1(length))
            .arg(r.body.size());
    if (!r.headers.contains("content-type"))
        return QStringLiteral("no Content-Type");
    // The whole value is compared, case included, so "application/json; charset=utf-8" is refused.
    if (r.headers.value("content-type").trimmed() != "application/json")
        return QStringLiteral("Content-Type is \"%1\", not application/json")
            .arg(QString::fromLatin1(r.headers.value("content-type")));
    const std::pair<const char*, const QString*> identity[] = {{"jid", &jid}, {"vwt", &vwt}};
    for (const auto& [name, expected] : identity) {
        if (!r.headers.contains(name) || r.headers.value(name).trimmed().isEmpty())
            return QStringLiteral("no \"%1\" header").arg(QLatin1String(name));
        if (!expected->isEmpty() && QString::fromUtf8(r.headers.value(name).trimmed()) != *expected)
            return QStringLiteral("\"%1\" header is not the signed-in account's").arg(QLatin1String(name));
    }
    return {};
}

// Needs "streamurl" to be known as a string. The URL is kept in `info` even when it is refused;
// the host only has to have the right form and is then dropped.
QString streamUrlProblem(const json& body, SrsRequestInfo& info)
{
    info.streamUrl = QString::fromStdString(body.at("streamurl").get<std::string>());
    QString host;
    if (!parseSrsStreamUrl(info.streamUrl, host, info.roomId, info.number))
        return QStringLiteral("\"streamurl\" is not webrtc://<host>/<roomId>/<number> without port");
    return {};
}

QString publishProblem(const json& body, SrsRequestInfo& info)
{
    // Comes first because every `at` below relies on these keys being there.
    if (QString p = keySetProblem(body, {"tid", "zuvanor_number", "AudioCount", "VideoCount", "VideoInfo", "streamurl",
                                         "sdp", "clientip"});
        !p.isEmpty())
        return p;
    for (const char* key : {"tid", "zuvanor_number", "streamurl", "sdp", "clientip"}) {
        if (QString p = stringProblem(body, key); !p.isEmpty())
            return p;
    }
    for (const char* key : {"AudioCount", "VideoCount"}) {
        if (QString p = integerProblem(body, key, false); !p.isEmpty())
            return p;
    }
    if (body.at("tid") != "Publish1")
        return QStringLiteral("\"tid\" is not \"Publish1\"");
    const json& layers = body.at("VideoInfo");
    if (!layers.is_array())
        return QStringLiteral("\"VideoInfo\" is not an array");
    // The count must agree with the list: 2 with one entry is refused, 0 with an empty list
    // passes. "AudioCount" has no such counterpart and only needs to be an integer.
    if (body.at("VideoCount").get<long long>() != static_cast<long long>(layers.size()))
        return QStringLiteral("\"VideoCount\" %1 is not the number of \"VideoInfo\" entries %2")
            .arg(body.at("VideoCount").get<long long>())
            .arg(layers.size());
    for (const json& layer : layers) {
        if (!layer.is_object())
            return QStringLiteral("a \"VideoInfo\" entry is not an object");
        if (QString p = keySetProblem(layer, {"Width", "Height", "type"}); !p.isEmpty())
            return QStringLiteral("\"VideoInfo\": ") + p;
        if (QString p = integerProblem(layer, "Width", true); !p.isEmpty())
            return QStringLiteral("\"VideoInfo\": ") + p;
        if (QString p = integerProblem(layer, "Height", true); !p.isEmpty())
            return QStringLiteral("\"VideoInfo\": ") + p;
        if (layer.at("type") != "Camera")
            return QStringLiteral("\"VideoInfo\": \"type\" is not \"Camera\"");
    }
    info.requester = QString::fromStdString(body.at("zuvanor_number").get<std::string>());
    if (info.requester.isEmpty())
        return QStringLiteral("\"zuvanor_number\" is empty");
    if (QString p = streamUrlProblem(body, info); !p.isEmpty())
        return p;
    // A member publishes only under its own number: with "zuvanor_number" 7, the URL has to end in
    // "/7".
    if (info.number != info.requester)
        return QStringLiteral("\"streamurl\" does not end in \"zuvanor_number\"");
    return {};
}

// Unlike publish, the stream's number may differ from the requester's, since a member plays the
// streams of others.
QString playProblem(const json& body, SrsRequestInfo& info)
{
    // Read ahead of the key set check, because the play type decides which keys are wanted, so its
    // presence and type are tested here by hand.
    if (!body.contains("play_type") || !body.at("play_type").is_string())
        return QStringLiteral("\"play_type\" is missing or not a string");
    info.playType = QString::fromStdString(body.at("play_type").get<std::string>());
    const bool video = info.playType == QLatin1String("Video");
    if (!video && info.playType != QLatin1String("Audio"))
        return QStringLiteral("\"play_type\" is neither \"Audio\" nor \"Video\"");
    std::set<std::string> keys{"tid", "zuvanor_number", "play_type", "streamurl", "sdp", "clientip"};
    // Only video carries a size and a layer type; in an audio request these three keys count as
    // unexpected.
    if (video)
        keys.insert({"video_width", "video_height", "type"});
    if (QString p = keySetProblem(body, keys); !p.isEmpty())
        return p;
    for (const char* key : {"tid", "zuvanor_number", "streamurl", "sdp", "clientip"}) {
        if (QString p = stringProblem(body, key); !p.isEmpty())
            return p;
    }
    if (body.at("tid") != "Play")
        return QStringLiteral("\"tid\" is not \"Play\"");
    if (video) {
        for (const char* key : {"video_width", "video_height"}) {
            if (QString p = integerProblem(body, key, true); !p.isEmpty())
                return p;
        }
        if (QString p = stringProblem(body, "type"); !p.isEmpty())
            return p;
        info.width = int(body.at("video_width").get<long long>());
        info.height = int(body.at("video_height").get<long long>());
        info.layerType = QString::fromStdString(body.at("type").get<std::string>());
        if (info.width > 4096 || info.height > 4096)
            return QStringLiteral("video size out of range");
    }
    info.requester = QString::fromStdString(body.at("zuvanor_number").get<std::string>());
    if (info.requester.isEmpty())
        return QStringLiteral("\"zuvanor_number\" is empty");
    return streamUrlProblem(body, info);
}

} // namespace

bool parseSrsStreamUrl(const QString& url, QString& host, QString& roomId, QString& number)
{
    static const QString scheme = QStringLiteral("webrtc://");
    if (!url.startsWith(scheme))
        return false;
    const QStringList parts = url.mid(scheme.size()).split(QLatin1Char('/'));
    if (parts.size() != 3)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty())
            return false;
    }
    host = parts[0];
    // An IPv6 literal holds colons of its own, so the port test differs: "[::1]" passes and
    // "[::1]:80" fails for not ending in the bracket. In other hosts any colon means a port.
    if (host.startsWith(QLatin1Char('['))) {
        if (!host.endsWith(QLatin1Char(']')))
            return false; // a port after an IPv6 literal
    } else if (host.contains(QLatin1Char(':'))) {
        return false;
    }
    roomId = parts[1];
    number = parts[2];
    return true;
}

QString checkSrsRequest(const SrsHttpRequest& request, bool publish, const QString& jid, const QString& vwt,
                        SrsRequestInfo& info)
{
    // Clears what an earlier request left in a reused `info`; after a header problem only
    // `publish` is set.
    info = {};
    info.publish = publish;
    if (QString p = headerProblem(request, jid, vwt); !p.isEmpty())
        return p;
    std::optional<json> parsed =
        BoundedJson::parse(std::string_view(request.body.constData(), std::size_t(request.body.size())));
    if (!parsed)
        return QStringLiteral("the body is not JSON or nests deeper than %1 levels").arg(BoundedJson::maxNestingDepth);
    json body = std::move(*parsed);
    if (!body.is_object())
        return QStringLiteral("the body is not a JSON object");
    // Stored before the body rules run, so the caller has the parsed object even when one of them
    // refuses the request.
    info.json = body;
    QString problem = publish ? publishProblem(body, info) : playProblem(body, info);
    if (!problem.isEmpty())
        return problem;
    // Both body checks have already made sure that "clientip" and "sdp" are present and are
    // strings.
    if (body.at("clientip") != "")
        return QStringLiteral("\"clientip\" is not empty");
    info.sdp = body.at("sdp").get<std::string>();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. The rest of the SDP is not looked at.
    if (info.sdp.rfind("v=0", 0) != 0)
        return QStringLiteral("\"sdp\" is not an SDP offer");
    return {};
}

// Sets `roomId` and `number` only once every check has passed, so on a problem they keep the
// caller's values.
QString checkSrsLeave(const SrsHttpRequest& request, const QString& jid, const QString& vwt, QString& roomId,
                      QString& number)
{
    if (QString p = headerProblem(request, jid, vwt); !p.isEmpty())
        return p;
    const std::optional<json> body =
        BoundedJson::parse(std::string_view(request.body.constData(), std::size_t(request.body.size())));
    if (!body || !body->is_object())
        return QStringLiteral("the body is not a JSON object");
    if (QString p = keySetProblem(*body, {"roomId", "zuvanor_number"}); !p.isEmpty())
        return p;
    for (const char* key : {"roomId", "zuvanor_number"}) {
        if (QString p = stringProblem(*body, key); !p.isEmpty())
            return p;
        if (body->at(key).get<std::string>().empty())
            return QStringLiteral("\"%1\" is empty").arg(QLatin1String(key));
    }
    roomId = QString::fromStdString(body->at("roomId").get<std::string>());
    number = QString::fromStdString(body->at("zuvanor_number").get<std::string>());
    return {};
}

} // namespace srs
