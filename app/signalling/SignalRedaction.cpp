#include "signalling/SignalRedaction.h"

#include "core/LogRedaction.h"
#include "signalling/SignalTools.h"

#include <nlohmann/json.hpp>

#include <QStringList>

nlohmann::json SignalRedaction::redacted(const nlohmann::json& map)
{
    nlohmann::json out = map;
    if (out.is_object()) {
        for (auto it = out.begin(); it != out.end(); ++it) {
            const std::string& key = it.key();
            if (it->is_string() && (key == "stun" || key == "turn" || key == "stun2" || key == "turn2"))
                *it = iceServer(QString::fromStdString(it->get<std::string>())).toStdString();
            else if (it->is_string() && QString::fromStdString(key).contains(QLatin1String("sdp"), Qt::CaseInsensitive))
                *it = sdp(QString::fromStdString(it->get<std::string>())).toStdString();
            else if (it->is_structured())
                *it = redacted(*it);
        }
    } else if (out.is_array()) {
        for (auto& item : out)
            item = redacted(item);
    }
    return out;
}

QString SignalRedaction::text(const nlohmann::json& map, bool codeIsSecret)
{
    return QString::fromStdString(LogRedaction::redacted(redacted(map), codeIsSecret)
                                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString SignalRedaction::content(const QString& jsonText, bool codeIsSecret)
{
    const auto parsed = SignalTools::dicWithJsonString(jsonText);
    return parsed ? text(*parsed, codeIsSecret) : jsonText;
}

QString SignalRedaction::iceServer(const QString& text)
{
    const qsizetype comma = text.indexOf(QChar(','));
    if (comma < 0 || text.indexOf(QChar(','), comma + 1) < 0)
        return text;
    return text.left(comma) + QStringLiteral(",***");
}

QString SignalRedaction::sdp(const QString& text)
{
    QStringList kept;
    for (const QString& line : text.split(QChar('\n'))) {
        if (line.startsWith(QLatin1String("a=ice-pwd")))
            continue;
        if (line.startsWith(QLatin1String("a=fingerprint:"))) {
            const bool carriageReturn = line.endsWith(QChar('\r'));
            const QString hashName = line.left(line.size() - (carriageReturn ? 1 : 0)).section(QChar(' '), 0, 0);
            kept << hashName + QStringLiteral(" ***") + (carriageReturn ? QStringLiteral("\r") : QString());
            continue;
        }
        kept << line;
    }
    return kept.join(QChar('\n'));
}
