#pragma once

// How requests and replies appear in logs and event records: secrets in
// header fields, queries and JSON bodies are replaced by "***", and bodies
// are cut to a bounded length.

#include "data/NetworkResponse.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class RequestLogText {
public:
    static constexpr qsizetype maxBodyLength = 8192;

    // The absolute address without user name and password, with the values of
    // secret query items replaced.
    static QString url(const QUrl& url);
    // The header fields as an object of text values, secret fields replaced.
    static nlohmann::json headers(const QList<QPair<QString, QString>>& headers);
    // The "Content-Type" field, or "".
    static QString contentType(const QList<QPair<QString, QString>>& headers);
    // A JSON body as compact text with its secret members replaced, cut at
    // maxBodyLength; any other body only as "<N bytes, type>"; "" when empty.
    // `isRequest`: a text "code" is a verification code in a request, a status
    // in a reply.
    static QString body(const QByteArray& body, bool isRequest, const QString& contentType = QString());
    // The same for a reply, from the reading the response shares with its
    // caller: the body is not parsed again.
    static QString body(const NetworkResponse& response);
};
