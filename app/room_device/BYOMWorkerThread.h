#pragma once

#include <QString>

#include <functional>
#include <mutex>

class QObject;
class QThread;

// A named thread with its own event loop, for the room-device services whose
// sockets need one. Work is posted to it in order; the objects made on it are
// children of context() and are deleted on it when it ends.
class BYOMWorkerThread {
public:
    explicit BYOMWorkerThread(const QString& name);
    // Ends the thread unless shutdown() already did.
    ~BYOMWorkerThread();
    BYOMWorkerThread(const BYOMWorkerThread&) = delete;
    BYOMWorkerThread& operator=(const BYOMWorkerThread&) = delete;

    // Queues `work` on the thread; dropped once shutdown has begun.
    void post(std::function<void()> work);
    bool isCurrent() const;
    // The parent of objects that live on the thread; use on the thread only.
    QObject* context() const { return context_; }

    // Runs `last` on the thread, deletes the thread's objects and ends it.
    // Called from another thread it waits for all of that; called on the
    // thread itself it runs `last` at once and never waits on itself (the
    // thread object then goes away on its own once the loop has ended).
    void shutdown(const std::function<void()>& last);

private:
    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
    std::mutex mutex_;
    bool stopping_ = false;
};
