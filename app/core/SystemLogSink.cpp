#include "core/SystemLogSink.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

struct SystemLogSinkWriter {
    std::mutex mutex;
    SystemLogSink::Writer writer;
    SystemLogSocketCheck socket{_PATH_LOG};
};

SystemLogSinkWriter& systemLogSinkWriter()
{
    static SystemLogSinkWriter w;
    return w;
}

// Connects the way syslog() does: a datagram socket, or a stream one when
// the path is of that kind.
bool connects(const std::string& path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        const int error = errno;
        ::close(fd);
        if (rc == 0 || (type == SOCK_STREAM && error == EAGAIN))
            return true;
        if (error != EPROTOTYPE)
            return false;
    }
    return false;
}

} // namespace

SystemLogSocketCheck::SystemLogSocketCheck(std::string path) : path_(std::move(path)) {}

bool SystemLogSocketCheck::reachable(rt::SteadyTime now)
{
    if (!checkedAt_ || now - *checkedAt_ >= kInterval || now < *checkedAt_) {
        reachable_ = connects(path_);
        checkedAt_ = now;
    }
    return reachable_;
}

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
    auto& w = systemLogSinkWriter();
    // Held while writing, so that a replaced writer is never called afterwards.
    std::lock_guard lock(w.mutex);
    // A line nobody would take is not formatted either.
    if (!w.writer && !w.socket.reachable(rt::monotonicNow()))
        return;
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string line(formatted.data(), formatted.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const int priority = priorityOf(msg.level);
    if (w.writer)
        w.writer(priority, line);
    else
        ::syslog(LOG_USER | priority, "%s", line.c_str());
}
