#pragma once

#include <cstdint>
#include <memory>

namespace vcam {

struct PixelBuffer;

// One frame as the stream sends it.
struct SampleBuffer {
    std::shared_ptr<PixelBuffer> pixels; // back to its pool when released
    std::uint64_t presentationTimeNs = 0; // CLOCK_MONOTONIC
};

// Where the camera's frames go (the loopback camera device, a file, nothing).
// Called on the stream thread; a sink reports its own failures.
class FrameSink {
public:
    virtual ~FrameSink();
    virtual void sendSampleBuffer(const SampleBuffer& sample) = 0;
};

} // namespace vcam
