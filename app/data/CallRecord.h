#pragma once

// A recently joined meeting number (room record) or screen-share target
// (share record) of the signed-in user on one server.

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QString>

#include <optional>

struct CallRecord {
    QString name;
    QString number;
    QDateTime date;
    // Own number of the user who made the entry.
    QString qpnum;
    QString service;
    QString ip;
    QString port;
    // False: a joined meeting; true: a screen share.
    bool isShare = false;
    // 1 for room records; the kind of share for share records.
    qint32 shareType = 0;

    // All nine keys are required with their exact types; `date` is a number
    // of seconds since 2001-01-01 00:00:00 UTC. Fails (nothing, with `error`
    // set) otherwise.
    static std::optional<CallRecord> fromJson(const nlohmann::json& value, QString* error = nullptr);
    nlohmann::json toJson() const;

    bool operator==(const CallRecord&) const = default;
};
