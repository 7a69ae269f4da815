#pragma once

#include "capture/CaptureStream.h"
#include "capture/CaptureTypes.h"
#include "capture/SharedWindowState.h"
#include "capture/WindowGeometry.h"
#include "capture/WindowServer.h"

#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "runtime/Subjects.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class AudioPipeline;
class CaptureEngine;
class DesktopFrameReceiver;
class SpeakerInjectionSink;

namespace rt {
class SerialQueue;
}
namespace rtc {
class VideoFrameBuffer;
}

// The process-wide screen recorder: the choice of source, the lists of
// shareable displays and windows, the shared window's published state, and
// the capture's life cycle. Its fields belong to the main thread; engine
// work, content reads and window lookups run in order on one capture strand
// and hand their results back to the main thread.
class ScreenRecorder : public QObject {
public:
    using CaptureType = ::CaptureType;

    // The platform pieces; empty ones are the X11 and PulseAudio defaults.
    struct Dependencies {
        std::shared_ptr<WindowServer> windowServer;
        CaptureStreamFactory streamFactory;
        std::shared_ptr<SpeakerInjectionSink> audioModule;
    };

    // Made on first use, from any thread, and never destroyed.
    static ScreenRecorder& shared();

    explicit ScreenRecorder(Dependencies dependencies = {});
    ~ScreenRecorder() override;
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // --- Fields, in declaration order (main thread) ---
    std::vector<rt::TimerHandle> subscriptions;
    CaptureType captureType = CaptureType::display;
    const std::optional<ShareableDisplay>& selectedDisplay() const { return selectedDisplay_; }
    const std::optional<ShareableWindow>& selectedWindow() const { return selectedWindow_; }
    bool isFluency() const { return isFluency_; }
    // Store the value, then apply it to a running capture.
    void setSelectedDisplay(std::optional<ShareableDisplay> display);
    void setSelectedWindow(std::optional<ShareableWindow> window);
    void setIsFluency(bool fluency);
    std::vector<ShareableApplication> availableApps;
    const rx::Relay<std::vector<ShareableDisplay>> availableDisplays{{}};
    const rx::Relay<std::vector<ShareableWindow>> availableWindows{{}};
    const rx::Relay<std::optional<SharedWindowState>> sharedWindowState{std::nullopt};
    bool isAudioCaptureEnabled = false;
    const std::shared_ptr<AudioPipeline> audioPipeline;
    rt::TimerHandle sendSameBufferCancellable;
    rt::TimerHandle observationTimerCancellable;
    rt::TimerHandle windowRestoreCancellable;
    // buffer and interval: see lastFrame().
    std::optional<std::int32_t> observedWindowID;
    std::int32_t observedWindowPID = 0;
    QString observedWindowTitle;
    QRectF observedWindowFrame;
    QRectF currentCaptureWindowFrame;
    std::optional<std::int32_t> pendingCaptureWindowSwitchID;
    QString lastPublishedWindowStateLogKey;
    QString lastPublishedSharedWindowStateKey;
    bool waitingWindowRestore = false;
    std::optional<std::int32_t> restoreWindowID;
    std::int32_t restoreWindowPID = 0;
    QString restoreWindowTitle;
    std::set<std::int32_t> pendingOfficeCloseVerificationWindowIDs;
    std::set<std::int32_t> confirmedClosedWindowIDs;
    bool isSetup = false;
    bool isRunning = false;
    bool isStopping = false;
    std::vector<std::function<void()>> stopWaiters;
    const rx::Relay<bool> isWinClosed{false};
    CaptureEngine& captureEngine() const { return *captureEngine_; }
    std::shared_ptr<DesktopFrameReceiver> desktopCaptureController;
    const std::shared_ptr<SpeakerInjectionSink> audioModule;

    // The last frame handed on and when (seconds since 1970; 0 for none).
    struct LastFrame {
        std::shared_ptr<const rtc::VideoFrameBuffer> buffer;
        double interval = 0;
    };
    LastFrame lastFrame() const;

