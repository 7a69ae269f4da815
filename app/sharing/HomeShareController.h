#pragma once

// A share started from the home window: a share to a number (the real-time
// layer's wireless share, which ends in a meeting or a direct call of the
// target) or a projection to a meeting-room device. The controller keeps the
// share's state, starts, re-picks, switches and ends it, shows the share
// control bar once the share has connected and carries out the bar's
// actions. Main thread: the real-time layer's results hop here first.

#include "sharing/HomeShareHost.h"
#include "sharing/ShareMenuController.h"
#include "sharing/ShareMenuProtocol.h"
#include "sharing/ShareModels.h"
#include "sharing/ShareSourceChange.h"

#include "capture/SharedWindowDescriptor.h"
#include "capture/SharedWindowState.h"
#include "capture/WindowGeometry.h"
#include "capture/WindowServer.h"
#include "data/ShareScreenDevice.h"
#include "media/ShareCodes.h"

#include "runtime/Clock.h"

#include <nlohmann/json_fwd.hpp>

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ActivationPolicy;
class AlertPresenter;
class BorderWindow;
class DesktopService;
class DesktopWindowOps;
class HomeShareListener;
class RtcClientPort;
class ShareMenuWindowController;
class TouchControlConsent;
class TouchControlMark;
class XmppJoinRoomItem;
struct MediaInfo;
enum class KickoutType;
enum class RTCConnectionStatus;
struct RTCDeviceCommandType;
struct RTCP2PDialCommandType;

// The annotation overlay's window as the border and the window watch move it.
class HomeShareOverlay {
public:
    virtual ~HomeShareOverlay();
    virtual void setContentVisible(bool visible) = 0;
    // 25 over the share, 3 above ordinary windows, -1 below them.
    virtual void setLevel(int level) = 0;
    virtual bool isVisible() const = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // The tool bar goes with a shared window that is not shown (minimised)
    // and comes back with it.
    virtual void setToolBarAway(bool away) = 0;
};

// What runs beside a home share: the annotation overlay with its tool bar,
// the desktop observation pass of the window watch, the projection module
// and remote touch control.
class HomeShareHooks {
public:
    virtual ~HomeShareHooks();
    // The overlay's window; none while there is none.
    virtual HomeShareOverlay* overlay() = 0;
    // Closes the overlay's window (the whiteboard is closed first).
    virtual void closeOverlayWindow() = 0;
    // The whiteboard engine forgets the canvas size it was told.
    virtual void resetWindowResized() = 0;
    // The annotation tool bar exists and a tool other than the mouse is chosen.
    virtual bool isDrawingToolSelected() const = 0;
    // Annotation overlay over the shared screen or window of a meeting.
    virtual void loadWhiteboard(bool isScreen, const QRectF& frame, const std::shared_ptr<XmppJoinRoomItem>& room) = 0;
    virtual void fitWhiteboardToBorder() = 0;
    // Closes the whiteboard engine and hides the annotation tool bar.
    virtual void closeWhiteboard() = 0;
    virtual void showWhiteboardTool() = 0;
    virtual bool isLaserToolSelected() const = 0;
    virtual void setOverlayIgnoresMouse(bool ignores) = 0;
    virtual void sendWhiteboardMessage(const QString& type, const QString& message) = 0;
    // Projection: one control message (JSON text) to the module; the end of
    // a projection (its desktop capture stops; the module's own session ends
    // with the stop message); the projected window's video again.
    virtual void sendProjectionInfo(const QString& json) = 0;
    virtual void stopProjection() = 0;
    virtual void resumeHighShareVideo(const ShareWindowViewModelPtr& vm) = 0;
    // Remote touch control of the projected screen ends.
    virtual void endRemoteControl() = 0;
};

