#pragma once

// Hands every line, formatted by the sink's formatter and without its line
// end, to the system log. The writer can be replaced so that the lines can
// be seen (tests).

#include <spdlog/sinks/base_sink.h>

#include <functional>
#include <mutex>
#include <string>

class SystemLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    using Writer = std::function<void(int priority, const std::string& line)>;

    // Replaces the writer of every system log sink; nothing restores syslog.
    // Returns the writer it replaced. A call in progress finishes first.
    static Writer setWriter(Writer writer);
    static int priorityOf(spdlog::level::level_enum level);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}
};
