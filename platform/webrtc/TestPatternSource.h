#pragma once

#include <memory>

namespace rtc {

class VideoSource;

// A moving test picture pushed into a video source at a fixed size and rate,
// for the engine's test mode and benchmarks.
class TestPatternSource {
public:
    // Ball: a small moving ball on black, cheap to encode. Camera: detail
    // and motion over the whole picture, as hard to encode as a camera.
    enum class Pattern { Ball, Camera };

    TestPatternSource(std::shared_ptr<VideoSource> target, int width, int height, int fps,
                      Pattern pattern = Pattern::Ball);
    ~TestPatternSource();
    TestPatternSource(const TestPatternSource&) = delete;
    TestPatternSource& operator=(const TestPatternSource&) = delete;

    bool start();
    void stop();
    bool isRunning() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace rtc
