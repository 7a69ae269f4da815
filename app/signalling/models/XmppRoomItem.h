#pragma once

#include "signalling/models/SignalModel.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One room of a room-list reply.
class XmppRoomItem {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<XmppRoomItem> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppRoomItem() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit XmppRoomItem(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> sessionId;
    std::optional<QString> roomId;
    std::optional<QString> roomName;
    std::optional<QString> roomMode;
    std::optional<QString> creator;
    std::optional<QString> creatorUsername;
    std::int64_t createWay = 0;
    std::int64_t kmsLevel = 0;
    std::optional<QString> kms_url;
    std::int64_t personNumMax = 0;
    std::int64_t publisherNumMax = 0;
    std::int64_t winMode = 0;
    std::optional<QString> host;
    std::optional<QString> maxWin;
    bool isHideWin = false;
    bool isCloseMic = false;
    bool isCloseInOutSound = false;
    bool hostAccessLock = false;
    bool joinLock = false;
    std::optional<QString> password;
    std::optional<QString> joinTime;
    // member list, kept as received
    RawJson participants;
};
