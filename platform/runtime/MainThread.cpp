#include "runtime/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <mutex>

namespace rt {

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void postToMain(std::function<void()> fn)
{
    if (!fn)
        return;
    auto* app = QCoreApplication::instance();
    if (!app) {
        // Without an application object there is no loop to queue to.
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void onMain(std::function<void()> fn)
{
    if (!fn)
        return;
    if (isMainThread() || !QCoreApplication::instance())
        fn();
    else
        postToMain(std::move(fn));
}

namespace {

std::mutex poolMutex;
QThreadPool* pool = nullptr;
bool endsWithApplication = false;

void endWorkerPool()
{
    QThreadPool* ending = nullptr;
    {
        std::lock_guard lock(poolMutex);
        ending = pool;
    }
    if (!ending)
        return;
    // Work still running may queue more; the pool stays until all is done.
    ending->waitForDone();
    {
        std::lock_guard lock(poolMutex);
        pool = nullptr;
        endsWithApplication = false;
    }
    delete ending;
}

} // namespace

QThreadPool& workerPool()
{
    std::lock_guard lock(poolMutex);
    if (!pool) {
        pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("workers"));
    }
    // Before the application object goes, as Qt does with its own pool; a
    // pool made before the application is waited for by it too.
    if (!endsWithApplication && QCoreApplication::instance()) {
        qAddPostRoutine(endWorkerPool);
        endsWithApplication = true;
    }
    return *pool;
}

void onWorker(const QObject* context, std::function<void()> work, std::function<void()> then)
{
    const QPointer<const QObject> guard(context);
    workerPool().start([guard, work = std::move(work), then = std::move(then)]() mutable {
        work();
        // The application waits for its pool before it goes: while this
        // runs, its object is there to queue to.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [guard, then = std::move(then)] {
                    if (guard && then)
                        then();
                },
                Qt::QueuedConnection);
    });
}

namespace {

void releaseAll(std::vector<std::shared_ptr<void>>& held)
{
    // Moved out first: a destructor may release more meanwhile.
    auto going = std::move(held);
    held.clear();
}

} // namespace

ReleaseBin::ReleaseBin() : held_(std::make_shared<std::vector<std::shared_ptr<void>>>()) {}

ReleaseBin::~ReleaseBin() { releaseAll(*held_); }

void ReleaseBin::releaseLater(std::shared_ptr<void> held)
{
    if (!held)
        return;
    held_->push_back(std::move(held));
    // Without an application object there is no next turn: they go with the bin.
    if (auto* app = QCoreApplication::instance()) {
        QTimer::singleShot(0, app, [bin = std::weak_ptr(held_)] {
            if (auto held = bin.lock())
                releaseAll(*held);
        });
    }
}

} // namespace rt
