#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Invitees;
class Participants;
class Room_status;

// A meeting room as the join reply delivers it. The meeting layer keeps it for
// the whole meeting and changes it in place.
class RoomInfo {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<RoomInfo> modelObjectWithDictionary(const nlohmann::json& dictionary);

    RoomInfo() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit RoomInfo(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    // present after reading any object
    std::shared_ptr<Room_status> room_status;
    // the members in the room, the joining member included; present only when the table held an array
    std::optional<std::vector<std::shared_ptr<Participants>>> participants_exist;
    // present only when the table held an array
    std::optional<std::vector<std::shared_ptr<Invitees>>> invitees;
};
