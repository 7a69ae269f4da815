#include "signalling/SignalLog.h"

#include "signalling/SignalRedaction.h"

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
    return SignalRedaction::text(map, codeIsSecret);
}

QString SignalLog::content(const QString& jsonText, bool codeIsSecret)
{
    return SignalRedaction::content(jsonText, codeIsSecret);
}
