#pragma once

#include "data/NetworkRequest.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

// A reply of the server, whatever its status.
struct NetworkResponse {
    NetworkRequest request;
    int statusCode = 0;
    QList<QPair<QString, QString>> headers;
    QByteArray data;
    // Where a download was saved; empty otherwise.
    QString filePath;

    // `data` read as reply JSON (ReplyJson::parse), once for this response
    // and its copies: the request log and the caller share one reading. Null
    // when the body is not reply JSON.
    const nlohmann::json* json() const;

private:
    struct Reading;
    static std::shared_ptr<Reading> newReading();
    mutable std::shared_ptr<Reading> reading_ = newReading();
};
