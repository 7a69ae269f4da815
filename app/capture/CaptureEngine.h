#pragma once

#include "capture/CaptureSequence.h"
#include "capture/CaptureStream.h"

#include <memory>
#include <mutex>

class CaptureEngineStreamOutput;

namespace rt {
class SerialQueue;
}

// Runs one capture stream at a time and gives its frames as a sequence that
// keeps only the newest item, ends normally on stop and with the error when
// the stream fails. Start, stop and update must not overlap: the screen
// recorder calls them on its capture strand only. Stop and update block.
class CaptureEngine {
public:
    // `factory` empty: the X11 stream on $DISPLAY.
    explicit CaptureEngine(CaptureStreamFactory factory = {});
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // True once the running stream has ended with an error.
    bool didStopWithError() const;
    // Ends a sequence and stops a stream still held, then starts the new one.
    CaptureSequence startCapture(const CaptureConfiguration& configuration, const CaptureFilter& filter);
    void stopCapture();
    void update(const CaptureConfiguration& configuration, const CaptureFilter& filter);

private:
    const CaptureStreamFactory factory_;
    std::unique_ptr<rt::SerialQueue> videoSampleBufferQueue_;
    std::unique_ptr<rt::SerialQueue> audioSampleBufferQueue_;
    mutable std::mutex mutex_; // the three fields below, read by didStopWithError from any thread
    std::unique_ptr<CaptureStream> stream_;
    CaptureContinuation continuation_;
    std::shared_ptr<CaptureEngineStreamOutput> streamOutput_;
};
