#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Feature switches of the signalling configuration reply.
class BizSwitchCfg {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<BizSwitchCfg> modelObjectWithDictionary(const nlohmann::json& dictionary);

    BizSwitchCfg() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit BizSwitchCfg(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    bool memberInfo = false;
    bool callQuality = false;
};
