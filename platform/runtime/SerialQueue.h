#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace rt {

// One worker thread running tasks in the order they were submitted.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Runs what is already queued, then stops the worker.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues a task; false (and the task dropped) after shutdown.
    bool async(std::function<void()> task);

    // Runs a task on the queue and waits for it. Refused (false, not run) when
    // called from the queue's own thread, which would deadlock, or after shutdown.
    bool sync(const std::function<void()>& task);

    // True on the queue's worker thread.
    bool isCurrent() const;

    // Stops accepting tasks, runs the queued ones and joins the worker. Idempotent.
    void shutdown();

    const QString& label() const { return label_; }

private:
    // The worker starts with the first task.
    void startWorkerLocked();
    void run();

    const QString label_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::mutex joinMutex_;
    std::thread worker_;
    std::atomic<std::thread::id> workerId_{};
};

} // namespace rt
