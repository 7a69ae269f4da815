#pragma once

// One group of meeting rooms: its sub-groups, nested to any depth, and the
// room devices directly in it.

#include "data/DeviceSchedule.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <memory>
#include <vector>

class RoomDeviceGroups {
public:
    // Deeper nesting than this is refused as malformed rather than risking the stack.
    static constexpr int maxDepth = 256;

    qint32 groupId = 0;
    QString groupName;
    std::vector<std::shared_ptr<RoomDeviceGroups>> children;
    std::vector<std::shared_ptr<DeviceSchedule>> deviceSchedules;

    // Nothing (and `error` set) when a required key is missing or a member,
    // at any level, has the wrong JSON type.
    static std::shared_ptr<RoomDeviceGroups> decode(const nlohmann::json& value, QString* error = nullptr);
    nlohmann::json encode() const;

private:
    static std::shared_ptr<RoomDeviceGroups> decode(const nlohmann::json& value, QString* error,
                                                    const QString& path, int depth);
};
