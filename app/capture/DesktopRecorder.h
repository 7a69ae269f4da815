#pragma once

// What the call and meeting managers and the screens use of the screen
// recorder: the shareable lists, the source, the frame receiver, start and
// stop, and the observation of a shared window. ScreenRecorder implements
// it; tests of other folders use a fake.

#include "capture/CaptureTypes.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DesktopFrameReceiver;
class SpeakerInjectionSink;

class DesktopRecorder {
public:
    enum class StartResult { started, alreadyRunning, noSelection, cancelled };
    using StartCompletion = std::function<void(StartResult result, const QString& error)>;

    virtual ~DesktopRecorder();

    virtual std::vector<ShareableDisplay> shareableDisplays() const = 0;
    virtual std::vector<ShareableWindow> shareableWindows() const = 0;
    virtual void setCaptureType(CaptureType type) = 0;
    virtual void setSelectedDisplay(std::optional<ShareableDisplay> display) = 0;
    virtual void setSelectedWindow(std::optional<ShareableWindow> window) = 0;
    virtual void setIsFluency(bool fluency) = 0;
    virtual void setDesktopCaptureController(std::shared_ptr<DesktopFrameReceiver> controller) = 0;
    // The audio module the direct-call manager's connection takes.
    virtual std::shared_ptr<SpeakerInjectionSink> speakerInjectionSink() const = 0;
    // Main thread; the completion says whether a capture was started.
    virtual void start(StartCompletion completion = {}) = 0;
    virtual void stop(std::function<void()> completion = {}) = 0;
    // As the process quits (main thread): the capture stops and this waits
    // until no frame is made or handed on any more; nothing starts again.
    virtual void shutdown() = 0;
    virtual void startObservingSharedWindow(std::int32_t windowID, std::int32_t pid, const QString& title,
                                            const QRectF& frame) = 0;
    virtual void stopObservingSharedWindow() = 0;
};
