#pragma once

#include "meeting/SendSrsPlayParam.h"
#include "meeting/SendSrsPublishParam.h"
#include "meeting/SrsHttpSender.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QUrl>

#include <optional>

// The media server's WebRTC HTTP exchange as text: request addresses, bodies
// and the reading of replies.
class SrsWire {
public:
    SrsWire() = delete;

    static const QString publishPath; // "/rtc/v1/publish/"
    static const QString playPath;    // "/rtc/v1/play/"

    // A host name or an IP literal (IPv6 in brackets or bare).
    static bool isValidHost(const QString& host);
    // Decimal 1 to 65535.
    static bool isValidPort(const QString& port);
    // "http://host:port<path>", none when host or port is not acceptable.
    static std::optional<QUrl> requestUrl(const QString& host, const QString& port, const QString& path);
    // "webrtc://host/roomId/number".
    static QString streamUrl(const QString& host, const QString& roomId, const QString& number);
    // What a member's streams are called on every server (the audio and
    // the video server alike).
    static QString streamName(const QString& roomId, const QString& number);

    static nlohmann::json publishBody(const SendSrsPublishParam& record);
    static nlohmann::json playBody(const SendSrsPlayParam& record);
    // Compact JSON with "/" unescaped.
    static QByteArray bodyText(const nlohmann::json& body);

    // The answer SDP of a successful reply: the body alone decides (an
    // object whose "code" is the integer 0 and whose "sdp" is a string).
    static std::optional<QString> answerSdp(const SrsHttpSender::Reply& reply);
};
