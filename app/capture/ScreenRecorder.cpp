/*
 * Builds and tears down the recorder and turns its current selection into what the capture engine
 * needs: a filter saying what to capture and a configuration saying at which size and rate. The
 * selection setters store a value and then call updateCaptureConfiguration(), which builds both
 * anew for a running capture. Window sizes come from the observed frame or a fresh window list
 * first, because the frame kept in the selection can be out of date. The last frame and the frame
 * receiver sit behind mutexes, since the frame loop uses them off the main thread.
 */
#include "capture/ScreenRecorder.h"

#include "capture/AudioDeviceModuleSink.h"
#include "capture/AudioPipeline.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureLog.h"
#include "capture/DesktopFrameReceiver.h"
#include "capture/SpeakerInjectionSink.h"
#include "capture/WindowGeometry.h"
#include "capture/X11CaptureStream.h"
#include "capture/X11WindowServer.h"

#include "runtime/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <cmath>
#include <limits>
#include <unistd.h>

SpeakerInjectionSink::~SpeakerInjectionSink() = default;
DesktopRecorder::~DesktopRecorder() = default;
DesktopFrameReceiver::~DesktopFrameReceiver() = default;

namespace {

// Width or height in pixels: the whole points, at least 1, times the scale.
int recorderPixelSize(double points, int scale)
{
    // NaN and infinity have no whole number of points, so they count as one point.
    if (!std::isfinite(points))
        return scale;
    // Capped before the conversion to int, which is undefined for values out of range. At scale 1,
    // 800.7 gives 800 and 0.4 gives 1; at scale 2, 800.7 gives 1600.
    const double whole = std::max(std::trunc(std::min(points, 1e6)), 1.0);
    return int(whole) * scale;
}

} // namespace

ScreenRecorder& ScreenRecorder::shared()
{
    // Held by pointer and never deleted, so no destructor runs during static destruction. A
    // function-local static is initialised thread-safely, which lets any thread make the first
    // call.
    static ScreenRecorder* instance = new ScreenRecorder();
    return *instance;
}

ScreenRecorder::ScreenRecorder(Dependencies dependencies)
    : audioPipeline(AudioPipeline::create()),
      audioModule(dependencies.audioModule ? std::move(dependencies.audioModule)
                                           : std::make_shared<AudioDeviceModuleSink>()),
      windowServer_(dependencies.windowServer ? std::move(dependencies.windowServer)
                                              : std::make_shared<X11WindowServer>()),
      captureEngine_(std::make_unique<CaptureEngine>(std::move(dependencies.streamFactory))),
      captureStrand_(std::make_unique<rt::SerialQueue>(QStringLiteral("com.zuvanor.capture.strand"))),
      contentStrand_(std::make_unique<rt::SerialQueue>(QStringLiteral("com.zuvanor.capture.content")))
{
    // The frame loop occupies its queue for as long as a sequence lasts. On the capture strand it
    // would block the very stop that ends it.
    frameLoopQueue_ = std::make_unique<rt::SerialQueue>(QStringLiteral("com.zuvanor.capture.frames"));
}

ScreenRecorder::~ScreenRecorder()
{
    for (auto& s : subscriptions)
        s.cancel();
    sendSameBufferCancellable.cancel();
    observationTimerCancellable.cancel();
    windowRestoreCancellable.cancel();
    framesEnabled_ = false;
    // Ends the running sequence, so that the frame loop returns.
    captureStrand_->async([engine = captureEngine_.get()] { engine->stopCapture(); });
    // The capture strand goes before the frame queue, because the frame loop returns only once the
    // engine's stop has ended its sequence.
    captureStrand_->shutdown();
    contentStrand_->shutdown();
    frameLoopQueue_->shutdown();
}

void ScreenRecorder::setSelectedDisplay(std::optional<ShareableDisplay> display)
{
    selectedDisplay_ = std::move(display);
    // Does nothing while no capture runs; the next start reads the stored value.
    updateCaptureConfiguration();
}

void ScreenRecorder::setSelectedWindow(std::optional<ShareableWindow> window)
{
    selectedWindow_ = std::move(window);
    updateCaptureConfiguration();
}

void ScreenRecorder::setIsFluency(bool fluency)
{
    isFluency_ = fluency;
    updateCaptureConfiguration();
}

