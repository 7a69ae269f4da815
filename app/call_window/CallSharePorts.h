#pragma once

// What in-call sharing needs of the sharing subsystem (picker, control bar,
// desktop window service) and of the desktop (bringing an application
// forward). The shell binds the ports; tests use fakes.

#include "capture/SharedWindowState.h"
#include "core/AudioDeviceList.h"
#include "media/MediaInfo.h"
#include "runtime/Subjects.h"
#include "sharing/DesktopService.h"
#include "sharing/ShareMenuProtocol.h"
#include "sharing/ShareModels.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CaptureDevice;
class QWidget;

// The share picker window (screens and windows).
class SharePickerPort {
public:
    using StartCallback = std::function<void(const ShareWindowViewModelPtr&, bool isShareVoice, bool isFluency)>;
    virtual ~SharePickerPort();
    // Opens (or brings forward) the picker with the running share selected.
    virtual void open(const ShareWindowViewModelPtr& selVM, bool isFluency, bool isShareVoice,
                      StartCallback startCallback) = 0;
    virtual bool isOpen() const = 0;
    // The fluency and system-audio check boxes.
    virtual void setChecks(bool isFluency, bool isShareVoice) = 0;
    virtual void close() = 0;
};

// Desktop requests of the window manager.
class DesktopWindowOps {
public:
    virtual ~DesktopWindowOps();
    // Brings the application's topmost window forward; false when it has none.
    virtual bool activateApplication(std::int32_t pid) = 0;
    // The window stays on every desktop.
    virtual void setSticky(QWidget* window) = 0;
};

// The screen recorder's tracking of a shared window.
class SharedWindowTracker {
public:
    virtual ~SharedWindowTracker();
    virtual void startObservingSharedWindow(std::int32_t windowID, std::int32_t pid, const QString& title,
                                            const QRectF& frame) = 0;
    virtual void stopObservingSharedWindow() = 0;
    // The latest published state; none while the recorder has none.
    virtual std::optional<SharedWindowState> sharedWindowState() const = 0;
};
