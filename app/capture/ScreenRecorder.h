#pragma once

#include "capture/CaptureSequence.h"
#include "capture/CaptureStream.h"
#include "capture/CaptureTypes.h"
#include "capture/DesktopRecorder.h"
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

#include <atomic>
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
class ScreenRecorder : public QObject, public DesktopRecorder {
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
    void setSelectedDisplay(std::optional<ShareableDisplay> display) override;
    void setSelectedWindow(std::optional<ShareableWindow> window) override;
    void setIsFluency(bool fluency) override;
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
    // The frame receiver of the current share; any thread may read it.
    std::shared_ptr<DesktopFrameReceiver> desktopCaptureController() const;
    void setDesktopCaptureController(std::shared_ptr<DesktopFrameReceiver> controller) override;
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
    // selected." when the selection is missing. Leaving out this process
    // is the one rule that keeps our own windows (menus, share bars, tool
    // strips, whiteboard overlays) out of a shared display: nothing
    // registers them one by one.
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

    // --- Shared-window observation and evaluation (main thread) ---
    // Records the shared window, evaluates it once (publishing what it
    // finds) and re-evaluates it every 0.2 s.
    void startObservingSharedWindow(std::int32_t windowID, std::int32_t pid, const QString& title,
                                    const QRectF& frame) override;
    // Ends the observation and publishes an absent state.
    void stopObservingSharedWindow() override;

    // --- DesktopRecorder ---
    std::vector<ShareableDisplay> shareableDisplays() const override { return availableDisplays.value(); }
    std::vector<ShareableWindow> shareableWindows() const override { return availableWindows.value(); }
    void setCaptureType(CaptureType type) override { captureType = type; }
    std::shared_ptr<SpeakerInjectionSink> speakerInjectionSink() const override { return audioModule; }
    // Evaluates the shared window once and publishes a changed state.
    void updateSharedWindowState();

    // The window the capture should follow.
    struct CaptureTarget {
        std::int32_t windowID = 0;
        QRectF frame;
        bool isPresentationTarget = false;
    };
    // "src|active|onScreen|min|closed|full|pres|presID|fallbackID|{{x, y}, {w, h}}".
    static QString sharedWindowStateKey(const SharedWindowState& state, std::int32_t presentationWindowID,
                                        std::int32_t fallbackWindowID);
    CaptureTarget keynoteCaptureTarget(std::int32_t sourceWindowID, const std::vector<WindowListEntry>& entries,
                                       const std::optional<WindowListEntry>& sourceEntry,
                                       const std::optional<WindowListInfo>& sourceInfo,
                                       const std::optional<WindowListEntry>& fallbackEntry, std::int32_t activeWindowID,
                                       bool isKeynote, bool hasPresentationCandidate, const QRectF& frame) const;
    void switchCaptureWindowIfNeeded(std::int32_t windowID, bool isMinimized, bool isClosed, bool isPresentationTarget,
                                     const QRectF& frame);
    void followCaptureWindowFrameIfNeeded(std::int32_t windowID, bool isMinimized, bool isClosed,
                                          bool isPresentationTarget, const QRectF& frame);
    // Width or height more than 2 pt away from the capture's frame (any
    // non-empty frame when that is zero); a move alone never is.
    bool isCaptureFrameChangeSignificant(const QRectF& frame) const;
    bool isPresentationWindowCandidate(const WindowListEntry& entry, const QString& sourceTitle,
                                       bool requiresLargeFrame) const;
    bool isLargeOnScreenFrame(const QRectF& frame) const;
    // The title hint of a presentation window.
    static bool presentationTitleHint(const QString& title);

    WindowServer& windowServer() const { return *windowServer_; }

