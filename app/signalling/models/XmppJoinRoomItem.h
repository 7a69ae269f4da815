#pragma once

#include "signalling/models/SignalModel.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class Participants;
class Resolution;
class RoomInfo;

// The reply to joining or rejoining a meeting: the joining member's own record
// and the room. The meeting layer keeps it as the meeting's roster.
class XmppJoinRoomItem {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<XmppJoinRoomItem> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppJoinRoomItem() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit XmppJoinRoomItem(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> idType;
    std::int64_t level = 0;
    std::int64_t joinIdx = 0;
    bool isCloseMic = false;
    // relay servers of the meeting, kept as received
    RawJson coturn;
    std::optional<QString> rCreateTime;
    // present after reading any object
    std::shared_ptr<Participants> myself_info;
    // present after reading any object
    std::shared_ptr<Resolution> resolution;
    // present after reading any object
    std::shared_ptr<RoomInfo> roomInfo;
};
