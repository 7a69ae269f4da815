#pragma once

// The page of one direct call inside the meeting window: waits for the peer
// (60-second watchdog), shows both parties in a large and a small pane with a
// clock, switches devices from its bottom bar, explains every failure and
// hangs up once.

#include "call_window/CallSharePorts.h"
#include "call_window/CallWindowPorts.h"
#include "call_window/DeviceMenu.h"
#include "capture/SharedWindowDescriptor.h"
#include "base/CallUi.h"
#include "core/SharedEnums.h"
#include "data/ContactItem.h"
#include "kit/ViewGeometry.h"
#include "meeting_window/ConferencePages.h"
#include "media/CallCodes.h"
#include "media/MediaInfo.h"
#include "media/RtcRemoteVideoView.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "sharing/ShareMenuController.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QVariantMap>
#include <QWidget>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class AlertPresenter;
struct AudioDeviceGone;
class ShareMenuWindowController;
class CallStatsWindow;
class CaptureDevice;
class ConferenceToolController;
class ConferenceToolWindowController;
class FlatButton;
class FlippedClipView;
class LevelThrottle;
class QLabel;
class RtcClientPort;
class RTCClientProtocol;
class ScreenInfo;
class ScrollView;
class ShareBorderWindow;
class TrackView;
class VoiceView;
class WindowServer;

class P2PController : public QWidget, public CallPage, public ShareMenuProtocol {
    Q_OBJECT
public:
    struct Services {
        RtcClientPort* rtc = nullptr;
        CallCommandPort* commands = nullptr;
        AudioDeviceList* audio = nullptr;
        AlertPresenter* alerts = nullptr;
        CallWindowHost* host = nullptr;
        // For the floating tool window; none: no tool window.
        const ScreenInfo* screens = nullptr;
        // Follow the system's camera list (off in tests, which drive it).
        bool watchCameras = false;
        // Sharing: the picker, the desktop window service, the window
        // manager's requests, and the window list with the screens.
        SharePickerPort* picker = nullptr;
        DesktopService* desktop = nullptr;
        DesktopWindowOps* desktopOps = nullptr;
        WindowServer* windowServer = nullptr;
        // The screen recorder's tracking; none: the desktop observation only.
        SharedWindowTracker* recorder = nullptr;
        // Several projections share the meeting (the application's flag).
        std::function<bool()> isMultiShare;
        // The share control bar's devices, permissions and window watch.
        ShareMenuController::Services shareBar;
        // The push socket's send; the application's socket when not set.
        std::function<void(const QString& dataType, const nlohmann::json& body)> sendReport;
    };

    // What an opener sets before the call starts.
    struct CallSetup {
        ContactItem contact;
        CallType callType = CallType::incoming;
        // The user's choices; a missing device bans as well.
        bool camera = false;
        bool microphone = false;
        bool remoteHasVideo = false;
    };

    explicit P2PController(const Services& services, QWidget* parent = nullptr);
    ~P2PController() override;

    // A page the window may hold: deleted later once both the window and
    // the holder let go.
    static std::shared_ptr<P2PController> make(const Services& services);
    // An answered call: a new page handed to `install` (which makes it the
    // window's content), then configured from the application's choices.
    static std::shared_ptr<P2PController> openAnsweredCall(const Services& services, const CallUi::CallPage& page,
                                                           const std::function<void(std::shared_ptr<CallPage>)>& install);

    // --- CallPage ---
    QWidget* pageWidget() override { return this; }
    void closeBorderWindow() override;
    void releaseWinTimer() override;
    void closeCall() override;
    void setMagnification(double magnification) override;
    void showMediaInfoWindow() override;

    // --- set-up by the openers ---
    bool banVideo() const { return banVideo_; }
    bool banMic() const { return banMic_; }
    bool banVoice() const { return banVoice_; }
    void setBanVideo(bool value) override;
    void setBanMic(bool value) override;
    void setBanVoice(bool value);
    std::optional<ContactItem> contactItem;
    CallType callType = CallType::call;
    bool remoteBanVoice = true;
    void setContactItem(const ContactItem& contact) override { contactItem = contact; }
    void setCallType(CallType type) override { callType = type; }
    bool hasVideoDevice() const override { return !videoDevices.empty(); }
    bool hasInputDevice() const override { return !inputDevices.empty(); }
    void setRemoteBanVideo(bool ban) override { remoteBanVideo_ = ban; }
    void setRemoteBanMic(bool ban) override { remoteBanMic_ = ban; }
    bool remoteBanVideo() const override { return remoteBanVideo_; }
    bool remoteBanMic() const override { return remoteBanMic_; }
    // connectCallback, statusCallback and hangupCallback: the port's.

