#pragma once

// Hands every line, formatted by the sink's formatter and without its line
// end, to the system log. The writer can be replaced so that the lines can
// be seen (tests).

#include "runtime/Clock.h"

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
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

// Whether the system log's socket takes messages, found out again at most once
// an interval: while there is none (a container, a CI machine) syslog() would
// try to connect for every line. Never blocks. Not for two threads at a time.
class SystemLogSocketCheck {
public:
    static constexpr std::chrono::seconds kInterval{5};

    explicit SystemLogSocketCheck(std::string path);
    bool reachable(rt::SteadyTime now);

private:
    const std::string path_;
    std::optional<rt::SteadyTime> checkedAt_;
    bool reachable_ = false;
};
