#pragma once

// The platform seam of the capture engine: one running capture of a display
// or a window (the X11 one is X11CaptureStream; tests use fakes).

#include "capture/CaptureTypes.h"

#include <functional>
#include <memory>
#include <optional>

namespace rt {
class SerialQueue;
}

// Receives what a stream produces, and the stream's end with an error.
class CaptureStreamOutput {
public:
    virtual ~CaptureStreamOutput();
    // On the queue registered for the type.
    virtual void didOutputScreenSample(const ScreenSample& sample) = 0;
    virtual void didOutputAudioSample(const AudioSample& sample) = 0;
    // On a thread of the stream.
    virtual void didStopWithError(const CaptureError& error) = 0;
};

class CaptureStream {
public:
    virtual ~CaptureStream();

    // Registers the output for one type of sample, delivered on `queue`
    // (which outlives the stream).
    virtual std::optional<CaptureError> addStreamOutput(std::shared_ptr<CaptureStreamOutput> output,
                                                        StreamOutputType type, rt::SerialQueue* queue) = 0;
    virtual std::optional<CaptureError> removeStreamOutput(StreamOutputType type) = 0;
    // Starts delivering; a failure arrives as the delegate's stop with an error.
    virtual void startCapture() = 0;
    // Stops and waits until no sample is produced any more.
    virtual std::optional<CaptureError> stopCapture() = 0;
    virtual std::optional<CaptureError> updateConfiguration(const CaptureConfiguration& configuration) = 0;
    virtual std::optional<CaptureError> updateContentFilter(const CaptureFilter& filter) = 0;
};

// Makes a stream for a filter and a configuration; `delegate` hears its end.
using CaptureStreamFactory = std::function<std::unique_ptr<CaptureStream>(
    const CaptureFilter& filter, const CaptureConfiguration& configuration, std::weak_ptr<CaptureStreamOutput> delegate)>;
