#pragma once

#include "media/CameraVideoCapturer.h"
#include "media/CameraVideoCapturerDelegate.h"
#include "media/DesktopMouseCapturer.h"
#include "media/DesktopMouseCapturerDelegate.h"
#include "media/RtcCameraPreviewView.h"

#include <nlohmann/json_fwd.hpp>

#include <QPointer>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CaptureDevice;
class CaptureDeviceProvider;
class DesktopVideoCapturer;
class MouseDataHandler;
class RoomDevicePortrait;

namespace rtc {
class VideoFrameBuffer;
class VideoSource;
struct VideoFrame;
} // namespace rtc
namespace x11 {
class DesktopCaptureSource;
}

// The source of local video for the senders: drives the camera (device,
// format and frame rate from a target), its preview and mirror, turns the
// room-device camera's landscape pictures into portrait ones, accepts camera
// and desktop frames pushed from outside, and runs desktop and cursor capture.
// Every step of interest is reported to the log callback as a dictionary.
// Operations run on the caller's thread; frames on the capture threads.
class RtcCaptureController final : public CameraVideoCapturerDelegate,
                                   public DesktopMouseCapturerDelegate,
                                   public std::enable_shared_from_this<RtcCaptureController> {
public:
    using ReportLog = std::function<void(const nlohmann::json& dictionary)>;
    using StartCompletion = CameraVideoCapturer::StartCompletion;
    using StopCompletion = std::function<void()>;

    // What the controller captures with; the platform's own when left empty.
    struct Backends {
        std::shared_ptr<CaptureDeviceProvider> devices;
        std::function<std::unique_ptr<x11::DesktopCaptureSource>()> desktopSource;
        DesktopMouseCapturer::SourceFactory cursorSource;
    };

    // Posted on the default notification centre at the first camera frame after a start.
    static const QString didCaptureVideoFrameNotify;
    // Result of a desktop operation before any desktop capturer exists.
    static constexpr std::int32_t kNoDesktopCapturer = -1;
    static constexpr std::int64_t kFrontCameraPosition = 2;
    // Smaller pushed desktop frames are dropped.
    static constexpr int kMinDesktopFrameWidth = 320;
    static constexpr int kMinDesktopFrameHeight = 180;

    // On the main thread: makes the preview view. A missing log callback logs nothing.
    static std::shared_ptr<RtcCaptureController> create(ReportLog reportLog, Backends backends = {});
    ~RtcCaptureController() override;

    // Camera.
    // Takes effect at the next start; the bit rate is not used here.
    void setVideoTargetWidth(std::int32_t width, std::int32_t height, std::int32_t fps, std::int32_t bitrate);
    void startCapture();
    // The completion is called on the capture queue once the camera runs, or
    // with an error (also when there is no camera or no usable format).
    void startCaptureCompletionHandler(StartCompletion completion);
    // The given camera, or the front one when none is given. A start of the
    // camera that runs (or is starting) with the same format and rate keeps
    // it running.
    void startCapture(std::shared_ptr<CaptureDevice> device);
    void stopCapture();
    void stopCaptureWithCompletionHandler(StopCompletion completion);
    // Stops the camera but keeps the room-device treatment for pushed frames.
    void stopCaptureForExternalCameraFrames();
    // One camera frame produced elsewhere; a time stamp of 0 or below means now.
    void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::int64_t timestampNs);
    // The camera frame sink, held weakly.
    void setDelegate(std::weak_ptr<rtc::VideoSource> delegate);
    std::shared_ptr<rtc::VideoSource> delegate() const;
    void setCurrentWinID(std::int32_t winId);

    // Desktop and cursor.
    // The desktop frame sink, held weakly; makes the desktop capturer on first use.
    void setShareDelegate(std::weak_ptr<rtc::VideoSource> shareDelegate);
    std::shared_ptr<rtc::VideoSource> shareDelegate() const;
    // Results: 0 when done, kNoDesktopCapturer before setShareDelegate, else
    // the desktop capturer's negative code.
    std::int32_t startScreenShare(std::int64_t desktopId, bool isScreen);
    std::int32_t selectDesktopSource(bool isScreen, std::int64_t desktopId);
    std::int32_t stopScreenShare();
    // As the process quits: the camera, desktop and cursor captures stop and
    // this waits until none of them hands on a frame any more.
    void shutdown();
    void setupFluencyPreferred(bool fluency);
    std::int32_t startMouseCapture();
    std::int32_t stopMouseCapture();
    // One desktop frame from the screen recorder, passed on without a copy.
    void sendDesktopFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer);

    // Drops both sinks and the cursor handler.
    void resetCaptureSinks();

    // From the capturers.
    void capturerDidCaptureVideoFrame(const rtc::VideoFrame& frame) override;
    void didCaptureMouseData(const std::uint8_t* data, std::int32_t dataSize) override;

    // Steps of a camera start.
    std::shared_ptr<CaptureDevice> findDeviceForPosition(std::int64_t position);
    std::optional<CaptureDeviceFormat> selectFormatForDevice(const CaptureDevice& device);
    std::int64_t selectFpsForFormat(const CaptureDeviceFormat& format) const;
    static bool isBYOMCameraDevice(const CaptureDevice* device);
    void setupMirrorEffect(bool isMirror);
    // The portrait form of a room-device camera picture, or nullptr when it stays.
    std::shared_ptr<const rtc::VideoFrameBuffer> byomPortraitPixelBufferIfNeeded(const rtc::VideoFrameBuffer& buffer);

    std::int32_t targetWidth() const { return targetWidth_.load(); }
    std::int32_t targetHeight() const { return targetHeight_.load(); }
    double targetFps() const { return targetFps_.load(); }
    QSizeF selectedSize() const;
    RtcCameraPreviewView* localView() const { return localView_.data(); }
    QWidget* view() const { return localView_.data(); }
    bool hasCaptured() const { return hasCaptured_.load(); }
    bool isBYOMCameraDevice() const { return isBYOMCameraDevice_.load(); }
    // The room-device frame path's converter and stored size.
    const RoomDevicePortrait& roomDevicePortrait() const { return *portrait_; }
    bool isMirror() const { return isMirror_.load(); }
    void setIsMirror(bool isMirror) { isMirror_ = isMirror; }
    std::shared_ptr<MouseDataHandler> mouseHandler() const;
    void setMouseHandler(std::shared_ptr<MouseDataHandler> handler);
    std::shared_ptr<CameraVideoCapturer> capturer() const;
    void setCapturer(std::shared_ptr<CameraVideoCapturer> capturer);
    std::shared_ptr<DesktopVideoCapturer> desktopCapturer() const;
    void setDesktopCapturer(std::shared_ptr<DesktopVideoCapturer> capturer);
    std::shared_ptr<DesktopMouseCapturer> mouseCapturer() const;
    void setMouseCapturer(std::shared_ptr<DesktopMouseCapturer> capturer);
    ReportLog logCallback() const;
    void setLogCallback(ReportLog callback);

