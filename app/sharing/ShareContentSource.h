#pragma once

// Where the share picker finds what can be shared. The screen recorder's
// lists (refreshed every 3 s while monitored) on the recorder path; the
// desktop's change signal (windows appearing, going, brought forward) on the
// desktop-service path. The application binds both to the X display; tests
// use fakes.

#include "capture/CaptureTypes.h"

#include "runtime/Disposable.h"
#include "runtime/Subjects.h"

#include <QImage>

#include <functional>
#include <vector>

class ScreenRecorder;

class ShareContentSource {
public:
    virtual ~ShareContentSource();
    // Each delivers its current list at once and every new one, on the main thread.
    virtual const rx::Relay<std::vector<ShareableDisplay>>& availableDisplays() const = 0;
    virtual const rx::Relay<std::vector<ShareableWindow>>& availableWindows() const = 0;
    // A read now, then one every 3 s until stopped.
    virtual void monitorAvailableContent() = 0;
    virtual void stopMonitoringAvailableContent() = 0;
    // Null when no picture can be taken.
    virtual QImage thumbnail(const ShareableDisplay& display) const = 0;
    virtual QImage thumbnail(const ShareableWindow& window) const = 0;
    // The application's name, else the window's title, else "".
    virtual QString displayName(const ShareableWindow& window) const = 0;
};

// The process's screen recorder as the picker reads it.
class RecorderContentSource final : public ShareContentSource {
public:
    explicit RecorderContentSource(ScreenRecorder& recorder);
    const rx::Relay<std::vector<ShareableDisplay>>& availableDisplays() const override;
    const rx::Relay<std::vector<ShareableWindow>>& availableWindows() const override;
    void monitorAvailableContent() override;
    void stopMonitoringAvailableContent() override;
    QImage thumbnail(const ShareableDisplay& display) const override;
    QImage thumbnail(const ShareableWindow& window) const override;
    QString displayName(const ShareableWindow& window) const override;

private:
    ScreenRecorder& recorder_;
};

// Tells when the desktop's windows change: one opened or closed, another
// brought forward.
class DesktopChangeSource {
public:
    virtual ~DesktopChangeSource();
    // `onChange` runs on the main thread until the subscription is disposed.
    virtual rx::Disposable watch(std::function<void()> onChange) = 0;
};
