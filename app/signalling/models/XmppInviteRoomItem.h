#pragma once

#include "signalling/models/SignalModel.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class XmppInviteRoomItemCoturn;

// An incoming invitation to a meeting.
class XmppInviteRoomItem {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<XmppInviteRoomItem> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppInviteRoomItem() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit XmppInviteRoomItem(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> roomId;
    std::optional<QString> roomName;
    std::optional<QString> roomMode;
    std::int64_t kmsLevel = 0;
    // present after reading any object
    std::shared_ptr<XmppInviteRoomItemCoturn> coturn;
    std::optional<QString> inviter;
    // the invitation turns the running direct call into a meeting
    bool isP2P = false;
    // the invitation turns the running direct call into a meeting in which
    // several members project into one
    bool isMultiCastAllowed = false;
    // kept as received, never turned into member records
    RawJson participants_exist;
    RawJson invitees;
};
