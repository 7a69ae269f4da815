#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHash>
#include <QString>

#include <string>

namespace srs {

// What a checked publish or play request asks for.
struct SrsRequestInfo {
    bool publish = true;
    QString streamUrl;
    QString roomId;
    QString number;    // the stream's member (last segment of the stream URL)
    QString requester; // "zuvanor_number"
    QString playType;
    QString layerType;
    int width = 0;
    int height = 0;
    std::string sdp;
    nlohmann::json json;
};

struct SrsHttpRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Checks headers and body of a request to "/rtc/v1/publish/" (publish) or
// "/rtc/v1/play/"; empty when it is well-formed, else what is wrong. `jid`
// and `vwt` empty: any non-empty header value passes. Fills `info` as far as
// the body could be read.
QString checkSrsRequest(const SrsHttpRequest& request, bool publish, const QString& jid, const QString& vwt,
                        SrsRequestInfo& info);

// Checks a request to "/rtc/v1/leave/", by which the service says that a
// member left a room: headers as for publish and play, a body of the texts
// "roomId" and "zuvanor_number" (the member), both non-empty. Empty when it
// is well-formed, else what is wrong.
QString checkSrsLeave(const SrsHttpRequest& request, const QString& jid, const QString& vwt, QString& roomId,
                      QString& number);

// Splits "webrtc://<host>/<roomId>/<number>" (a host without port); false
// when the text has another shape.
bool parseSrsStreamUrl(const QString& url, QString& host, QString& roomId, QString& number);

} // namespace srs
