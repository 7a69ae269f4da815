#include "core/SystemLogSink.h"

#include <syslog.h>

namespace {

struct SystemLogSinkWriter {
    std::mutex mutex;
    SystemLogSink::Writer writer;
};

SystemLogSinkWriter& systemLogSinkWriter()
{
    static SystemLogSinkWriter w;
    return w;
}

} // namespace

SystemLogSink::Writer SystemLogSink::setWriter(Writer writer)
{
    auto& w = systemLogSinkWriter();
    std::lock_guard lock(w.mutex);
    std::swap(w.writer, writer);
    return writer;
}

int SystemLogSink::priorityOf(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::critical: return LOG_CRIT;
    case spdlog::level::err: return LOG_ERR;
    case spdlog::level::warn: return LOG_WARNING;
    case spdlog::level::info: return LOG_INFO;
    default: return LOG_DEBUG;
    }
}

void SystemLogSink::sink_it_(const spdlog::details::log_msg& msg)
{
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string line(formatted.data(), formatted.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const int priority = priorityOf(msg.level);

    auto& w = systemLogSinkWriter();
    // Held while writing, so that a replaced writer is never called afterwards.
    std::lock_guard lock(w.mutex);
    if (w.writer)
        w.writer(priority, line);
    else
        ::syslog(LOG_USER | priority, "%s", line.c_str());
}
