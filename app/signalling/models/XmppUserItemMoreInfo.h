#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Further information of a user record.
class XmppUserItemMoreInfo {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<XmppUserItemMoreInfo> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppUserItemMoreInfo() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit XmppUserItemMoreInfo(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> shareScreen;
    std::optional<QString> canP2P;
    std::optional<QString> roomID;
};