// The rest of the application as a home share uses it.
struct HomeShareServices {
    std::shared_ptr<RtcClientPort> rtc;
    // RTCClient operations outside its port.
    std::function<void(const ScreenShareOperateType&)> operateScreenShare;
    std::function<void(const RTCDeviceCommandType&)> sendDeviceCommand;
    std::function<void(const RTCP2PDialCommandType&)> sendP2PDialCommand;
    AlertPresenter* alerts = nullptr;
    DesktopService* desktop = nullptr;
    std::shared_ptr<ActivationPolicy> activationPolicy;
    DesktopWindowOps* desktopOps = nullptr;
    std::shared_ptr<HomeShareHooks> hooks;
    // The share control bar's sources.
    ShareMenuController::Services bar;
    // Application.isMultiShare.
    std::function<bool()> isMultiShare;
    std::function<void(bool)> setMultiShare;
    // A share call record (number, name, share type).
    std::function<void(const QString& number, const QString& name, int shareType)> saveShareRecord;
    // The own account number ("qpnumKey") and display name.
    std::function<std::optional<QString>()> ownNumber;
    std::function<QString()> nickName;
    // The main screen's frame; empty without a screen.
    std::function<QRectF()> mainScreen;
    // Every screen's frame, the main one first.
    std::function<WindowGeometry::Screens()> screens;
    // The window watch reads the screen recorder (else the desktop window
    // service).
    std::function<bool()> usesRecorderPath;
    // The screen recorder starts or stops tracking the shared window, and its
    // state of it (recorder path).
    std::function<void(std::int32_t winID, std::int32_t pid, const QString& title, const QRectF& frame)>
        startObservingSharedWindow;
    std::function<void()> stopObservingSharedWindow;
    std::function<std::optional<SharedWindowState>()> sharedWindowState;
    // The on-screen windows, front to back; none when unreadable.
    std::function<std::optional<std::vector<WindowServerWindow>>()> windowList;
    // Remote touch control's target: the shared area and window (0: a screen).
    std::function<void(const QRectF& rect, std::uint32_t window)> updateRemoteTarget;
    // Closes a direct-call window that is the meeting window's content for
    // the share; false when there is none.
    std::function<bool()> closeCallForShare;
    // Projection to a room device: the real-time layer's desktop capture for
    // it (no completion), the own jid ("" when unknown) and the user's
    // consent to the device's touch control.
    std::function<void(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)>
        startP2PDesktopShare;
    std::function<QString()> ownJid;
    std::shared_ptr<TouchControlConsent> touchConsent;
    // One JSON body on the push socket under a data type.
    std::function<void(const QString& dataType, const nlohmann::json& body)> sendPushData;
};

class HomeShareController final : public QObject, public ShareMenuProtocol {
    Q_OBJECT
public:
    static constexpr rt::Millis kFitDelay{500};
    // How long after its start a projection that no device took may take,
    // its share through a meeting included, before it ends with a notice.
    static constexpr rt::Millis kMeetingFallbackWait{30000};
    static constexpr rt::Millis kWindowOverlayDelay{1200};
    static constexpr rt::Millis kOverlayFitDelay{300};
    static constexpr rt::Millis kLaserDelay{200};
    static constexpr rt::Millis kResumeDelay{500};
    static constexpr rt::Millis kRecorderWatchPeriod{500};
    static constexpr rt::Millis kDesktopWatchPeriod{200};
    static constexpr rt::Millis kWatchFrontGrace{1200};
    static constexpr rt::Millis kFrontGrace{200};
    static constexpr rt::Millis kFullscreenTransition{500};
    static constexpr rt::Millis kPresentationSwitchQuiet{8000};
    static constexpr rt::Millis kSwitchGuard{1500};
    static constexpr rt::Millis kRestoreWindow{20000};

    // `host` outlives the controller (it owns it).
    HomeShareController(HomeShareServices services, HomeShareHost& host, QObject* parent = nullptr);
    ~HomeShareController() override;

    // The real-time layer's listener (results and share-input events).
    std::shared_ptr<HomeShareListener> listener() const { return listener_; }

    // --- State of the home share ---
    ShareWindowViewModelPtr shareWinVM;
    ShareWindowViewModelPtr shareHighWinVM;
    std::optional<ShareScreenDevice> device;
    QPointer<ShareMenuWindowController> shareWinMenuVC;
    std::shared_ptr<ShareMenuViewModel> shareViewModel;
    QString oriNumber;
    QString number;
    ShareJoinType type = ShareJoinType::forRoom;
    bool isCloseMic = true;
    bool isCloseVideo = true;
    bool isRecvAudio = false;
    bool isManualStop = false;
    rt::TimerHandle windowSizeTimer;
    QPointer<BorderWindow> borderWinVC;
    int pendingWhiteboardResizeToken = 0;
    bool observedWindowFullscreenState = false;
    qint64 observedWindowTransitionDeadline = 0;
    qint64 observedWindowFrontmostGraceDeadline = 0;
    QRectF lastObservedWBFrame;
    QRectF lastStableObservedContentRect;
    std::optional<QString> lastObservedWindowLogKey;
    SourceStandIn sourceStandIn;
    QSize lastSentWhiteboardResizeSize;
    std::optional<ShareSourceChange> pendingWhiteboardSourceChangeContext;
    struct PresentationSwitch {
        std::int32_t pid = 0;
        qint64 deadline = 0;
    };
    std::optional<PresentationSwitch> recentPresentationSwitchContext;
    std::optional<QString> desktopObservedCaptureSwitchKey;
    qint64 desktopObservedCaptureSwitchDeadline = 0;
    ShareWindowViewModelPtr desktopObservedPresentationRestoreVM;
    qint64 desktopObservedPresentationRestoreDeadline = 0;
    std::set<std::int32_t> desktopObservedPresentationVisitedWindowIDs;
    // Statistics snapshots with at least one record, for the window's life.
    int statsCount = 0;

