#pragma once

#include <QString>

#include <optional>

// "type" of an action record.
enum class LogEventType { enter, leave, click, swtSwitch, other };
// "processTag" of a process record.
enum class LogProcessType { login, meeting, p2p, share, sdk, link, menuBar, other };

QString rawValue(LogEventType type);
QString rawValue(LogProcessType type);
std::optional<LogEventType> logEventTypeFromRaw(const QString& raw);
std::optional<LogProcessType> logProcessTypeFromRaw(const QString& raw);
