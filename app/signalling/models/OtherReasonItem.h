#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Participants;
class Room_status;

// A room change for any other cause: host, locks, co-hosts, presenter,
// members joining or leaving, chat permission.
class OtherReasonItem {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<OtherReasonItem> modelObjectWithDictionary(const nlohmann::json& dictionary);

    OtherReasonItem() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit OtherReasonItem(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    // the room's state after the change; present after reading any object
    std::shared_ptr<Room_status> room_status;
    // members who joined; present only when the table held an array
    std::optional<std::vector<std::shared_ptr<Participants>>> participants_join;
    // members who left; present only when the table held an array
    std::optional<std::vector<std::shared_ptr<Participants>>> participants_leave;
    // members whose role or state changed; present only when the table held an array
    std::optional<std::vector<std::shared_ptr<Participants>>> participants_chg;
};
