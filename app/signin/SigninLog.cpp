/*
 * Turns sign-in events into JSON records for LogManagerHelper. Page events go to reportEvent with
 * a type text, login steps to reportHttpEvent with a fixed processTag instead.
 */
#include "signin/SigninLog.h"

#include "core/LogManagerHelper.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>

namespace {
std::string signinFileName(const char* file)
{
    return QFileInfo(QString::fromUtf8(file)).fileName().toStdString();
}

const char* signinEventTypeText(SigninEventType type)
{
    switch (type) {
    case SigninEventType::click: return "click";
    case SigninEventType::enter: return "enter";
    case SigninEventType::leave: return "leave";
    case SigninEventType::other: return "other";
    }
    // Reached only by a value outside the enumerators, so the result is never a null pointer.
    return "other";
}
} // namespace

void reportSigninEvent(const QString& message, SigninEventType type, const char* file, const char* function, int line)
{
    LogManagerHelper::reportEvent({{"message", message.toStdString()},
                                   {"type", signinEventTypeText(type)},
                                   {"file", signinFileName(file)},
                                   {"function", function},
                                   {"line", line}});
}

void reportLoginProcess(const QString& message, const char* file, const char* function, int line)
{
    LogManagerHelper::reportHttpEvent({{"message", message.toStdString()},
                                       {"file", signinFileName(file)},
                                       {"function", function},
                                       {"line", line},
                                       {"processTag", "login"}});
}
