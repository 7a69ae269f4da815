#pragma once

#include "data/NetworkRequest.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A reply of the server, whatever its status.
struct NetworkResponse {
    NetworkRequest request;
    int statusCode = 0;
    QList<QPair<QString, QString>> headers;
    QByteArray data;
    // Where a download was saved; empty otherwise.
    QString filePath;
};
