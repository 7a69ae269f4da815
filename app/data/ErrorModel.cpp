#include "data/ErrorModel.h"

#include "core/JsonReader.h"

#include <nlohmann/json.hpp>


std::optional<ErrorModel> ErrorModel::decode(const nlohmann::json& value, QString* error, const QString& path)
{
    if (!value.is_object()) {
        if (error)
            *error = path + QStringLiteral(": expected an object");
        return std::nullopt;
    }
    ErrorModel m;
    JsonReader r(value, path);
    r.optional("code", m.code);
    r.optional("message", m.message);
    r.optional("field", m.field);
    r.optional("resource", m.resource);
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return m;
}

nlohmann::json ErrorModel::encode() const
{
    nlohmann::json out = nlohmann::json::object();
    auto put = [&](const char* key, const std::optional<QString>& v) {
        if (v)
            out[key] = v->toStdString();
    };
    put("code", code);
    put("message", message);
    put("field", field);
    put("resource", resource);
    return out;
}

QString ErrorModel::description() const
{
    return QStringLiteral("ErrorModel(code: %1, message: %2, field: %3, resource: %4)")
        .arg(optionalDescription(code), optionalDescription(message), optionalDescription(field), optionalDescription(resource));
}

QString optionalDescription(const std::optional<QString>& v)
{
    if (!v)
        return QStringLiteral("nil");
    QString escaped = *v;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("Optional(\"%1\")").arg(escaped);
}
