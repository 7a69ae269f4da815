#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstdint>

// One HTTP request as it was sent: what the log plugins and the caller's
// failure see of it.
struct NetworkRequest {
    // Unique within the process; matches a request with its outcome.
    std::uint64_t id = 0;
    QUrl url;
    QString method;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
};
