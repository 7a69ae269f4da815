/*
 * Builds the settings text with ordered_json, because the plain json type would sort the keys by
 * name.
 */
#include "whiteboard_tools/ToolSettings.h"

#include <nlohmann/json.hpp>

QString settingsText(std::initializer_list<std::pair<const char*, QString>> values)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : values)
        object[key] = value.toStdString();
    return QString::fromStdString(object.dump());
}
