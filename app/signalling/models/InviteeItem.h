#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

// One entry of the invitee list of an outgoing invitation.
class InviteeItem {
public:
    std::optional<QString> number;
    // the role the invitation gives, e.g. "subscriber"
    std::optional<QString> idType;
    bool isP2P = false;
    // the invitee's XMPP address
    std::optional<QString> jid;

    // The entry as it is sent: "number", "idType" and "jid" unless blank, and
    // "isP2P" always.
    nlohmann::json jsonString() const;
};
