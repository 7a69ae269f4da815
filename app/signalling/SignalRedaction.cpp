#include "signalling/SignalRedaction.h"

#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

#include <QStringList>

nlohmann::json SignalRedaction::redacted(const nlohmann::json& map)
{
    nlohmann::json out = map;
    if (out.is_object())
        for (const char* key : {"stun", "turn", "stun2", "turn2"}) {
            const auto it = out.find(key);
            if (it != out.end() && it->is_string())
                *it = iceServer(QString::fromStdString(it->get<std::string>())).toStdString();
        }
    return out;
}

QString SignalRedaction::text(const nlohmann::json& map) { return SignalLog::dictionary(redacted(map)); }

QString SignalRedaction::iceServer(const QString& text)
{
    const qsizetype comma = text.indexOf(QChar(','));
    if (comma < 0 || text.indexOf(QChar(','), comma + 1) < 0)
        return text;
    return text.left(comma) + QStringLiteral(",***");
}
