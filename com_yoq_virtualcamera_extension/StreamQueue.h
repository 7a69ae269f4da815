#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vcam {

// The stream thread: runs tasks in order and, between them, the ticks of at
// most one repeating timer (first tick at once, then every interval on the
// monotonic clock; ticks missed while busy fold into one).
class StreamQueue {
public:
    explicit StreamQueue(std::string label);
    // Runs the tasks already queued, then joins the thread.
    ~StreamQueue();
    StreamQueue(const StreamQueue&) = delete;
    StreamQueue& operator=(const StreamQueue&) = delete;

    void async(std::function<void()> task);
    // Runs the task on the thread and waits for it; inline when called there.
    void sync(const std::function<void()>& task);
    bool isCurrent() const;

    // On the thread only: replaces the timer.
    void startTimer(std::chrono::milliseconds interval, std::function<void()> tick);
    void cancelTimer();
    bool hasTimer() const;
    std::chrono::milliseconds timerInterval() const;

    void shutdown();

private:
    void run();

    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;

    // Timer state, touched on the thread only.
    std::function<void()> tick_;
    std::chrono::milliseconds interval_{0};
    std::chrono::steady_clock::time_point next_;

    std::thread thread_;
};

} // namespace vcam
