#pragma once

// The detail of one past meeting as the service returns it; only decoded and
// shown, never stored.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct HistoryMeetingDetailItem {
    std::optional<QString> avatar;
    double leaveTime = 0;
    QString duration;
    QString hostNickName;
    double joinTime = 0;
    double bookStartTime = 0;
    std::optional<qint64> participantCount;
    std::optional<qint64> cloudRecordCount;
    QString timeZone;
    QString state;

    // The seven plain fields are required with their exact JSON types; the
    // three optional ones are read when present (null counts as absent). Any
    // failure fails the record: nothing, with `error` set.
    static std::optional<HistoryMeetingDetailItem> fromJson(const nlohmann::json& value, QString* error = nullptr);
    // Required fields always, optional ones when present.
    nlohmann::json toJson() const;

    bool operator==(const HistoryMeetingDetailItem&) const = default;
};