    // The openers' common steps: contact, bans, peer state, the waiting
    // title, both panes, then the connect timer (which answers an incoming
    // call).
    void configure(const CallSetup& setup);
    // The same from the application's answered-call page.
    void configure(const CallUi::CallPage& page);
    void setupRemoteName() override;
    void updateLocalMediaUI() override;
    void updateRemoteMediaUI(bool isCloseVideo, bool isCloseMic) override;
    void startConnectTimer() override;
    void connectSuccessed() override;
    void resetLocalVideoView(const std::optional<QVariantMap>& info) override;
    // The camera's preview, shown in this call's panes and handed back (never
    // deleted: the next call shows it again); the earlier one is handed back.
    void takeLocalView(QWidget* view);
    void applyCallInfo(const QVariantMap& info);
    void clearStatus(bool closeChat);
    void setupTitle();
    void setupZoom(double min, double max, double magnification);
    void hideDesktopToolWindow();
    void hideMediaInfoWindow();

    // --- results and closing ---
    // Any thread.
    void didCallResult(CallStatusCode code, const QVariantMap& info);
    // Closing the window by hand: true lets it close.
    bool windowShouldClose();
    void checkMediaAccess(PopoverType type, const std::function<void(bool)>& completion);

    // --- panes ---
    void swapPanes();
    void toggleSmallPane();
    void updateLocalLevel(qint32 level);
    void updateRemoteLevel(qint32 level);
    void updateLocalInfo();

    // --- bar ---
    void clickVideo();
    void clickMic();
    void clickVideoArrow();
    void clickMicArrow();
    void clickQuit();
    void toggleVideo(bool granted);
    void toggleMic(bool granted);
    void setupAudioDevices();
    // Tells in one notice which of the microphone and speaker in use went
    // away and what took their places.
    void tellDevicesGone(const std::optional<AudioDeviceGone>& microphone,
                         const std::optional<AudioDeviceGone>& speaker);
    void setupVideoDevices();
    void showAudioMenu();
    void showVideoMenu();
    void handleMenuSelection(const callwindow::DeviceItem& item);

    // --- the peer's events (GUI thread; the listener hops there) ---
    void didP2PConnectionStatus(RTCConnectionStatus status, const QString& number);
    void didCallAnswered(CallMediaType mediaType);
    void didHangupCall();
    void didRemoteDeviceStatusModify(std::int64_t status);
    void didRemoteVideoView(const RtcRemoteVideoView& view, const std::optional<QSizeF>& size);
    void didUpdateRemoteCursor(QPointF position);
    void didUpdateRemoteCursor(const QByteArray& imageData, QPointF position, QSizeF size);
    void didChangeLocalAudioLevel(qint32 level);
    void didChangeRemoteAudioLevel(qint32 level);
    // The peer's cursor over its shared screen; it goes with the peer's view.
    QPointer<QLabel> imgMouse;
    int shareWidth = 70;
    qint32 tempLocalLevel = 0;
    qint32 tempRemoteLevel = 0;

    // --- statistics ---
    void didUpdateMediaStats(const std::vector<MediaInfo>& stats);
    int statsCount = 0;
    // The peer should be heard (its microphone or camera is on) and nothing
    // of it has come for a few of the statistics' reads (one a second): the
    // banner says it is not responding, and an end of the call meanwhile is
    // told as the lost connection it is.
    void watchPeerMedia(const std::vector<MediaInfo>& stats);
    bool isPeerNotResponding() const { return peerNotResponding_; }

