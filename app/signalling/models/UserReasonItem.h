#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Participants;
class Room_status;

// A room change caused by a member's own action.
class UserReasonItem {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<UserReasonItem> modelObjectWithDictionary(const nlohmann::json& dictionary);

    UserReasonItem() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit UserReasonItem(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    // the room's state after the change; present after reading any object
    std::shared_ptr<Room_status> room_status;
    // the members whose state the action changed; present only when the table held an array
    std::optional<std::vector<std::shared_ptr<Participants>>> participants_chg;
};
