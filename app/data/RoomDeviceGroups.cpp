#include "data/RoomDeviceGroups.h"

#include "core/JsonReader.h"
#include "core/QtJson.h"

std::shared_ptr<RoomDeviceGroups> RoomDeviceGroups::decode(const nlohmann::json& value, QString* error)
{
    return decode(value, error, QStringLiteral("RoomDeviceGroups"), 1);
}

std::shared_ptr<RoomDeviceGroups> RoomDeviceGroups::decode(const nlohmann::json& value, QString* error,
                                                           const QString& path, int depth)
{
    JsonReader reader(value, path);
    if (depth > maxDepth)
        reader.fail(QStringLiteral("%1: groups nested deeper than %2").arg(path).arg(maxDepth));
    auto group = std::make_shared<RoomDeviceGroups>();
    reader.required("groupId", group->groupId);
    reader.required("groupName", group->groupName);
    if (const auto* list = reader.requiredArray("children")) {
        const QString listPath = reader.pathOf("children");
        for (std::size_t i = 0; i < list->size() && reader.ok(); ++i) {
            QString itemError;
            auto child = decode((*list)[i], &itemError, QStringLiteral("%1[%2]").arg(listPath).arg(i), depth + 1);
            if (!child)
                reader.fail(itemError);
            else
                group->children.push_back(std::move(child));
        }
    }
    if (const auto* list = reader.requiredArray("deviceSchedules")) {
        const QString listPath = reader.pathOf("deviceSchedules");
        for (std::size_t i = 0; i < list->size() && reader.ok(); ++i) {
            QString itemError;
            auto device = DeviceSchedule::decode((*list)[i], &itemError, QStringLiteral("%1[%2]").arg(listPath).arg(i));
            if (!device)
                reader.fail(itemError);
            else
                group->deviceSchedules.push_back(std::move(device));
        }
    }
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return nullptr;
    }
    return group;
}

nlohmann::json RoomDeviceGroups::encode() const
{
    auto j = nlohmann::json::object();
    j["groupId"] = groupId;
    j["groupName"] = groupName;
    auto groups = nlohmann::json::array();
    for (const auto& child : children)
        if (child)
            groups.push_back(child->encode());
    j["children"] = std::move(groups);
    auto devices = nlohmann::json::array();
    for (const auto& device : deviceSchedules)
        if (device)
            devices.push_back(device->encode());
    j["deviceSchedules"] = std::move(devices);
    return j;
}
