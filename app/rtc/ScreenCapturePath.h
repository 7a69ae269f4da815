#pragma once

// Which way a share's screen is captured: by the screen recorder (the
// recorder path) or by the capture controller's desktop source. The facade
// and both managers decide with this one rule.

#include <functional>
#include <memory>
#include <optional>

// The display supports the recorder: an X display with Composite 0.2 or
// later. Probed once per process.
bool recorderPathAvailable();
// The recorder path: available and the application's debugOSTag set.
bool usesRecorderPath(bool debugOSTag);
// Tests pin the probe's answer; nothing restores the real probe.
void setRecorderPathAvailableForTesting(std::optional<bool> available);

// The screen recorder as the facade drives it.
class ScreenRecorderPort {
public:
    virtual ~ScreenRecorderPort();
    // Stops the capture; `completion` runs (on any thread) once it has stopped,
    // also when nothing was running.
    virtual void stop(std::function<void()> completion) = 0;
    // The smoothness preference; a running capture takes it at once.
    virtual void setIsFluency(bool isFluency) = 0;
};
