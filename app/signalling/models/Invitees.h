#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// A member invited to a room, as the room information lists them.
class Invitees {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<Invitees> modelObjectWithDictionary(const nlohmann::json& dictionary);

    Invitees() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit Invitees(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> number;
    std::optional<QString> nickName;
    std::optional<QString> idType;
    bool isCloseVideo = false;
    bool isCloseMic = false;
    bool isCloseSpeaker = false;
    bool isHideWin = false;
};
