#pragma once

// JSON conversion of Qt texts: a QString is a JSON string, nothing else.

#include <nlohmann/json.hpp>

#include <QString>

namespace nlohmann {

template <>
struct adl_serializer<QString> {
    static void to_json(json& j, const QString& s) { j = s.toStdString(); }
    static void from_json(const json& j, QString& s)
    {
        s = QString::fromStdString(j.get_ref<const std::string&>());
    }
};

} // namespace nlohmann
