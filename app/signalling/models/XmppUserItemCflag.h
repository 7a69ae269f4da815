#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Client flags of a user record.
class XmppUserItemCflag {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<XmppUserItemCflag> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppUserItemCflag() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit XmppUserItemCflag(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> apName;
    std::optional<QString> apPwd;
    // "second" marks a secondary screen
    std::optional<QString> screenModel;
};
