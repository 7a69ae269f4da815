/*
 * Turns the arguments of a home report into string key-value pairs for LogManagerHelper, page
 * events through reportEvent() and process records through reportHttpEvent().
 */
#include "home/HomeLog.h"

#include "core/LogManagerHelper.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>

namespace {
std::string homeLogFileName(const char* file)
{
    // __FILE__ may carry a path, so just the last part is logged: app/home/HomeLog.cpp becomes
    // HomeLog.cpp.
    return QFileInfo(QString::fromUtf8(file)).fileName().toStdString();
}

const char* homeEventTypeText(HomeEventType type)
{
    switch (type) {
    case HomeEventType::click: return "click";
    case HomeEventType::enter: return "enter";
    case HomeEventType::leave: return "leave";
    }
    // Reached for a value outside the enumerators, which is then logged as a click.
    return "click";
}
} // namespace

void reportHomeEvent(const QString& message, HomeEventType type, const char* file, const char* function, int line)
{
    // The line number is sent as text, like the other values.
    LogManagerHelper::reportEvent({{"message", message.toStdString()},
                                   {"type", homeEventTypeText(type)},
                                   {"file", homeLogFileName(file)},
                                   {"function", function},
                                   {"line", std::to_string(line)}});
}

void reportHomeProcess(const QString& message, const char* processTag, const char* file, const char* function,
                       int line)
{
    LogManagerHelper::reportHttpEvent({{"message", message.toStdString()},
                                       {"file", homeLogFileName(file)},
                                       {"function", function},
                                       {"line", std::to_string(line)},
                                       {"processTag", processTag}});
}
