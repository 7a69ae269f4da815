#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class BizSwitchCfg;
class Server_url;
class Sys_config;

// The signalling service's configuration reply.
class XmppConfigItem {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<XmppConfigItem> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppConfigItem() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit XmppConfigItem(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    // present after reading any object
    std::shared_ptr<BizSwitchCfg> bizSwitchCfg;
    // present after reading any object
    std::shared_ptr<Sys_config> sys_config;
    // present after reading any object
    std::shared_ptr<Server_url> server_url;
};
