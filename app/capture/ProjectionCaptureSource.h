#pragma once

#include "capture/CaptureStream.h"
#include "projection/ProjectionVideoSource.h"

#include <memory>
#include <mutex>
#include <thread>

class CaptureEngine;
class WindowServer;

// The projected picture from the capture engine: one window by its id, or
// one display without this program's windows.
class ProjectionCaptureSource final : public ProjectionVideoSource {
public:
    // Empty ones: the X11 window server and stream on $DISPLAY.
    explicit ProjectionCaptureSource(std::shared_ptr<WindowServer> windowServer = {},
                                     CaptureStreamFactory streamFactory = {});
    ~ProjectionCaptureSource() override;

    bool start(std::int64_t windowId, const QString& screenName, FrameSink sink) override;
    void stop() override;

private:
    std::shared_ptr<WindowServer> windowServer_;
    std::unique_ptr<CaptureEngine> engine_;
    std::mutex mutex_; // start and stop
    std::thread frameLoop_;
};
