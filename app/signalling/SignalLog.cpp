#include "signalling/SignalLog.h"

#include "core/LogRedaction.h"
#include "signalling/SignalTools.h"

#include <nlohmann/json.hpp>

QString SignalLog::line(const char* method, const QString& text)
{
    return QStringLiteral("[ZVRTCSDK] [DEBUG]") + QString::fromUtf8(method ? method : "")
           + QStringLiteral(" 😡😡😡--++--") + text;
}

QString SignalLog::rawLine(const char* method, const QString& text)
{
    return QStringLiteral("[ZVRTCSDK] [DEBUG]") + QString::fromUtf8(method ? method : "") + QChar(' ') + text;
}

QString SignalLog::dictionary(const nlohmann::json& map, bool codeIsSecret)
{
    return QString::fromStdString(LogRedaction::redacted(map, codeIsSecret)
                                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString SignalLog::content(const QString& jsonText, bool codeIsSecret)
{
    const auto parsed = SignalTools::dicWithJsonString(jsonText);
    return parsed ? dictionary(*parsed, codeIsSecret) : jsonText;
}