    // --- Capture life cycle (main thread) ---
    using StartResult = DesktopRecorder::StartResult;
    using StartCompletion = DesktopRecorder::StartCompletion;
    // Starts capturing the selection and hands every frame to the controller.
    // `completion` learns whether the capture was started; a selection that
    // gives no filter is an error and starts nothing. A lost source is
    // recovered, awaited or ends the share ("k_End_Share").
    void start(StartCompletion completion = {}) override;
    // Stops the capture (or the wait for a window), then drains the audio
    // pipeline; `completion` runs when that is done, or when a stop already
    // under way is done.
    void stop(std::function<void()> completion = {}) override;
    void shutdown() override;
    // Serves starts again after shutdown(), for tests that quit one
    // application and make another in the same process.
    void reopenForTesting();
    // Applies a changed selection or preference to a running capture;
    // requests made while one is queued are served by it.
    void updateCaptureConfiguration();

    // --- Static-frame resend and audio ---
    void startSendSameBufferTimer();
    void stopSendSameBufferTimer();
    // One packet of interleaved 16-bit PCM, from any thread; reaches the
    // audio module on the main thread.
    void handleAudioData(const QByteArray& bytes, std::int32_t samples, std::int32_t channels, std::int32_t sampleRate);
    void deliverAudioData(const QByteArray& bytes, std::int32_t samples, std::int32_t channels, std::int32_t sampleRate);

    // --- Window-restore wait ---
    void startWindowRestoreTimer();
    void stopWindowRestoreTimer();
    void checkWindowRestore();

    // --- Capture-failure recovery ---
    static bool isNoCaptureSourceError(const CaptureError& error);
    // True when the window still exists off screen and its application runs.
    bool shouldWaitForWindowRestore(const CaptureError& error) const;
    // Moves the capture to another window of the application; `done(true)`
    // when it did. The content is read on the capture strand.
    void recoverCaptureWindow(const CaptureError& error, std::function<void(bool recovered)> done);
    std::optional<ShareableWindow> recoveryWindow(const std::vector<ShareableWindow>& windows, std::int32_t pid) const;
    std::optional<ShareableWindow> presentationRecoveryWindow(const std::vector<ShareableWindow>& windows) const;
    // The window server's frame of the window, else its own.
    QRectF currentFrame(const ShareableWindow& window) const;
    // The process exists and is not a zombie.
    static bool isProcessAlive(std::int32_t pid);

    // The name of the notification posted when a lost window ends the share.
    static const QString endShareNotification;

private:
    std::optional<ShareableDisplay> selectedDisplay_;
    std::optional<ShareableWindow> selectedWindow_;
    bool isFluency_ = false;

    const std::shared_ptr<WindowServer> windowServer_;
    const std::unique_ptr<CaptureEngine> captureEngine_;
    const std::unique_ptr<rt::SerialQueue> captureStrand_;
    const std::unique_ptr<rt::SerialQueue> contentStrand_;

    void setRunning(bool running);
    // start() from step 2 on (after a stop it waited for).
    void startAfterStop(StartCompletion completion);
    void startCapture(StartCompletion completion, std::uint64_t startGeneration);
    void runFrameLoop(CaptureSequence sequence, std::uint64_t generation);
    void handleCaptureFailure(const CaptureError& error, std::uint64_t generation);
    // Enters the 0.5 s wait for the window after stopping the engine.
    void enterWindowRestoreWait(std::uint64_t generation);
    void endShare(std::uint64_t generation);
    // The capture moved to `window` because the observed window is gone: the
    // observation follows it, so that what it publishes (the ring round the
    // shared window) shows the window the far end gets.
    void observeWindowTakingItsPlace(const ShareableWindow& window);
    void sendSameBufferTick();

    bool isStarting_ = false;
    bool isShutDown_ = false;
    std::uint64_t startGeneration_ = 0;   // a pending start goes on only while it is unchanged
    std::uint64_t captureGeneration_ = 0; // the capture whose end is still of interest
    bool reconfigurePending_ = false;
    bool restoreCheckInFlight_ = false;
    std::atomic<bool> framesEnabled_{false};
    mutable std::mutex controllerMutex_;
    std::shared_ptr<DesktopFrameReceiver> desktopCaptureController_;
    std::unique_ptr<rt::SerialQueue> frameLoopQueue_;

    // Queued work checks this to know the recorder is still there.
    const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::uint64_t monitorGeneration_ = 0;
    int contentReadsInFlight_ = 0;

    mutable std::mutex frameMutex_; // buffer and interval
    LastFrame lastFrame_;
};