    bool hasShare() const { return shareWinVM || shareHighWinVM; }

    // The wireless share this controller asked for, and what became of it.
    // The real-time layer tells every listener of every share's outcome (a
    // meeting's and a call's as well): only the answer to this request is
    // acted on.
    enum class WirelessRequest { none, waiting, connected, cancelled };
    WirelessRequest wirelessRequest() const { return wirelessRequest_; }
    // A wireless share was started for this share elsewhere (a share moved
    // into a meeting, with this controller's listener): its outcome is this
    // share's.
    void awaitWirelessResult() { wirelessRequest_ = WirelessRequest::waiting; }

    // --- Picker entries and choice ---
    void showShareWindowList(const QString& oriNumber, const QString& number, ShareJoinType type, bool isCloseMic,
                             bool isCloseVideo, bool isRecvAudio);
    // Acts only on a ShareScreenDevice.
    void showShareWindowList(const QVariant& device);
    // `waitKey`: the text of the wait while the share connects.
    void showShareWindow(const QString& number, const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency,
                         bool isCloseMic, bool isCloseVideo, bool isRecvAudio,
                         const char* waitKey = "connecting_tips1");
    void showScreenShareMenuWindow(const ShareWindowViewModelPtr& vm);
    // The projection's pick; bound by the projection code.
    std::function<void(const ShareScreenDevice& device, const ShareWindowViewModelPtr& vm, bool isShareVoice,
                       bool isFluency)>
        highSharePicked;

    // --- Projection to a room device ---
    // Starts the projection of `vm` to `device`, or switches the running
    // one to `vm` (refused while its bar is not up yet).
    void didHighShareChangeMode4Lower(const ShareScreenDevice& device, const ShareWindowViewModelPtr& vm,
                                      bool isShareVoice, bool isFluency);
    // The projection runs: its bar, record and touch-control target.
    void showHighScreenShareMenuWindow();
    void highShareError();
    // The user gave up waiting for the projection.
    void cancelHighShareConnecting();
    QPointer<TouchControlMark> touchControlMark;

    // --- Results ---
    // The result line, written on the thread that delivers the result.
    static void logWirelessResult(bool isSuccess, const WirelessShareCode& code);
    void didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code);
    void wirelessForScreenOnly(const QString& roomId, bool inviteMain, const QString& mainNumber);
    void handleActivationPolicyChange(bool isShare);

    // --- Moves into a multi-projection meeting ---
    // A direct call's share goes on from here: its model and its bar, which
    // now reports to this controller.
    void adoptCallShare(const ShareWindowViewModelPtr& vm, ShareMenuWindowController* bar);
    // The high-speed projection ends; a copy of its model, not yet started,
    // becomes this share's model.
    void convertHighSpeedProjection();

    // --- Border, watch and switch of the shared window ---
    // The shared model: the share to a number's, else the projection's.
    ShareWindowViewModelPtr sharedModel() const { return shareWinVM ? shareWinVM : shareHighWinVM; }
    void showWindowBorder(bool isShow, const QRectF& rect, bool isOnScreen, bool stopShare);
    void closeBorderWindow();
    void observerWindowsChanged();
    // The layer's answer to a switch of the shared source (main thread).
    void shareSwitchResult(bool success);
    bool shouldSendWhiteboardSourceChange(const ShareWindowViewModelPtr& model);
    void placeWhiteboardOverlay(const QRectF& rect);
    // The watch's tick on the recorder path, and the follow step it ends in.
    void pollSharedWindowState();
    void applyObservedWindowState(bool isOnScreen, bool isFullscreen,
                                  const std::optional<SharedWindowDescriptor>& replacementWindow,
                                  std::int64_t activeWindowID, QRectF frame);
    void clearPlaySwitchModeIfWindowed(const ShareWindowViewModelPtr& model);

    // --- Desktop observation of the shared window (no recorder state) ---
    // One tick: the state's log line, the four decisions, the follow step.
    void handleDesktopObservedWindowState();
    void logObservedWindowState(const QString& message, const QString& key);
    void handleDesktopObservedPresentationRestoreIfNeeded(const QVariantMap& state,
                                                          const std::optional<SharedWindowDescriptor>& replacementWindow);
    void handleDesktopObservedDirectPresentationRestoreIfNeeded(const QVariantMap& state);
    void handleDesktopObservedWindowClosedIfNeeded(const QVariantMap& state,
                                                   const std::optional<SharedWindowDescriptor>& replacementWindow);
    void handleDesktopObservedCaptureSwitchIfNeeded(const QVariantMap& state,
                                                    const std::optional<SharedWindowDescriptor>& replacementWindow,
                                                    std::int64_t activeWindowID);

    // --- Events of the running share (main thread) ---
    void shareKickout(KickoutType type);
    void shareMeetingEnded(const QString& room);
    void shareDisconnected();
    void callConnectState(RTCConnectionStatus state, const QString& number, const QString& name);
    void beHangup();
    // The bar's statistics follow every snapshot; one non-empty snapshot
    // in ten goes to the service.
    void reportShareStats(const std::vector<MediaInfo>& stats);

    // --- Questions about the shared window ---
    bool isPresentationAppShare() const;
    bool isPresentationToolbarRect(const QRectF& rect) const;
    bool isPresentationAuxiliaryRect(const QRectF& rect) const;
    bool isPresentationAuxiliaryWindow(const std::optional<SharedWindowDescriptor>& window) const;
    bool isPresentationSizedRect(const QRectF& rect) const;
    // True for 0.5 s after each change of the observed full-screen state.
    bool isInFullscreenTransition(bool isFullscreen);
    bool isSharedWindowFrontmost(std::int64_t windowID) const;
    QRectF adjustedShareRect(const QRectF& rect, bool force) const;

    // --- Ending ---
    void clearStatus(bool toMeeting, bool behangup);
    void releaseWinTimer();

    // --- ShareMenuProtocol ---
    void didEndShare() override;
    void didManualEndShare() override;
    void didPauseShare() override;
    void didResumeShare() override;
    void didNewShare() override;
    void showWhiteboardTool() override;
    void didChangeFluency(bool isFluency) override;
    void didShowShareMenu() override;
    void didHideShareMenu() override;
    void didHighShareChangeMode(const SharedWindowState& state) override;

