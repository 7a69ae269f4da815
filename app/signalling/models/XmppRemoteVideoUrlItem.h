#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One member's video pull address in a video-address reply.
class XmppRemoteVideoUrlItem {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<XmppRemoteVideoUrlItem> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppRemoteVideoUrlItem() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit XmppRemoteVideoUrlItem(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> number;
    std::optional<QString> pullStreamPort;
    std::optional<QString> pullStreamIp;
    bool return_code = false;
};
