/*
 * Runs touch messages, target changes and the watchdog tick on one serial queue, so this work on
 * the manager never overlaps. The permission is kept apart under a mutex, because callers change
 * it directly while queued messages read it. Tasks carry a plain Impl pointer, which stays good
 * because destruction drains the queue before freeing the manager. Reading the target waits on the
 * same queue and so sees the updates queued before it.
 */
#include "sharing/RemoteControlService.h"

#include "sharing/RemoteControlDesktop.h"
#include "sharing/SlideScriptRunner.h"
#include "sharing/TouchMouseClickAdapter.h"
#include "sharing/X11RemoteControlDesktop.h"

#include "core/Log.h"
#include "runtime/Clock.h"
#include "runtime/SerialQueue.h"
#include "x11/XTestInputInjector.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <mutex>
#include <unistd.h>

struct RemoteControlService::Impl {
    explicit Impl(TouchControlManager::Services services)
        : queue(QStringLiteral("com.zuvanor.touch.control.queue"))
    {
        // The main screen's frame to begin with; an empty rect without one.
        QRectF frame;
        if (services.desktop) {
            if (const auto main = services.desktop->mainDisplay())
                frame = main->frame;
        }
        // The frame has to be read before this line, since the services are moved into the manager
        // here.
        manager = std::make_unique<TouchControlManager>(frame, std::move(services));
    }

    ~Impl()
    {
        queue.shutdown();
        manager.reset();
    }

    bool granted() const
    {
        std::lock_guard lock(mutex);
        return !grantedSession.isEmpty();
    }

    // Guards grantedSession alone; the manager relies on the queue instead.
    mutable std::mutex mutex;
    // Empty while no session has control.
    QString grantedSession;
    std::unique_ptr<TouchControlManager> manager;
    rt::TimerHandle tick;
    // Last: stops (running what is queued) while the manager still exists.
    rt::SerialQueue queue;
};

RemoteControlService& RemoteControlService::shared()
{
    // Concurrent first calls still build one instance. The pointer is never deleted, so no
    // destructor runs for it at exit.
    static RemoteControlService* const instance = [] {
        TouchControlManager::Services s;
        s.injector = std::make_shared<x11::XTestInputInjector>();
        s.desktop = std::make_shared<X11RemoteControlDesktop>(QString(), std::int32_t(::getpid()));
        s.slideScripts = std::make_shared<DesktopSlideScriptRunner>();
        s.isTrusted = [] { return x11::InputInjectionAvailability::isTrusted(); };
        // Without a GUI application the interval keeps the default from Services.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            s.doubleClickIntervalMs = app->styleHints()->mouseDoubleClickInterval();
        return new RemoteControlService(std::move(s));
    }();
    return *instance;
}

RemoteControlService::RemoteControlService(TouchControlManager::Services services)
    : d_(std::make_shared<Impl>(std::move(services)))
{
    // Impl holds the timer handle, so a strong reference in the callback would form a cycle and
    // keep both alive.
    std::weak_ptr<Impl> weak = d_;
    d_->tick = rt::every(
        rt::Millis(200), nullptr,
        [weak] {
            if (auto d = weak.lock()) {
                Impl* impl = d.get();
                // The task takes the plain pointer: a shared one could be the last reference, and
                // the queue would then be shut down from its own task.
                impl->queue.async([impl] { impl->manager->mouseAdapter()->tick(); });
            }
        },
        rt::Millis(200));
}

RemoteControlService::~RemoteControlService()
{
    // Cancelled first, so that no later tick takes a reference while the Impl is let go.
    d_->tick.cancel();
    d_.reset();
}

void RemoteControlService::updateTargetRect(const QRectF& rect)
{
    Impl* d = d_.get();
    d->queue.async([d, rect] { d->manager->updateTargetRect(rect); });
}

void RemoteControlService::updateSharedWindow(std::uint32_t window)
{
    Impl* d = d_.get();
    d->queue.async([d, window] { d->manager->updateSharedWindow(window); });
}

void RemoteControlService::handleMessage(const QString& text)
{
    Impl* d = d_.get();
    d->queue.async([d, text] {
        // Checked here, not when queued: a withdrawal stops what waits.
        if (!d->granted()) {
            logInfo(QStringLiteral("TouchControl dropped: control not granted"));
            return;
        }
        d->manager->decodeTouchControl(text);
    });
}

void RemoteControlService::setControlGranted(const QString& sessionId, bool granted)
{
    bool released = false;
    {
        std::lock_guard lock(d_->mutex);
        // With "A" granted, a grant for "B" replaces it and releases the touch, while a repeated
        // grant for "A" releases nothing. Withdrawing "A" once "B" holds control changes nothing,
        // and neither does a grant with an empty ID.
        if (granted && !sessionId.isEmpty()) {
            released = !d_->grantedSession.isEmpty() && d_->grantedSession != sessionId;
            d_->grantedSession = sessionId;
        } else if (!granted && !d_->grantedSession.isEmpty() &&
                   (sessionId.isEmpty() || sessionId == d_->grantedSession)) {
            d_->grantedSession.clear();
            released = true;
        }
    }
    logInfo(QStringLiteral("remote control %1").arg(granted ? "granted" : "withdrawn"));
    if (released) {
        // Behind whatever the control queue is handing to the adapter now.
        Impl* d = d_.get();
        d->queue.async([d] { d->manager->mouseAdapter()->releaseTouch(); });
    }
}

bool RemoteControlService::isControlGranted() const { return d_->granted(); }

void RemoteControlService::waitUntilIdle()
{
    // The control queue goes first because its tasks hand work to the adapter; the other way
    // round, that work could be missed.
    d_->queue.sync([] {});
    d_->manager->mouseAdapter()->waitUntilIdle();
}

QRectF RemoteControlService::targetRect()
{
    QRectF rect;
    Impl* d = d_.get();
    // Capturing the local by reference works because sync() returns only after the task has run.
    d->queue.sync([d, &rect] { rect = d->manager->targetRect(); });
    return rect;
}
