#pragma once

// One bookable room device and the intervals in which it is booked.

#include "data/TimeZoneSchedule.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <memory>
#include <vector>

class DeviceSchedule {
public:
    QString deviceId;
    QString deviceName;
    QString joinPsw;
    std::vector<std::shared_ptr<TimeZoneSchedule>> timeZones;
    // Group label shown beside the device; never read from or written to JSON.
    QString groupName;

    // Nothing (and `error` set) when a required key is missing or a member has the wrong JSON type.
    static std::shared_ptr<DeviceSchedule> decode(const nlohmann::json& value, QString* error = nullptr,
                                                  const QString& path = QStringLiteral("DeviceSchedule"));
    nlohmann::json encode() const;
};