private:
    void connected(const WirelessShareCode::connectSuccess& result);
    // The late success of this controller's own cancelled request: that
    // share stops.
    void dropOrphanShare();
    void changeSource(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool wasFluency);
    // The share bar for `vm`, bound to a new view model and placed.
    ShareMenuController* openBar(const ShareWindowViewModelPtr& vm, bool isRoomWireless);
    void placeBar(int width);
    void bindProjection();
    void showTouchControlMark(bool granted);
    // Touch control and the desktop capture of a projection end.
    void endProjectionCapture();
    // The projection is over: its bar, border, watch, capture and control
    // go, and the home window comes back when the bar had hidden it.
    void endProjection();
    // The projected source is now `vm`: the border, the window watch and
    // touch control's target move to it at once.
    void followProjectedSource(const ShareWindowViewModelPtr& vm);
    void loadOverlay(const ShareWindowViewModelPtr& vm);
    void closeBar();
    void operate(const ScreenShareOperateType& operation);
    void sendProjection(const nlohmann::json& message);
    void switchLaser(bool enable);
    WindowGeometry::Screens screenFrames() const;
    HomeShareOverlay* overlay() const;
    // Pushes the border (and with `overlayToo` the overlay) below and out.
    void orderFollowOut(bool overlayToo, bool hideOverlayContent);
    void updateRemoteTarget(const QRectF& rect, std::int64_t windowID);
    // The shared window's application, with that window in front.
    void activateSharedApplication(const ShareWindowViewModelPtr& model);
    void fitWhiteboardLater();
    ShareMenuController* bar() const;
    bool isMultiShare() const;
    // False when the same decision passed less than 1.5 s ago; otherwise
    // arms the guard for this one.
    bool passSwitchGuard(const QString& key);
    void clearRestoreContext();
    bool isFullscreenFrame(const QRectF& rect) const;
    // Moves the share to `vm`: the projection restarts on it, a share to a
    // number switches with `shared`'s sound and fluency.
    void restartShare(const ShareWindowViewModelPtr& vm, const ShareWindowViewModelPtr& shared);
    // The meeting ended the share: presence back online, then the end.
    void shareEndedByMeeting();

    HomeShareServices s_;
    HomeShareHost& host_;
    std::shared_ptr<HomeShareListener> listener_;
    WirelessRequest wirelessRequest_ = WirelessRequest::none;
    // The wait of a projection's share through a meeting.
    rt::TimerHandle meetingFallbackWait_;
    rt::SteadyTime projectionStartedAt_{};
    // The share to a number is a projection's fall-back to its device's
    // number, asked for as no kind: the real-time layer chose its way.
    bool isProjectionFallback_ = false;
    // A switch of the shared source was sent and its result not yet in.
    bool switchRequested_ = false;
};
