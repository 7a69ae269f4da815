#include "media/RtcCaptureController.h"

#include "media/CaptureDevice.h"
#include "media/DesktopVideoCapturer.h"
#include "media/MouseDataHandler.h"
#include "media/RoomDevicePortrait.h"

#include "x11/DesktopCaptureSource.h"
#include "x11/XImageDesktopSource.h"

#include "core/Log.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoSource.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Debug lines carry the tag of the real-time layer and the operation's name.
void console(const char* operation, const QString& text)
{
    logDebug(QStringLiteral("[ZVRTCSDK] [DEBUG]%1 %2").arg(QLatin1String(operation), text));
}

std::int64_t nowNs()
{
    return rt::now().toMSecsSinceEpoch() * 1'000'000;
}

} // namespace

const QString RtcCaptureController::didCaptureVideoFrameNotify = QStringLiteral("didCaptureVideoFrameNotify");

std::shared_ptr<RtcCaptureController> RtcCaptureController::create(ReportLog reportLog, Backends backends)
{
    std::shared_ptr<RtcCaptureController> controller(new RtcCaptureController(std::move(reportLog), std::move(backends)));
    controller->mouseCapturer_->setDelegate(controller);
    return controller;
}

RtcCaptureController::RtcCaptureController(ReportLog reportLog, Backends backends)
    : logCallback_(std::move(reportLog)), backends_(std::move(backends)),
      portrait_(std::make_unique<RoomDevicePortrait>())
{
    capturer_ = std::make_shared<CameraVideoCapturer>(backends_.devices);
    mouseCapturer_ = std::make_shared<DesktopMouseCapturer>(backends_.cursorSource);
    localView_ = new RtcCameraPreviewView();
    // Held by the process-wide managers, the view may outlive every window.
    localView_->setProperty("zt.processLifetime", true);
    localView_->setCaptureSession(capturer_->captureSession());
}

RtcCaptureController::~RtcCaptureController()
{
    // A view placed in a window belongs to the window.
    if (localView_ && !localView_->parent())
        localView_->deleteLater();
}

void RtcCaptureController::report(const nlohmann::json& dictionary) const
{
    ReportLog callback;
    {
        std::lock_guard lock(mutex_);
        callback = logCallback_;
    }
    if (callback)
        callback(dictionary);
}

// Camera

void RtcCaptureController::setVideoTargetWidth(std::int32_t width, std::int32_t height, std::int32_t fps,
                                               std::int32_t bitrate)
{
    (void)bitrate;
    targetWidth_ = width;
    targetHeight_ = height;
    targetFps_ = double(fps);
    {
        std::lock_guard lock(mutex_);
        selectedSize_ = QSizeF(width, height);
    }
    report({{"message", "RtcCaptureController  setVideoTargetWidth"},
            {"_targetWidth", width},
            {"_targetHeight", height},
            {"_targetFps", fps}});
}

void RtcCaptureController::startCapture()
{
    startCaptureCompletionHandler(nullptr);
}

void RtcCaptureController::startCaptureCompletionHandler(StartCompletion completion)
{
    start(nullptr, true, std::move(completion));
}

void RtcCaptureController::startCapture(std::shared_ptr<CaptureDevice> device)
{
    start(std::move(device), false, nullptr);
}

void RtcCaptureController::start(std::shared_ptr<CaptureDevice> device, bool withCompletion,
                                 StartCompletion completion)
{
    const char* operation =
        withCompletion ? "RtcCaptureController::startCaptureCompletionHandler" : "RtcCaptureController::startCapture";
    const auto camera = capturer();
    if (!camera) {
        if (completion)
            completion(QStringLiteral("No camera capturer"));
        return;
    }
    if (!device)
        device = findDeviceForPosition(kFrontCameraPosition);
    const auto format = device ? selectFormatForDevice(*device) : std::nullopt;
    const std::int64_t fps = format ? selectFpsForFormat(*format) : 0;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        if (format && started_ && started_->deviceId == device->uniqueID && started_->format == *format &&
            started_->fps == fps) {
            // Asked again for what runs: a reopen would only lose frames.
            if (completion)
                completion(std::nullopt);
            return;
        }
        started_.reset();
        if (format) {
            serial = ++startSerial_;
            started_ = Started{device->uniqueID, *format, fps, serial};
        }
    }
    if (camera->isRunning())
        camera->stopCapture();
    hasCaptured_ = true;
    isBYOMCameraDevice_ = isBYOMCameraDevice(device.get());
    portrait_->forgetStoredSize();
    if (!format) {
        console(operation, QStringLiteral("No valid formats for device %1")
                               .arg(device ? device->localizedName : QStringLiteral("(null)")));
        report({{"error", "No valid formats for device"}, {"message", "RtcCaptureController startCapture"}});
        camera->completeWithError(std::move(completion), QStringLiteral("No valid formats for device"));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        selectedSize_ = QSizeF(format->width, format->height);
    }
    // A start that failed is no camera running: the next start opens it.
    completion = [weak = weak_from_this(), serial, completion = std::move(completion)](std::optional<QString> error) {
        if (auto self = weak.lock(); self && error) {
            std::lock_guard lock(self->mutex_);
            if (self->started_ && self->started_->serial == serial)
                self->started_.reset();
        }
        if (completion)
            completion(std::move(error));
    };
    if (withCompletion) {
        report({{"message", "RtcCaptureController startCapture"},
                {"_targetWidth", double(format->width)},
                {"_targetHeight", double(format->height)},
                {"_targetFps", fps}});
    }
    console(operation, QStringLiteral("😁😁😁😁😁😁---startCapture---😁😁😁😁😁😁"));
    console(operation, QStringLiteral("😁😁😁---startCapture size: %1, %2, fps: %3")
                           .arg(double(format->width), 0, 'f', 6)
                           .arg(double(format->height), 0, 'f', 6)
                           .arg(fps));
    camera->startCaptureWithDevice(std::move(device), *format, fps, std::move(completion));
}

