/*
 * Turns publish and play records into requests for the media server, and its replies into an
 * answer SDP. Host and port are checked before a URL is built, the bodies are assembled as JSON
 * and written out by bodyText(), and answerSdp() reads what came back. Nothing is kept between
 * calls, and bad input ends in an empty optional or an empty byte array, not in an exception for
 * the JSON writer's errors.
 */
#include "meeting/SrsWire.h"

#include "core/Log.h"

#include "core/Tools.h"

#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

using nlohmann::json;

const QString SrsWire::publishPath = QStringLiteral("/rtc/v1/publish/");
const QString SrsWire::playPath = QStringLiteral("/rtc/v1/play/");

bool SrsWire::isValidHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    QString literal = host;
    if (literal.startsWith('[') && literal.endsWith(']'))
        literal = literal.mid(1, literal.size() - 2);
    QHostAddress address;
    if (address.setAddress(literal))
        return literal == host || address.protocol() == QAbstractSocket::IPv6Protocol;
    // Dot-separated labels of 1 to 63 letters, digits or hyphens, with no hyphen at either end of
    // a label.
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return name.match(host).hasMatch();
}

bool SrsWire::isValidPort(const QString& port)
{
    // Five digits at most keep toInt() within range; "99999" and "0" match here and fail the range
    // test below.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch())
        return false;
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

std::optional<QUrl> SrsWire::requestUrl(const QString& host, const QString& port, const QString& path)
{
    if (!isValidHost(host) || !isValidPort(port))
        return std::nullopt;
    // QUrl adds the brackets of an IPv6 host itself, so the bare address goes in.
    QString bare = host;
    if (bare.startsWith('['))
        bare = bare.mid(1, bare.size() - 2);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(bare);
    url.setPort(port.toInt());
    url.setPath(path);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString SrsWire::streamUrl(const QString& host, const QString& roomId, const QString& number)
{
    return QStringLiteral("webrtc://%1/%2").arg(host, streamName(roomId, number));
}

QString SrsWire::streamName(const QString& roomId, const QString& number)
{
    return QStringLiteral("%1/%2").arg(roomId, number);
}

json SrsWire::publishBody(const SendSrsPublishParam& r)
{
    return json{{"tid", "Publish1"},
                {"zuvanor_number", r.number.toStdString()},
                {"AudioCount", r.audioCount},
                {"VideoCount", r.videoCount},
                {"VideoInfo", r.videoInfo.is_array() ? r.videoInfo : json::array()},
                {"streamurl", streamUrl(r.srsUrl, r.roomId, r.number).toStdString()},
                {"sdp", r.sdp.toStdString()},
                {"clientip", ""}};
}

json SrsWire::playBody(const SendSrsPlayParam& r)
{
    // Two members are named here: `selfNumber` is the one asking, while `number` goes into the
    // stream address and is the one being played.
    json body{{"tid", "Play"},
              {"zuvanor_number", r.selfNumber.toStdString()},
              {"play_type", r.playType.toStdString()},
              {"streamurl", streamUrl(r.srsUrl, r.roomId, r.number).toStdString()},
              {"sdp", r.sdp.toStdString()},
              {"clientip", ""}};
    if (r.playType == QLatin1String("Video")) {
        body["video_width"] = r.width;
        body["video_height"] = r.height;
        body["type"] = r.type.toStdString();
    }
    return body;
}

QByteArray SrsWire::bodyText(const json& body)
{
    // dump() throws on a string that is not valid UTF-8; the caller then gets an empty array.
    try {
        // The writer leaves "/" unescaped.
        return QByteArray::fromStdString(body.dump());
    } catch (const json::exception& e) {
        Log::console(QString::fromUtf8(e.what()));
        return QByteArray();
    }
}

std::optional<QString> SrsWire::answerSdp(const SrsHttpSender::Reply& reply)
{
    if (!reply.body || !reply.hasResponse || reply.error)
        return std::nullopt;
    const QString text = QString::fromUtf8(*reply.body);
    // fromUtf8() puts a replacement character in place of invalid bytes, so a damaged body no
    // longer converts back to itself and is refused: a lone FF would come back as three bytes.
    if (text.toUtf8() != *reply.body)
        return std::nullopt;
    const auto object = Tools::dictionary(text);
    if (!object)
        return std::nullopt;
    const json& parsed = *object;
    const auto code = parsed.find("code");
    // The type counts as well as the value: "0" as a string or 0.0 is not taken for success.
    if (code == parsed.end() || !code->is_number_integer())
        return std::nullopt;
    const auto sdp = parsed.find("sdp");
    if (sdp == parsed.end() || !sdp->is_string())
        return std::nullopt;
    if (code->get<std::int64_t>() != 0)
        return std::nullopt;
    return QString::fromStdString(sdp->get<std::string>());
}
