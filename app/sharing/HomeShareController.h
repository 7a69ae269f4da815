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

#include "data/ShareScreenDevice.h"
#include "media/ShareCodes.h"

#include "runtime/Clock.h"

#include <nlohmann/json_fwd.hpp>

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class ActivationPolicy;
class AlertPresenter;
class DesktopService;
class DesktopWindowOps;
class HomeShareListener;
class RtcClientPort;
class ShareMenuWindowController;
class XmppJoinRoomItem;
struct RTCDeviceCommandType;
struct RTCP2PDialCommandType;

// What runs beside a home share: the border around the shared window and the
// watch of that window, the annotation overlay with its tool bar, the
// projection module and remote touch control.
class HomeShareHooks {
public:
    virtual ~HomeShareHooks();
    // Border: shown around `rect`, or closed (the overlay hides until the
    // watch sees the window again).
    virtual void showWindowBorder(bool isShow, const QRectF& rect, bool isOnScreen, bool stopShare) = 0;
    virtual void closeBorderWindow() = 0;
    // Starts (or restarts) the watch of the shared window.
    virtual void observerWindowsChanged() = 0;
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
    // a projection (the desktop capture and the module's sender stop, the
    // module is released); the projected window's video again.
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
    // The screen recorder stops tracking the shared window (recorder path).
    std::function<void()> stopObservingSharedWindow;
    // Closes a direct-call window that is the meeting window's content for
    // the share; false when there is none.
    std::function<bool()> closeCallForShare;
};

class HomeShareController final : public QObject, public ShareMenuProtocol {
    Q_OBJECT
public:
    static constexpr rt::Millis kFitDelay{500};
    static constexpr rt::Millis kWindowOverlayDelay{1200};
    static constexpr rt::Millis kOverlayFitDelay{300};
    static constexpr rt::Millis kLaserDelay{200};
    static constexpr rt::Millis kResumeDelay{500};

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
    bool observedWindowFullscreenState = false;
    qint64 observedWindowTransitionDeadline = 0;
    qint64 observedWindowFrontmostGraceDeadline = 0;
    QRectF lastObservedWBFrame;
    QRectF lastStableObservedContentRect;
    std::optional<QString> lastObservedWindowLogKey;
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

    bool hasShare() const { return shareWinVM || shareHighWinVM; }

    // --- Picker entries and choice ---
    void showShareWindowList(const QString& oriNumber, const QString& number, ShareJoinType type, bool isCloseMic,
                             bool isCloseVideo, bool isRecvAudio);
    // Acts only on a ShareScreenDevice.
    void showShareWindowList(const QVariant& device);
    void showShareWindow(const QString& number, const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency,
                         bool isCloseMic, bool isCloseVideo, bool isRecvAudio);
    void showScreenShareMenuWindow(const ShareWindowViewModelPtr& vm);
    // The projection's pick; bound by the projection code.
    std::function<void(const ShareScreenDevice& device, const ShareWindowViewModelPtr& vm, bool isShareVoice,
                       bool isFluency)>
        highSharePicked;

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
    // A success for a share that is no longer wanted: the layer's share stops.
    void dropOrphanShare();
    void changeSource(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool wasFluency);
    void placeBar(int width);
    void loadOverlay(const ShareWindowViewModelPtr& vm);
    void closeBar();
    void operate(const ScreenShareOperateType& operation);
    void sendProjection(const nlohmann::json& message);
    void switchLaser(bool enable);
    ShareMenuController* bar() const;
    bool isMultiShare() const;

    HomeShareServices s_;
    HomeShareHost& host_;
    std::shared_ptr<HomeShareListener> listener_;
};
