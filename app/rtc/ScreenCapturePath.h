#pragma once

// Which way a share's screen is captured: by the screen recorder (the
// recorder path) or by the capture controller's desktop source. The facade,
// both managers and the screens decide with this one rule, and the facade
// and both managers drive the one recorder the application binds.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class RtcCaptureController;

// The display supports the recorder: an X display with Composite 0.2 or
// later. Probed once per process.
bool recorderPathAvailable();
// The recorder path: available and the application's debugOSTag set.
bool usesRecorderPath(bool debugOSTag);
// Tests pin the probe's answer; nothing restores the real probe.
void setRecorderPathAvailableForTesting(std::optional<bool> available);

// The process's screen recorder as the facade and the managers drive it.
// Any thread; the recorder's own work runs on the main thread.
class ScreenRecorderPort {
public:
    enum class Kind { display, window };
    virtual ~ScreenRecorderPort();
    // A shareable display or window with this identifier exists.
    virtual bool hasSource(std::int64_t id, Kind kind) const = 0;
    // Makes it the captured source; a running capture follows it.
    virtual void select(std::int64_t id, Kind kind) = 0;
    // The smoothness preference; a running capture takes it at once.
    virtual void setIsFluency(bool isFluency) = 0;
    // Starts capturing the selected source into `target`; `done` learns, on
    // the main thread, whether it started.
    virtual void start(std::shared_ptr<RtcCaptureController> target, std::function<void(bool started)> done) = 0;
    // Stops the capture; `completion` runs (on any thread) once it has stopped,
    // also when nothing was running.
    virtual void stop(std::function<void()> completion) = 0;
    // As the process quits (main thread): the capture stops and no frame is
    // handed on once this returns.
    virtual void shutdown() = 0;
    virtual void stopObservingSharedWindow() = 0;
};

// The recorder the shared facade and the shared managers are made with; set
// it before their first use (no effect on them afterwards). Any thread.
void setSharedRtcRecorder(std::shared_ptr<ScreenRecorderPort> recorder);
std::shared_ptr<ScreenRecorderPort> sharedRtcRecorder();
