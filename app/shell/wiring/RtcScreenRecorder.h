#pragma once

// The process's screen recorder as the facade and the call and meeting
// managers drive it on the recorder path.

#include "rtc/ScreenCapturePath.h"

class DesktopRecorder;
class WindowServer;

class RtcScreenRecorder final : public ScreenRecorderPort {
public:
    // Over the process's recorder and window server, made at the first use;
    // tests give their own.
    RtcScreenRecorder() = default;
    RtcScreenRecorder(DesktopRecorder& recorder, WindowServer& windows);

    bool hasSource(std::int64_t id, Kind kind) const override;
    void select(std::int64_t id, Kind kind) override;
    void setIsFluency(bool isFluency) override;
    void start(std::shared_ptr<RtcCaptureController> target, std::function<void(bool started)> done) override;
    void stop(std::function<void()> completion) override;
    void shutdown() override;
    void stopObservingSharedWindow() override;

private:
    DesktopRecorder& recorder() const;
    WindowServer& windows() const;

    DesktopRecorder* recorder_ = nullptr;
    WindowServer* windows_ = nullptr;
};
