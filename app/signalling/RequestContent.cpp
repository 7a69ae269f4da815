#include "signalling/RequestContent.h"

#include "signalling/SignalTools.h"

#include <nlohmann/json.hpp>

void RequestContent::put(nlohmann::json& map, const char* key, const QString& value)
{
    if (!value.isNull())
        map[key] = value.toStdString();
}

const char* RequestContent::flag(bool value) { return value ? "1" : "0"; }

QString RequestContent::text(const nlohmann::json& map) { return SignalTools::dic_JSONString(map).value_or(QString()); }

QString RequestContent::shown(const QString& value) { return value.isNull() ? QStringLiteral("(null)") : value; }

QString RequestContent::action(std::uint64_t serverType, const char* plain, const char* srs)
{
    return QString::fromLatin1(serverType == 0 ? plain : srs);
}
