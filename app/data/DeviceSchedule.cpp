#include "data/DeviceSchedule.h"

#include "core/JsonReader.h"
#include "core/QtJson.h"

std::shared_ptr<DeviceSchedule> DeviceSchedule::decode(const nlohmann::json& value, QString* error,
                                                       const QString& path)
{
    JsonReader reader(value, path);
    auto device = std::make_shared<DeviceSchedule>();
    reader.required("deviceId", device->deviceId);
    reader.required("deviceName", device->deviceName);
    reader.required("joinPsw", device->joinPsw);
    if (const auto* list = reader.requiredArray("timeZones")) {
        const QString listPath = reader.pathOf("timeZones");
        for (std::size_t i = 0; i < list->size() && reader.ok(); ++i) {
            QString itemError;
            auto schedule = TimeZoneSchedule::decode((*list)[i], &itemError, QStringLiteral("%1[%2]").arg(listPath).arg(i));
            if (!schedule)
                reader.fail(itemError);
            else
                device->timeZones.push_back(std::move(schedule));
        }
    }
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return nullptr;
    }
    return device;
}

nlohmann::json DeviceSchedule::encode() const
{
    auto j = nlohmann::json::object();
    j["deviceId"] = deviceId;
    j["deviceName"] = deviceName;
    j["joinPsw"] = joinPsw;
    auto list = nlohmann::json::array();
    for (const auto& schedule : timeZones)
        if (schedule)
            list.push_back(schedule->encode());
    j["timeZones"] = std::move(list);
    return j;
}
