/*
 * Keeps the camera logger's messages in memory so that tests can count them or wait for one. The
 * first use swaps the logger's sinks for a single recording sink that lives until the process
 * ends, and each logged message is appended there under a mutex and wakes the waiters.
 * CameraLogLines objects hold nothing themselves: they share that record, so creating, clearing or
 * destroying one empties it for the others too.
 */
#include "CameraLogLines.h"

#include "com_yoq_virtualcamera_extension/CameraLog.h"

#include <spdlog/sinks/base_sink.h>

#include <condition_variable>
#include <mutex>

namespace vcamtest {

namespace {

class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    template <typename Pred>
    bool waitUntil(Pred pred, std::chrono::milliseconds timeout)
    {
        // The predicate runs with the lock held and is tried before the first sleep, so lines
        // written before the call count too.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(lines_); });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        // base_sink holds its own mutex here; the record has its own.
        std::lock_guard lock(mutex_);
        // The payload is a view that does not outlive the call, so its text is copied; it carries
        // no time or level.
        lines_.emplace_back(msg.payload.data(), msg.payload.size());
        changed_.notify_all();
    }
    void flush_() override {}

private:
    // Hides base_sink's own mutex_, which is already held inside sink_it_ and would deadlock if
    // locked again there.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

RecordingSink& recorder()
{
    static const std::shared_ptr<RecordingSink> sink = [] {
        auto made = std::make_shared<RecordingSink>();
        auto& sinks = vcam::cameraLog().sinks();
        sinks.clear();
        sinks.push_back(made);
        return made;
    }();
    return *sink;
}

int countIn(const std::vector<std::string>& lines, const std::string& line)
{
    int n = 0;
    for (const auto& l : lines)
        n += l == line;
    return n;
}

} // namespace

CameraLogLines::CameraLogLines() { recorder().clear(); }

CameraLogLines::~CameraLogLines() { recorder().clear(); }

std::vector<std::string> CameraLogLines::lines() const { return recorder().lines(); }

int CameraLogLines::count(const std::string& line) const { return countIn(lines(), line); }

int CameraLogLines::countStartingWith(const std::string& prefix) const
{
    int n = 0;
    for (const auto& l : lines())
        n += l.rfind(prefix, 0) == 0;
    return n;
}

bool CameraLogLines::waitFor(const std::string& line, int times, std::chrono::milliseconds timeout) const
{
    return recorder().waitUntil([&](const std::vector<std::string>& all) { return countIn(all, line) >= times; },
                                timeout);
}

void CameraLogLines::clear() { recorder().clear(); }

} // namespace vcamtest