void RtcCaptureController::forgetStart()
{
    std::lock_guard lock(mutex_);
    started_.reset();
}

void RtcCaptureController::stopCapture()
{
    stopCaptureWithCompletionHandler(nullptr);
}

void RtcCaptureController::stopCaptureWithCompletionHandler(StopCompletion completion)
{
    console("RtcCaptureController::stopCaptureWithCompletionHandler",
            QStringLiteral("😁😁😁😁😁😁---stopCapture---😁😁😁😁😁😁"));
    report({{"message", "RtcCaptureController  _capturer  stopCapture"}});
    isBYOMCameraDevice_ = false;
    hasCaptured_ = false;
    forgetStart();
    if (const auto camera = capturer())
        camera->stopCapture(std::move(completion));
    else if (completion)
        completion();
}

void RtcCaptureController::stopCaptureForExternalCameraFrames()
{
    console("RtcCaptureController::stopCaptureForExternalCameraFrames",
            QStringLiteral("😁😁😁😁😁😁---stopCaptureForExternalCameraFrames---😁😁😁😁😁😁"));
    report({{"message", "RtcCaptureController  _capturer  stopCaptureForExternalCameraFrames"}});
    hasCaptured_ = false;
    forgetStart();
    if (const auto camera = capturer())
        camera->stopCapture();
}

void RtcCaptureController::sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer,
                                           std::int64_t timestampNs)
{
    if (!buffer)
        return;
    rtc::VideoFrame frame;
    frame.buffer = byomPortraitPixelBufferIfNeeded(*buffer);
    if (!frame.buffer)
        frame.buffer = std::move(buffer);
    frame.timestampNs = timestampNs > 0 ? timestampNs : nowNs();
    frame.rotation = 0;
    capturerDidCaptureVideoFrame(frame);
}

void RtcCaptureController::setDelegate(std::weak_ptr<rtc::VideoSource> delegate)
{
    std::shared_ptr<CameraVideoCapturer> camera;
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
        camera = capturer_;
    }
    if (camera)
        camera->setDelegate(weak_from_this());
}

std::shared_ptr<rtc::VideoSource> RtcCaptureController::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void RtcCaptureController::setCurrentWinID(std::int32_t winId)
{
    (void)winId;
}

// Desktop and cursor

void RtcCaptureController::setShareDelegate(std::weak_ptr<rtc::VideoSource> shareDelegate)
{
    std::lock_guard lock(mutex_);
    shareDelegate_ = shareDelegate;
    if (!mouseCapturer_)
        mouseCapturer_ = std::make_shared<DesktopMouseCapturer>(backends_.cursorSource);
    mouseCapturer_->setDelegate(weak_from_this());
    if (!desktopCapturer_) {
        auto source = backends_.desktopSource ? backends_.desktopSource()
                                              : std::unique_ptr<x11::DesktopCaptureSource>(
                                                    std::make_unique<x11::XImageDesktopSource>());
        desktopCapturer_ = std::make_shared<DesktopVideoCapturer>(shareDelegate, mouseCapturer_, std::move(source));
    } else {
        desktopCapturer_->setDelegate(shareDelegate);
    }
}

std::shared_ptr<rtc::VideoSource> RtcCaptureController::shareDelegate() const
{
    std::lock_guard lock(mutex_);
    return shareDelegate_.lock();
}

std::int32_t RtcCaptureController::startScreenShare(std::int64_t desktopId, bool isScreen)
{
    const auto desktop = desktopCapturer();
    const std::int32_t result = desktop ? desktop->startCapturingFromDesktopId(isScreen, desktopId) : kNoDesktopCapturer;
    report({{"message", "RtcCaptureController 开始屏幕捕获"},
            {"desktopId", desktopId},
            {"isScreen", isScreen},
            {"result", result}});
    startMouseCapture();
    return result;
}

