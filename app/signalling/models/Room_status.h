#pragma once

#include "signalling/models/SignalModel.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The state of a meeting room. The meeting layer changes it in place as
// room changes arrive.
class Room_status {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<Room_status> modelObjectWithDictionary(const nlohmann::json& dictionary);

    Room_status() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit Room_status(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> sessionId;
    std::optional<QString> roomId;
    std::optional<QString> roomName;
    std::optional<QString> password;
    std::optional<QString> creator;
    std::optional<QString> creatorUsername;
    std::int64_t createWay = 0;
    std::optional<QString> roomMode;
    std::int64_t kmsLevel = 0;
    std::optional<QString> kms_url;
    std::int64_t personNumMax = 0;
    std::int64_t publisherNumMax = 0;
    std::int64_t winMode = 0;
    // number of the host; empty text when the room has none
    std::optional<QString> host;
    std::optional<QString> presenter;
    // array of texts: the co-hosts' numbers
    RawJson cohost;
    std::optional<QString> maxWin;
    bool isHideWin = false;
    // mute-all switch
    bool isCloseMic = false;
    bool isCloseInOutSound = false;
    bool hostAccessLock = false;
    // nobody else may join
    bool joinLock = false;
    // "free", "public_only", "private_host_only" or "no_chatting"
    std::optional<QString> chatPermission;
    bool psLock = false;
    // number of the member whom the last room change concerns
    std::optional<QString> obj;
    // member list as the status carries it, kept as received
    RawJson participants;
    // host of the room's media server, which this client publishes to
    std::optional<QString> srsUrl;  // key "srs_url"
    // port of that server's WebRTC HTTP interface, as text
    std::optional<QString> srsPort;  // key "srs_http_api_port"
};