    // --- Small members ---
    // Pixels per point of the primary screen: 1 on X11, 2 without a screen.
    int scaleFactor() const;
    // True when the shareable content can be read (blocks for the read).
    bool canCaptureScreen() const;

    // --- Capture filter and configuration ---
    // The selected window alone, or the selected display without this
    // program's windows; none with "No display selected." or "No window
    // selected." when the selection is missing.
    std::optional<CaptureFilter> contentFilter(QString* error = nullptr) const;
    CaptureConfiguration streamConfiguration() const;
    // The frame a window capture is sized by: the observed frame, else the
    // window server's, else the window's own.
    QRectF captureFrame(const ShareableWindow& window) const;

    // --- Window lookups (the window server's list, read afresh) ---
    std::optional<WindowListInfo> windowListInfo(std::int32_t windowID) const;
    // The windows of a process of at least 80 × 60, in list order.
    std::vector<WindowListEntry> listedWindows(std::int32_t pid) const;
    // The process still has the window, or a layer-0 window of at least
    // 100 × 100 whose title equals, contains or is contained in `title`
    // (trimmed); with an empty title any such window on screen.
    bool hasMatchingListedWindow(std::int32_t pid, std::int32_t windowID, const QString& title) const;
    // The same over shareable windows, without the layer test; with an empty
    // title any titled window of at least 300 × 200.
    static bool hasMatchingShareableWindow(const std::vector<ShareableWindow>& windows, std::int32_t windowID,
                                           const QString& title);
    // Confirms 0.8 s later, from a fresh content read, that an office or
    // presentation window has really gone.
    void scheduleOfficeCloseVerification(std::int32_t windowID, std::int32_t pid, const QString& title);

    // --- Geometry over the current screens ---
    WindowGeometry::Screens screens() const;
    std::optional<QRectF> bestScreenFrame(const QRectF& r) const;
    bool frameMatchesAnyScreen(const QRectF& r) const;
    bool frameFillsBestScreen(const QRectF& r) const;
    bool isTopStripFrame(const QRectF& r) const;
    bool isAuxiliaryWindowFrame(const QRectF& r, const QRectF& reference) const;

    // --- Shareable content ---
    // Reads the content now and then every 3 s until stopped; `completion`
    // runs on the main thread after the first read (at once when running).
    void monitorAvailableContent(std::function<void()> completion = {});
    void stopMonitoringAvailableContent();
    // One read on the capture strand; lists and selections are assigned on
    // the main thread, then `completion` runs there.
    void refreshAvailableContent(std::function<void()> completion = {});
    // The picker's windows of a content read, against the current displays.
    std::vector<ShareableWindow> filterShareableWindows(const std::vector<ShareableWindow>& windows) const;
    bool isChromeStripWindow(const ShareableWindow& window) const;
    // The window alone at one pixel per point (its icon while minimised);
    // null when neither can be read.
    QImage thumbnailImage(const ShareableWindow& window) const;
    // The whole display; never null (black when it cannot be read).
    QImage thumbnailImage(const ShareableDisplay& display) const;
    QRectF windowListBounds(const ShareableWindow& window) const;
    // The application's name, else the title, else "".
    static QString displayName(const ShareableWindow& window);

    // Evaluates the shared window once and publishes a changed state.
    void updateSharedWindowState();

    WindowServer& windowServer() const { return *windowServer_; }

    // Applies a changed selection or preference to a running capture.
    void updateCaptureConfiguration();

private:
    std::optional<ShareableDisplay> selectedDisplay_;
    std::optional<ShareableWindow> selectedWindow_;
    bool isFluency_ = false;

    const std::shared_ptr<WindowServer> windowServer_;
    const std::unique_ptr<CaptureEngine> captureEngine_;
    const std::unique_ptr<rt::SerialQueue> captureStrand_;

    // Queued work checks this to know the recorder is still there.
    const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::uint64_t monitorGeneration_ = 0;
    int contentReadsInFlight_ = 0;

    mutable std::mutex frameMutex_; // buffer and interval
    LastFrame lastFrame_;
};