std::int32_t RtcCaptureController::selectDesktopSource(bool isScreen, std::int64_t desktopId)
{
    const auto desktop = desktopCapturer();
    const std::int32_t result = desktop ? desktop->selectDesktopSource(isScreen, desktopId) : kNoDesktopCapturer;
    report({{"message", "RtcCaptureController 切换屏幕捕获"},
            {"desktopId", desktopId},
            {"isScreen", isScreen},
            {"result", result}});
    return result;
}

std::int32_t RtcCaptureController::stopScreenShare()
{
    const auto desktop = desktopCapturer();
    const std::int32_t result = desktop ? desktop->stopCapture() : kNoDesktopCapturer;
    report({{"message", "RtcCaptureController 停止屏幕捕获"}, {"result", result}});
    stopMouseCapture();
    return result;
}

void RtcCaptureController::shutdown()
{
    stopScreenShare();
    if (const auto mouse = mouseCapturer())
        mouse->flush();
    if (const auto camera = capturer()) {
        camera->stopCapture();
        camera->flush();
    }
}

void RtcCaptureController::setupFluencyPreferred(bool fluency)
{
    if (const auto desktop = desktopCapturer())
        desktop->selectVideoFluencyPreferred(fluency);
}

std::int32_t RtcCaptureController::startMouseCapture()
{
    const auto mouse = mouseCapturer();
    const std::int32_t result = mouse ? mouse->startCapturer() : kNoDesktopCapturer;
    report({{"message", "RtcCaptureController 捕获高速鼠标"}, {"result", result}});
    return result;
}

std::int32_t RtcCaptureController::stopMouseCapture()
{
    const auto mouse = mouseCapturer();
    const std::int32_t result = mouse ? mouse->stopCapture() : kNoDesktopCapturer;
    report({{"message", "RtcCaptureController 停止捕获高速鼠标"}, {"result", result}});
    return result;
}

void RtcCaptureController::sendDesktopFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer)
{
    if (!buffer)
        return;
    rtc::VideoFrame frame;
    frame.buffer = std::move(buffer);
    frame.timestampNs = nowNs();
    frame.rotation = 0;
    report({{"message", "RtcCaptureController desktopCapturer 发送VideoFrame"},
            {"width", frame.width()},
            {"height", frame.height()},
            {"timeStampNs", double(frame.timestampNs)}});
    if (frame.width() < kMinDesktopFrameWidth || frame.height() < kMinDesktopFrameHeight)
        return;
    if (const auto sink = shareDelegate())
        sink->pushFrame(frame);
}

void RtcCaptureController::resetCaptureSinks()
{
    std::shared_ptr<DesktopVideoCapturer> desktop;
    {
        std::lock_guard lock(mutex_);
        delegate_.reset();
        shareDelegate_.reset();
        mouseHandler_.reset();
        desktop = desktopCapturer_;
    }
    if (desktop)
        desktop->setDelegate({});
    isBYOMCameraDevice_ = false;
    hasCaptured_ = false;
}

// From the capturers

void RtcCaptureController::capturerDidCaptureVideoFrame(const rtc::VideoFrame& frame)
{
    rtc::VideoFrame out = frame;
    if (frame.buffer) {
        if (auto portrait = byomPortraitPixelBufferIfNeeded(*frame.buffer))
            out.buffer = std::move(portrait);
    }
    if (hasCaptured_.exchange(false)) {
        setupMirrorEffect(isMirror_.load());
        rt::NotificationCenter::defaultCenter().post(didCaptureVideoFrameNotify);
    }
    std::shared_ptr<rtc::VideoSource> sink;
    {
        std::lock_guard lock(mutex_);
        if (capturer_)
            sink = delegate_.lock();
    }
    if (sink)
        sink->pushFrame(out);
}

void RtcCaptureController::didCaptureMouseData(const std::uint8_t* data, std::int32_t dataSize)
{
    if (const auto handler = mouseHandler())
        handler->didCaptureMouseData(data, dataSize);
}

// Steps of a camera start

std::shared_ptr<CaptureDevice> RtcCaptureController::findDeviceForPosition(std::int64_t position)
{
    const auto camera = capturer();
    if (!camera)
        return nullptr;
    const auto devices = camera->captureDevices();
    for (const auto& device : devices) {
        if (device && device->position == position)
            return device;
    }
    return devices.empty() ? nullptr : devices.front();
}

