#include "runtime/SerialQueue.h"

#include <pthread.h>

namespace rt {

SerialQueue::SerialQueue(QString label) : label_(std::move(label)) {}

void SerialQueue::startWorkerLocked()
{
    // A queue no task was given (most of a process's while it sits idle)
    // holds no thread and no stack.
    if (worker_.joinable())
        return;
    worker_ = std::thread([this] { run(); });
    workerId_ = worker_.get_id();
    // Thread names are limited to 15 bytes.
    pthread_setname_np(worker_.native_handle(), label_.left(15).toUtf8().constData());
}

SerialQueue::~SerialQueue() { shutdown(); }

bool SerialQueue::async(std::function<void()> task)
{
    if (!task)
        return false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        startWorkerLocked();
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
    return true;
}

bool SerialQueue::sync(const std::function<void()>& task)
{
    if (!task || isCurrent())
        return false;
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    const bool queued = async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_one();
    });
    if (!queued)
        return false;
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
    return true;
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == workerId_; }

void SerialQueue::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_one();
    std::lock_guard join(joinMutex_);
    if (!worker_.joinable())
        return;
    // A task that shuts its own queue down cannot wait for itself.
    if (isCurrent())
        worker_.detach();
    else
        worker_.join();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace rt
