#pragma once

#include <memory>

namespace rtc {

class VideoSource;

// A moving test picture pushed into a video source at a fixed size and rate,
// for the engine's test mode and benchmarks.
class TestPatternSource {
public:
    TestPatternSource(std::shared_ptr<VideoSource> target, int width, int height, int fps);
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
