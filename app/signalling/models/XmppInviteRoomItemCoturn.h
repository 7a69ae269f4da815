#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The relay servers of a meeting invitation.
class XmppInviteRoomItemCoturn {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<XmppInviteRoomItemCoturn> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppInviteRoomItemCoturn() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit XmppInviteRoomItemCoturn(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> stun;
    std::optional<QString> turn;
};
