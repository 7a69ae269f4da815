#include "webrtc/EngineLog.h"

#include <QDebug>

#include <mutex>

namespace rtc {

namespace {

std::mutex& handlerMutex()
{
    static std::mutex m;
    return m;
}

LogHandler& handlerSlot()
{
    static LogHandler h;
    return h;
}

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "info";
}

} // namespace

void setLogHandler(LogHandler handler)
{
    std::lock_guard lock(handlerMutex());
    handlerSlot() = std::move(handler);
}

void log(LogLevel level, const std::string& line)
{
    LogHandler h;
    {
        std::lock_guard lock(handlerMutex());
        h = handlerSlot();
    }
    if (h) {
        h(level, line);
        return;
    }
    qDebug().noquote() << "[webrtc]" << levelName(level) << QString::fromStdString(line);
}

} // namespace rtc
