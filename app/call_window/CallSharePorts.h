#pragma once

// What in-call sharing needs of the sharing subsystem (picker, control bar,
// desktop window service) and of the desktop (bringing an application
// forward). The shell binds the ports; tests use fakes.

#include "capture/SharedWindowState.h"
#include "core/AudioDeviceList.h"
#include "media/MediaInfo.h"
#include "runtime/Subjects.h"
#include "sharing/DesktopService.h"
#include "sharing/DesktopWindowOps.h"
#include "sharing/SharePickerPort.h"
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
