#include "runtime/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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

} // namespace rt
