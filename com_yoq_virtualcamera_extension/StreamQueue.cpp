/*
 * Runs queued tasks and one repeating tick on a single worker thread. Callers add tasks under the
 * mutex and wake the worker, which empties the queue before it looks at the timer. The timer
 * functions neither lock nor wake, so they belong inside tasks on this queue. Shutdown refuses new
 * tasks but lets the queued ones finish.
 */
#include "com_yoq_virtualcamera_extension/StreamQueue.h"

#include <pthread.h>

namespace vcam {

StreamQueue::StreamQueue(std::string label) : label_(std::move(label))
{
    thread_ = std::thread([this] { run(); });
}

StreamQueue::~StreamQueue() { shutdown(); }

void StreamQueue::async(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void StreamQueue::sync(const std::function<void()>& task)
{
    // Queued from the worker itself, the task would wait for itself forever.
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        tasks_.push_back([&] {
            task();
            std::lock_guard doneLock(doneMutex);
            done = true;
            // Signalled with the mutex held, so the waiter cannot return and destroy these locals
            // before the call is over.
            doneSignal.notify_all();
        });
    }
    wake_.notify_all();
    std::unique_lock doneLock(doneMutex);
    doneSignal.wait(doneLock, [&] { return done; });
}

bool StreamQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void StreamQueue::startTimer(std::chrono::milliseconds interval, std::function<void()> tick)
{
    tick_ = std::move(tick);
    interval_ = std::max(interval, std::chrono::milliseconds(1));
    // The first tick is due at once, not after one interval.
    next_ = std::chrono::steady_clock::now();
}

void StreamQueue::cancelTimer()
{
    tick_ = nullptr;
    interval_ = std::chrono::milliseconds(0);
}

bool StreamQueue::hasTimer() const { return bool(tick_); }

std::chrono::milliseconds StreamQueue::timerInterval() const { return interval_; }

void StreamQueue::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable())
            return;
        stopping_ = true;
    }
    wake_.notify_all();
    // A thread cannot join itself, so a call from a task only sets the flag.
    if (thread_.joinable() && !isCurrent())
        thread_.join();
}

void StreamQueue::run()
{
    // Linux allows 15 characters and rejects longer names.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        // Tested only with an empty queue, so a sync caller already accepted is still released.
        if (stopping_)
            return;
        if (!tick_) {
            wake_.wait(lock);
            continue;
        }
        if (wake_.wait_until(lock, next_) != std::cv_status::timeout && std::chrono::steady_clock::now() < next_)
            continue; // woken for a task
        const auto now = std::chrono::steady_clock::now();
        next_ += interval_;
        // Missed ticks are skipped, not made up in a burst. At 33 ms, a tick due at 100 but run at
        // 170 gives 133, which is past, so the next is due at 203.
        if (next_ <= now)
            next_ = now + interval_;
        auto tick = tick_; // the tick may replace or cancel the timer
        lock.unlock();
        tick();
        lock.lock();
    }
}

} // namespace vcam