    // --- own share ---
    void clickShare();
    // The picker's choice: leaves full screen, then shares 1 s later.
    void startShareFromPicker(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency);
    // Starts a share, or switches the running one to `vm`.
    void showShareWindow(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency);
    void shareFluencyChanged(bool isFluency);
    void didEndShare() override;
    void hideShareWindow();
    void closeShareListWindow();
    void updateBorderWindow(bool rebuild, bool show, const QRectF& frame);
    void closeForHomeShare();
    void didShareStatus(ScreenShareCode code);
    void shareSwitchResult(bool success);
    void endShareNotified(const QVariantMap& userInfo);
    // Follows the shared window while it is shared (every 0.2 s).
    void startWindowSizeMonitor();
    void normalizePlaySwitchMode(const ShareWindowViewModelPtr& vm);
    void captureWindowTick();
    void desktopObservationTick();
    void followObservedWindow(bool isVisible, bool isFullscreen,
                              const std::optional<SharedWindowDescriptor>& replacementWindow,
                              std::int64_t activeWindowID, const QRectF& frame);
    bool isInObservedTransition(bool isFullscreen);
    bool isObservedWindowFrontmost(std::int64_t windowID);
    void logObservedWindowState(const QString& message, const QString& key);
    // One step of the desktop observation and its decisions.
    void observeDesktopWindowState();
    void handleDesktopObservedPresentationRestoreIfNeeded(const QVariantMap& state,
                                                          const std::optional<SharedWindowDescriptor>& replacement);
    void handleDesktopObservedDirectPresentationRestoreIfNeeded(const QVariantMap& state);
    void handleDesktopObservedWindowClosedIfNeeded(const QVariantMap& state,
                                                   const std::optional<SharedWindowDescriptor>& replacement);
    void handleDesktopObservedCaptureSwitchIfNeeded(const QVariantMap& state,
                                                    const std::optional<SharedWindowDescriptor>& replacement,
                                                    std::int64_t activeWindowID);
    // The recorder path: a recorder and the debug tag (the default).
    bool usesRecorderObservation() const;
    // The screens in root coordinates, the main one first.
    std::vector<QRectF> screenFrames() const;
    // Geometry rules that depend on the shared application.
    bool isSpecialPresentationShare() const;
    bool isPresentationTopStripRect(const QRectF& r) const;
    bool isPresentationAuxiliaryRect(const QRectF& r) const;
    bool isAuxiliaryReplacement(const std::optional<SharedWindowDescriptor>& window) const;
    bool isPresentationLikeOnAnyScreen(const QRectF& r) const;

    // --- ShareMenuProtocol ---
    void didPauseShare() override;
    void didResumeShare() override;
    void didNewShare() override;
    void didClickMic(bool isBan) override;
    void didSelectSpeaker(const AudioDevice& device) override;
    void didStopReceiveAudio() override;
    void didSelectMic(const AudioDevice& device) override;
    void didSelectCamera(const std::shared_ptr<CaptureDevice>& device) override;
    void didChangeFluency(bool isFluency) override;

    ShareWindowViewModelPtr shareWinVM;
    std::shared_ptr<ShareMenuViewModel> shareViewModel;
    QPointer<ShareMenuWindowController> shareWinVC;
    QPointer<ShareBorderWindow> borderWinVC;
    rt::TimerHandle windowSizeTimer;
    // Observation of the shared window (reset by releaseWinTimer).
    bool observedWindowFullscreenState = false;
    qint64 observedWindowTransitionDeadline = 0; // ms since 1970; 0: long past
    qint64 observedWindowFrontmostGraceDeadline = 0;
    QRectF lastStableObservedContentRect;
    std::optional<QString> lastObservedWindowLogKey;
    std::optional<QString> desktopObservedCaptureSwitchKey;
    qint64 desktopObservedCaptureSwitchDeadline = 0;
    // Restore context of a presentation switch.
    ShareWindowViewModelPtr desktopObservedPresentationRestoreVM;
    qint64 desktopObservedPresentationRestoreDeadline = 0;
    std::set<std::int32_t> desktopObservedPresentationVisitedWindowIDs;

    // Level values as the facade reports them (any thread).
    void pushLocalLevel(qint32 level);
    void pushRemoteLevel(qint32 level);

    // State, read by the other parts and by tests.
    bool isClosed() const { return isClosed_; }
    bool isConnectSuccess() const { return isConnectSuccess_; }
    bool isLocalLarge() const { return isLocalLarge_; }
    bool isSmallHide() const { return isSmallHide_; }
    bool stopReceive() const { return stopReceive_; }
    bool isScreenShare = false;
    QString remoteName;
    QString remoteShareName;
    std::optional<QString> sessionId;
    QSizeF remoteSize;
    int connectExpire = 60;
    double curMagnification = 0;
    std::optional<qint64> startTime;
    bool isConnectTimerActive() const { return connectTimer_.isActive(); }
    bool isClockActive() const { return timer_.isActive(); }
    QWidget* remoteView() const { return remoteView_; }
    QWidget* localView() const { return localView_; }
    std::vector<MediaInfo> mediaInfos;