std::optional<CaptureDeviceFormat> RtcCaptureController::selectFormatForDevice(const CaptureDevice& device)
{
    const auto formats = CameraVideoCapturer::supportedFormatsForDevice(device);
    std::int32_t width = targetWidth_.load();
    std::int32_t height = targetHeight_.load();
    if (isBYOMCameraDevice_.load() && height > width)
        std::swap(width, height);
    const char* operation = "RtcCaptureController::selectFormatForDevice";
    console(operation, QStringLiteral("😁😁😁++++++++video format targetWidth = %1, targetHeight = %2, targetFps = %3++++++")
                           .arg(width)
                           .arg(height)
                           .arg(targetFps_.load(), 0, 'f', 6));
    std::optional<CaptureDeviceFormat> selected;
    std::int64_t best = std::numeric_limits<std::int32_t>::max();
    for (const auto& format : formats) {
        // Widened so that extreme targets cannot overflow.
        const std::int64_t distance = std::min<std::int64_t>(
            std::llabs(std::int64_t(format.width) - width) + std::llabs(std::int64_t(format.height) - height),
            std::numeric_limits<std::int32_t>::max());
        bool isSelect = false;
        if (distance < best) {
            selected = format;
            best = distance;
        } else if (distance == best && CameraVideoCapturer::isPreferredOutputPixelFormat(format.pixelFormat)) {
            selected = format;
            isSelect = true;
        }
        console(operation, QStringLiteral("😁😁😁++++++++video format selectWidth = %1, selectHeight = %2 isSelect = %3++++++")
                               .arg(format.width)
                               .arg(format.height)
                               .arg(isSelect ? 1 : 0));
    }
    return selected;
}

std::int64_t RtcCaptureController::selectFpsForFormat(const CaptureDeviceFormat& format) const
{
    double maxRate = 0.0;
    for (const auto& range : format.videoSupportedFrameRateRanges)
        maxRate = std::max(maxRate, range.maxFrameRate);
    const double capped = std::min(maxRate, targetFps_.load());
    if (!std::isfinite(capped))
        return 0;
    return std::int64_t(std::trunc(std::clamp(capped, -1e15, 1e15)));
}

bool RtcCaptureController::isBYOMCameraDevice(const CaptureDevice* device)
{
    return device && device->localizedName.contains(QLatin1String("BYOM"), Qt::CaseInsensitive);
}

void RtcCaptureController::setupMirrorEffect(bool isMirror)
{
    const auto camera = capturer();
    if (!camera || !camera->isRunning())
        return;
    report({{"message", "RtcCaptureController  connections  设置镜像"},
            {"isMirror", isMirror},
            {"connectionsCount", camera->connectionCount()}});
    camera->setMirrored(isMirror);
}

std::shared_ptr<const rtc::VideoFrameBuffer>
RtcCaptureController::byomPortraitPixelBufferIfNeeded(const rtc::VideoFrameBuffer& buffer)
{
    if (!isBYOMCameraDevice_.load())
        return nullptr;
    return portrait_->convert(buffer, QSize(targetWidth_.load(), targetHeight_.load()));
}

// Fields

QSizeF RtcCaptureController::selectedSize() const
{
    std::lock_guard lock(mutex_);
    return selectedSize_;
}

std::shared_ptr<MouseDataHandler> RtcCaptureController::mouseHandler() const
{
    std::lock_guard lock(mutex_);
    return mouseHandler_;
}

void RtcCaptureController::setMouseHandler(std::shared_ptr<MouseDataHandler> handler)
{
    std::lock_guard lock(mutex_);
    mouseHandler_ = std::move(handler);
}

std::shared_ptr<CameraVideoCapturer> RtcCaptureController::capturer() const
{
    std::lock_guard lock(mutex_);
    return capturer_;
}

void RtcCaptureController::setCapturer(std::shared_ptr<CameraVideoCapturer> capturer)
{
    std::lock_guard lock(mutex_);
    capturer_ = std::move(capturer);
}

std::shared_ptr<DesktopVideoCapturer> RtcCaptureController::desktopCapturer() const
{
    std::lock_guard lock(mutex_);
    return desktopCapturer_;
}

void RtcCaptureController::setDesktopCapturer(std::shared_ptr<DesktopVideoCapturer> capturer)
{
    std::lock_guard lock(mutex_);
    desktopCapturer_ = std::move(capturer);
}

std::shared_ptr<DesktopMouseCapturer> RtcCaptureController::mouseCapturer() const
{
    std::lock_guard lock(mutex_);
    return mouseCapturer_;
}

void RtcCaptureController::setMouseCapturer(std::shared_ptr<DesktopMouseCapturer> capturer)
{
    std::lock_guard lock(mutex_);
    mouseCapturer_ = std::move(capturer);
}

RtcCaptureController::ReportLog RtcCaptureController::logCallback() const
{
    std::lock_guard lock(mutex_);
    return logCallback_;
}

void RtcCaptureController::setLogCallback(ReportLog callback)
{
    std::lock_guard lock(mutex_);
    logCallback_ = std::move(callback);
}
