#pragma once

// Feature switches of the server configuration document.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct BizSwitchConfig {
    std::optional<bool> memberInfo;
    std::optional<bool> callQuality;

    // Nothing (and `error` set) when `value` is not an object or a member has the wrong JSON type.
    static std::optional<BizSwitchConfig> decode(const nlohmann::json& value, QString* error = nullptr,
                                                 const QString& path = QStringLiteral("bizSwitchCfg"));
    // Present fields only.
    nlohmann::json encode() const;

    bool operator==(const BizSwitchConfig&) const = default;
};