    std::vector<AudioDevice> outputDevices;
    std::vector<AudioDevice> inputDevices;
    std::vector<std::shared_ptr<CaptureDevice>> videoDevices;
    std::optional<AudioDevice> outputDevice;
    std::optional<AudioDevice> inputDevice;
    std::shared_ptr<CaptureDevice> captureDevice;

    // Views.
    ScrollView* scrollView;
    FlippedClipView* clipView;
    QWidget* largeScreen;
    QWidget* largeContainer;
    QLabel* largeIcon;
    QLabel* largeName;
    QLabel* largeHeaderNoVideo;
    QLabel* largeNameNoVideo;
    QLabel* largeMicNoVideo;
    TrackView* smallScreen;
    QWidget* smallContainer;
    QLabel* smallIcon;
    QLabel* smallName;
    QLabel* smallHeaderNoVideo;
    FlatButton* btnHide;
    QWidget* bottomView;
    QWidget* btnView;
    FlatButton* btnVideo;
    FlatButton* btnVideoDevice;
    FlatButton* btnMic;
    FlatButton* btnMicDevice;
    FlatButton* btnShareScreen;
    FlatButton* btnQuit;
    VoiceView* localVoiceView;
    VoiceView* largeView1;
    VoiceView* largeView2;
    VoiceView* smallView1;
    QWidget* shareProgressView;
    QWidget* shareTipsView;
    QLabel* lblShareTips;
    QWidget* peerTipsView;
    QLabel* lblPeerTips;
    QPointer<callwindow::DeviceMenu> deviceMenu;
    QPointer<ConferenceToolWindowController> desktopToolWinVC;
    QPointer<ConferenceToolController> desktopToolVC;
    QPointer<CallStatsWindow> mediaWinVC;
    bool isDesktopToolShow = false;
    bool isShowMediaInfo = false;

    // Names of the level and image properties the panes set, for tests.
    static QString imageName(const QWidget* w);

    // The tool strip's speaker and level; the strip shows only with a name,
    // and only while the call window is out of sight (hidden for a share or
    // minimised): over the call window it would cover the call's own view.
    void showSpeaker(const QString& name, qint32 level);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUI();
    void bindEvent();
    void addObservers();
    void connectTimeout();
    void time();
    void connectExpired();
    void showCallAlert(const QString& title, const QString& message);
    void showCloseConfirmation(bool countdown, bool withKnowTitle);
    void showDesktopToolWindow();
    void updateDesktopToolVisibility();
    void showMenu(std::vector<callwindow::DeviceItem> rows, FlatButton* anchor);
    void placeVideo(QWidget* view, QWidget* pane);
    void layoutPanes();
    void applyButtonIcons();
    void mirrorBan();
    void showShareBar();
    void showMediaInfos();
    void stopRecorderObservation();
    void placeShareBar();
    void clearRestoreContext();
    void removeBorderWindow();
    // True when the decision `key` may act now (then held for 1.5 s).
    bool passObservedDebounce(const QString& key);
    bool followWithRecorder_ = false;
    void watchSystemCameras();

    Services s_;
    std::shared_ptr<RTCClientProtocol> listener_;
    bool banVideo_ = false;
    bool banVoice_ = false;
    bool banMic_ = false;
    bool stopReceive_ = false;
    bool isClosed_ = false;
    // A switch of the shared source was sent and its result not yet in.
    bool switchRequested_ = false;
    // How the call window was shown when the share began: so again after it.
    std::optional<WindowPlacement> placementBeforeShare_;
    // The peer ended the call: the manager has dropped it, so the closing
    // page sends nothing (a new call may already be ringing).
    bool peerHungUp_ = false;
    // What the statistics counted of the peer's media (-1 before the first
    // read), the reads since it last grew, and the banner's state.
    std::int64_t peerBytesHeard_ = -1;
    int quietReads_ = 0;
    bool peerNotResponding_ = false;
    void setPeerNotResponding(bool notResponding);
    bool isLocalLarge_ = true;
    bool isConnectSuccess_ = false;
    bool isSmallHide_ = false;
    bool remoteBanVideo_ = true;
    bool remoteBanMic_ = true;
    QPointer<QWidget> remoteView_;
    // Keeps the peer's view alive while it is not in a pane.
    std::optional<RtcRemoteVideoView> remoteVideo_;
    QPointer<QWidget> localView_;
    rt::TimerHandle connectTimer_;
    rt::TimerHandle timer_;
    std::unique_ptr<LevelThrottle> localThrottle_;
    std::unique_ptr<LevelThrottle> remoteThrottle_;
    rx::DisposeBag bag_;
};
