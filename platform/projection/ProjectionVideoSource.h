#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace rtc {
struct VideoFrame;
}

// Where the projected picture comes from. The projection calls it from its
// own thread; frames may reach the sink on any thread.
class ProjectionVideoSource {
public:
    using FrameSink = std::function<void(const rtc::VideoFrame&)>;

    virtual ~ProjectionVideoSource();

    // Starts capturing a window (`windowId` not 0) or a screen (`windowId` 0;
    // `screenName` the display id in decimal, empty for the primary one),
    // replacing a capture already running. False when it cannot start.
    virtual bool start(std::int64_t windowId, const QString& screenName, FrameSink sink) = 0;
    // Stops the capture; no frame reaches the sink once it returns.
    virtual void stop() = 0;
};