private:
    RtcCaptureController(ReportLog reportLog, Backends backends);
    void report(const nlohmann::json& dictionary) const;
    void start(std::shared_ptr<CaptureDevice> device, bool withCompletion, StartCompletion completion);
    void forgetStart();

    std::atomic<std::int32_t> targetWidth_{1280};
    std::atomic<std::int32_t> targetHeight_{720};
    std::atomic<double> targetFps_{30.0};
    QPointer<RtcCameraPreviewView> localView_;
    std::atomic<bool> hasCaptured_{false};
    std::atomic<bool> isBYOMCameraDevice_{false};
    std::atomic<bool> isMirror_{false};

    mutable std::mutex mutex_;
    QSizeF selectedSize_{1280, 720};
    // What the last start asked for, until a stop or a failed start.
    struct Started {
        QString deviceId;
        CaptureDeviceFormat format;
        std::int64_t fps = 0;
        std::uint64_t serial = 0;
    };
    std::optional<Started> started_;
    std::uint64_t startSerial_ = 0;
    std::weak_ptr<rtc::VideoSource> delegate_;
    std::weak_ptr<rtc::VideoSource> shareDelegate_;
    std::shared_ptr<MouseDataHandler> mouseHandler_;
    std::shared_ptr<CameraVideoCapturer> capturer_;
    std::shared_ptr<DesktopVideoCapturer> desktopCapturer_;
    std::shared_ptr<DesktopMouseCapturer> mouseCapturer_;
    ReportLog logCallback_;
    Backends backends_;
    std::unique_ptr<RoomDevicePortrait> portrait_;
};
