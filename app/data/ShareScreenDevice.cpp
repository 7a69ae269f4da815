#include "data/ShareScreenDevice.h"

#include "core/JsonReader.h"
#include "core/QtJson.h"

std::optional<ShareScreenDevice> ShareScreenDevice::decode(const nlohmann::json& value, QString* error)
{
    JsonReader reader(value, QStringLiteral("ShareScreenDevice"));
    ShareScreenDevice device;
    reader.required("ip", device.ip);
    reader.required("port", device.port);
    reader.required("num", device.num);
    reader.required("nick", device.nick);
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return device;
}

nlohmann::json ShareScreenDevice::encode() const
{
    return nlohmann::json{{"ip", ip}, {"port", port}, {"num", num}, {"nick", nick}};
}
