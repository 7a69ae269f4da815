/*
 * Runs posted closures in order on one dedicated thread by queuing them to an object that lives
 * there.
 */
#include "room_device/BYOMWorkerThread.h"

#include <QObject>
#include <QThread>

BYOMWorkerThread::BYOMWorkerThread(const QString& name)
{
    thread_ = new QThread;
    thread_->setObjectName(name);
    context_ = new QObject;
    context_->moveToThread(thread_);
    // The ending thread still handles this deferred delete, so the context and its children die on
    // the thread they belong to.
    QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_->start();
}

BYOMWorkerThread::~BYOMWorkerThread() { shutdown({}); }

void BYOMWorkerThread::post(std::function<void()> work)
{
    // Held across the queuing too, so work that passed the check always lands ahead of the `last`
    // that shutdown() queues.
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

bool BYOMWorkerThread::isCurrent() const { return QThread::currentThread() == thread_; }

void BYOMWorkerThread::shutdown(const std::function<void()>& last)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    QThread* thread = thread_;
    if (isCurrent()) {
        if (last)
            last();
        // The loop ends after the work that called this; the context goes
        // with the thread's last events, the thread object on its own thread.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
        return;
    }
    // Queued behind all earlier work. Blocking like this on the thread itself would deadlock,
    // hence the separate branch above.
    QMetaObject::invokeMethod(
        context_,
        [last] {
            if (last)
                last();
        },
        Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}
