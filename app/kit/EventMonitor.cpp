/*
 * Watches input in one of two ways, chosen at construction. start either installs this object as a
 * filter on the application object, where the events of all objects in its thread pass, or
 * connects to the application's state change. eventFilter then narrows the stream to windows and
 * wanted types before it asks localHandler_.
 */
#include "kit/EventMonitor.h"

#include <QGuiApplication>
#include <QWindow>

EventMonitor::EventMonitor(MonitorType monitorType, Mask mask, GlobalHandler globalHandler,
                           LocalHandler localHandler, QObject* parent)
    : QObject(parent)
    , monitorType_(monitorType)
    , mask_(std::move(mask))
    , globalHandler_(std::move(globalHandler))
    , localHandler_(std::move(localHandler))
{
}

EventMonitor::~EventMonitor()
{
    stop();
}

EventMonitor::Mask EventMonitor::mouseDownMask()
{
    // Qt delivers the second press of a double click as MouseButtonDblClick, so a watch on
    // MouseButtonPress alone would miss it.
    return QSet<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonDblClick};
}

bool EventMonitor::isMouseDown(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}

bool EventMonitor::isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::ContextMenu:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

void EventMonitor::start()
{
    // Drops the old hook first; a second connection would overwrite the handle of the first and
    // leave it connected after stop().
    if (running_)
        stop();
    if (monitorType_ == MonitorType::local) {
        // Without a handler nothing is installed and running_ stays false.
        if (!localHandler_ || !QCoreApplication::instance())
            return;
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        if (!globalHandler_ || !qGuiApp)
            return;
        stateConnection_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                   [this](Qt::ApplicationState state) {
                                       if (state == Qt::ApplicationInactive && running_ && globalHandler_)
                                           globalHandler_();
                                   });
    }
    running_ = true;
}

void EventMonitor::stop()
{
    if (!running_)
        return;
    running_ = false;
    // Both removals run for either type: removing a filter or a connection that was never made
    // does nothing.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    disconnect(stateConnection_);
}

bool EventMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // An input event reaches its window first and then the widgets under it;
    // the window level is where it is seen once.
    if (!running_ || !localHandler_ || !watched->isWindowType())
        return false;
    const QEvent::Type type = event->type();
    // An absent mask lets every input event through, an empty set none.
    if (mask_ ? !mask_->contains(type) : !isInputEvent(type))
        return false;
    const bool pass = localHandler_(static_cast<QWindow*>(watched), event);
    // The meanings are opposite: the handler returns true to let the event go on, a Qt filter
    // returns true to stop it.
    return !pass;
}