std::shared_ptr<DesktopFrameReceiver> ScreenRecorder::desktopCaptureController() const
{
    std::lock_guard lock(controllerMutex_);
    // The caller gets a reference of its own, so a receiver in the middle of a send outlives
    // stop() clearing the field.
    return desktopCaptureController_;
}

void ScreenRecorder::setDesktopCaptureController(std::shared_ptr<DesktopFrameReceiver> controller)
{
    std::lock_guard lock(controllerMutex_);
    desktopCaptureController_ = std::move(controller);
}

ScreenRecorder::LastFrame ScreenRecorder::lastFrame() const
{
    std::lock_guard lock(frameMutex_);
    // Copied as a whole under the lock, so that buffer and time belong to the same frame.
    return lastFrame_;
}

int ScreenRecorder::scaleFactor() const { return windowServer_->screens().empty() ? 2 : 1; }

bool ScreenRecorder::canCaptureScreen() const
{
    QString error;
    return windowServer_->shareableContent(&error).has_value();
}

std::optional<CaptureFilter> ScreenRecorder::contentFilter(QString* error) const
{
    CaptureFilter filter;
    filter.type = captureType;
    if (captureType == CaptureType::window) {
        if (!selectedWindow_) {
            if (error)
                *error = QStringLiteral("No window selected.");
            return std::nullopt;
        }
        filter.window = *selectedWindow_;
        return filter;
    }
    if (!selectedDisplay_) {
        if (error)
            *error = QStringLiteral("No display selected.");
        return std::nullopt;
    }
    filter.display = *selectedDisplay_;
    // This program's windows never appear in a shared display: its
    // application is its process.
    const std::int32_t ownPid = std::int32_t(::getpid());
    for (const auto& app : availableApps)
        if (app.processID == ownPid)
            filter.excludedApplications.push_back(app);
    // The list can be empty before the first content read, or not name this process. An entry is
    // then made up from the process ID, so that the exclusion holds all the same.
    if (filter.excludedApplications.empty())
        filter.excludedApplications.push_back(
            {QCoreApplication::applicationName().toLower(), QCoreApplication::applicationName(), ownPid});
    return filter;
}

QRectF ScreenRecorder::captureFrame(const ShareableWindow& window) const
{
    // The observed frame counts only for the window being observed. A zero frame is passed over,
    // as sizing by it would shrink the capture to one point each way.
    if (observedWindowID && *observedWindowID == std::int32_t(window.windowID) && !WindowGeometry::isZero(observedWindowFrame))
        return observedWindowFrame;
    if (const auto info = windowListInfo(std::int32_t(window.windowID)); info && !WindowGeometry::isZero(info->frame))
        return info->frame;
    return window.frame;
}

CaptureConfiguration ScreenRecorder::streamConfiguration() const
{
    CaptureConfiguration configuration;
    const int scale = scaleFactor();
    // Without a matching selection the size keeps its defaults. contentFilter() gives nothing in
    // that case, and its callers then drop the configuration.
    if (captureType == CaptureType::display && selectedDisplay_) {
        configuration.width = selectedDisplay_->width * scale;
        configuration.height = selectedDisplay_->height * scale;
    } else if (captureType == CaptureType::window && selectedWindow_) {
        const QRectF r = captureFrame(*selectedWindow_);
        configuration.width = recorderPixelSize(r.width(), scale);
        configuration.height = recorderPixelSize(r.height(), scale);
    }
    // Seconds between frames: about 0.033 with fluency on, 0.2 without.
    configuration.minimumFrameInterval = isFluency_ ? 1.0 / 30.0 : 1.0 / 5.0;
    configuration.queueDepth = 5;
    CaptureLog::report(QStringLiteral("streamConfiguration配置项"),
                       nlohmann::json{{"width", configuration.width}, {"height", configuration.height}});
    return configuration;
}

std::optional<WindowListInfo> ScreenRecorder::windowListInfo(std::int32_t windowID) const
{
    const auto list = windowServer_->windowList();
    // A list that can't be had and a window missing from it both give nullopt; callers can't tell
    // the two apart.
    if (!list)
        return std::nullopt;
    for (const auto& w : *list)
        if (w.entry.windowID == windowID)
            return WindowListInfo{w.entry.frame, w.entry.title, w.entry.isOnScreen};
    return std::nullopt;
}

