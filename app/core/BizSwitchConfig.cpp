#include "core/BizSwitchConfig.h"

#include "core/JsonReader.h"

#include <nlohmann/json.hpp>

std::optional<BizSwitchConfig> BizSwitchConfig::decode(const nlohmann::json& value, QString* error, const QString& path)
{
    JsonReader reader(value, path);
    BizSwitchConfig config;
    reader.optional("memberInfo", config.memberInfo);
    reader.optional("callQuality", config.callQuality);
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return config;
}

nlohmann::json BizSwitchConfig::encode() const
{
    auto j = nlohmann::json::object();
    if (memberInfo)
        j["memberInfo"] = *memberInfo;
    if (callQuality)
        j["callQuality"] = *callQuality;
    return j;
}
