#pragma once

// The process-wide entry of remote touch control. Every call may come from
// any thread and only queues its work, in call order, on the control queue;
// a 0.2-s tick on the GUI thread feeds the mouse adapter's watchdog. Input
// flows only while the user allows control for the running projection.

#include "sharing/TouchControlManager.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>

class RemoteControlService {
public:
    // Made on first use (on the GUI thread) over the X display; lives for the
    // rest of the process.
    static RemoteControlService& shared();

    // `services.doubleClickIntervalMs` is read by the caller on the GUI thread.
    explicit RemoteControlService(TouchControlManager::Services services);
    ~RemoteControlService();
    RemoteControlService(const RemoteControlService&) = delete;
    RemoteControlService& operator=(const RemoteControlService&) = delete;

    // The shared area in root coordinates.
    void updateTargetRect(const QRectF& rect);
    // The shared window, or 0 for a screen.
    void updateSharedWindow(std::uint32_t window);
    // The whole text of one "TouchControl" message.
    void handleMessage(const QString& text);

    // The user's answer for one projection session. A grant for another
    // session replaces the previous one; a withdrawal of the granted session
    // (or with an empty id, of any) drops what is still queued and lets go of
    // a pressed button.
    void setControlGranted(const QString& sessionId, bool granted);
    bool isControlGranted() const;

    // Waits until the control queue and the mouse adapter ran what they have.
    void waitUntilIdle();
    // Read on the control queue.
    QRectF targetRect();

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};
