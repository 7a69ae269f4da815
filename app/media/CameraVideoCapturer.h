#pragma once

#include "media/CaptureDeviceFormat.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CameraVideoCapturerDelegate;
class CaptureDevice;
class CaptureDeviceProvider;

namespace rt {
class SerialQueue;
}
namespace rtc {
class VideoSource;
}

// Runs one camera as a GStreamer pipeline: the chosen format, a frame-rate
// cap, the mirror, then I420 frames to the delegate and to the capture
// session's preview source. Starts and stops run in order on a capture queue
// of their own; completions are called there.
class CameraVideoCapturer {
public:
    using StartCompletion = std::function<void(std::optional<QString> error)>;
    using StopCompletion = std::function<void()>;

    // How long a start waits for its first frame or an error before it counts as started.
    static constexpr int kStartWaitMs = 3000;

    // Without a provider the cameras are those of the GStreamer device monitor.
    explicit CameraVideoCapturer(std::shared_ptr<CaptureDeviceProvider> provider = {});
    ~CameraVideoCapturer();
    CameraVideoCapturer(const CameraVideoCapturer&) = delete;
    CameraVideoCapturer& operator=(const CameraVideoCapturer&) = delete;

    // Held weakly; frames come on the pipeline's streaming thread.
    void setDelegate(std::weak_ptr<CameraVideoCapturerDelegate> delegate);

    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() const;
    static std::vector<CaptureDeviceFormat> supportedFormatsForDevice(const CaptureDevice& device);
    // Raw NV12 and YUY2 need no decoding; they win over other formats of the same size.
    static bool isPreferredOutputPixelFormat(const QString& pixelFormat);

    // The preview's source: every captured frame, as captured.
    std::shared_ptr<rtc::VideoSource> captureSession() const;
    bool isRunning() const;

    // `fps` 0: no cap. A running capture is stopped first.
    void startCaptureWithDevice(std::shared_ptr<CaptureDevice> device, const CaptureDeviceFormat& format,
                                std::int64_t fps, StartCompletion completion);
    void stopCapture(StopCompletion completion = {});
    // Calls `completion` with `error` on the capture queue, after the work queued before.
    void completeWithError(StartCompletion completion, const QString& error);
    // Waits until the queued starts and stops have run.
    void flush();

    // Outputs whose picture can be mirrored: 1 while running, else 0.
    int connectionCount() const;
    void setMirrored(bool mirrored);
    bool isMirrored() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    std::unique_ptr<rt::SerialQueue> queue_;
};
