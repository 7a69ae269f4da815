#pragma once

// One interval in which a room device is already booked.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <memory>
#include <optional>

class TimeZoneSchedule {
public:
    QString startTime;
    QString endTime;
    QString scheduleNumber;
    QString scheduleName;
    QString timeZone;
    // Present and empty on a record made without decoding.
    std::optional<QString> timeZoneId = QString();

    // Nothing (and `error` set) when a required key is missing or a member has the wrong JSON type.
    static std::shared_ptr<TimeZoneSchedule> decode(const nlohmann::json& value, QString* error = nullptr,
                                                    const QString& path = QStringLiteral("TimeZoneSchedule"));
    nlohmann::json encode() const;
};
