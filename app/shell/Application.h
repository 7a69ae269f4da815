#pragma once

// The process-wide application object: the main window, the REST provider,
// the app-wide flags, the launch sequence, the two top-level navigations and
// the answers to the real-time layer's login, account, call and invitation
// events. The collaborators come in through Services, so that tests give it
// fakes. Main thread.

#include "base/AppContext.h"
#include "base/CallUi.h"
#include "rtc/AppRtcPort.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class AppDataCache;
class DBProvider;
class DisplayPowerSource;
class FlowFactory;
class MainWindowController;
class PermissionService;
class XmppUserItem;
class ZuvanorAPIProtocol;

class Application final : public QObject, public AppContext {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<AppRtcPort> rtc;
        AlertPresenter* alerts = nullptr;
        std::shared_ptr<FlowFactory> flows;
        std::shared_ptr<CallUi> callUi;
        std::shared_ptr<PermissionService> permissions;
        std::shared_ptr<DisplayPowerSource> displayPower;
        std::shared_ptr<ZuvanorAPIProtocol> provider;
        // Library set-up (step 1 of the launch) and the event-log upload (last step).
        std::function<void()> setupLibs;
        std::function<void()> uploadLogs;
        // Closes the push socket.
        std::function<void()> disconnectPushSocket;
        // The latest reachability value, when one was ever published.
        std::function<std::optional<bool>()> reachability;
        // Runs work on the main thread once the first window is painted and
        // the media framework is loaded off it; at once when unset.
        std::function<void(std::function<void()>)> afterMediaFramework;
        // Stops the helper programs this run started (the room devices' sound
        // bridge and camera program); on quit.
        std::function<void()> stopHelperPrograms;
    };

    static constexpr int screenWidth = 375;
    static constexpr int screenHeight = 667;
    static constexpr rt::Millis raiseDelay{10};
    static constexpr rt::Millis reloginDelay{500};
    static constexpr rt::Millis meetingMoveDelay{500};
    static constexpr int callWindowWidth = 950;
    static constexpr int callWindowHeight = 620;
    // The alert's left edge from the right of the available area, and its
    // bottom edge from its top.
    static constexpr int alertRightInset = 300;
    static constexpr int alertBottomOffset = 220;
    static constexpr auto defaultPort = "5222";

    explicit Application(Services services, QObject* parent = nullptr);
    ~Application() override;

    // The running instance; null before one is made.
    static Application* shared();

    // The launch sequence.
    void start();

    // The port text the real-time client accepts: decimal, an optional sign,
    // 1 to 65535.
    static std::optional<std::int32_t> parsePort(const QString& text);

    // --- AppContext ---
    bool isConWinVCShow() const override { return isConWinVCShow_; }
    bool isMultiShare() const override { return isMultiShare_; }
    void setMultiShare(bool value) override { isMultiShare_ = value; }
    bool isSelfDeactive() const override { return isSelfDeactive_; }
    void setSelfDeactive(bool value) override { isSelfDeactive_ = value; }
    QSize screenSize() const override { return {screenWidth, screenHeight}; }
    QWidget* mainWindow() const override;
    std::shared_ptr<ZuvanorAPIProtocol> provider() const override { return services_.provider; }
    void didLogOff() override;
    void toLoginPage() override;
    void toHomePage() override;
    void relogin(const QString& account, const QString& password) override;
    void scheduleRelogin(const QString& account, const QString& password) override;
    void setupSDK() override;

    QMainWindow* mainWindowWidget() const { return mainWindow_; }
    MainWindowController* mainWindowController() const { return mainWindowController_; }
    const Services& services() const { return services_; }

    // Switches the status menu's join, quick-meeting and book entries.
    static void setMeetingMenuEnabled(bool enabled);
    // The tray and the links hook in here (the shell's AppDelegate).
    static void setMeetingMenuHook(std::function<void(bool)> hook);

    // A link asks to join a meeting.
    void joinMeetingFromLink(const QString& number, const QString& pwd);

    // The reply to the update check.
    void checkUpdateStatus(const nlohmann::json& reply);
    // Shows the forced update panel (replaceable by tests).
    std::function<void(const QString& offered)> showUpdatePanel;
    // The panel once shown.
    QWidget* updatePanel() const;

    // Display sleep and wake.
    void methodScreensDidSleepNotification();
    void methodScreensDidWakeNotification();
    // Ends the signalling session.
    void logout();

    // The real-time layer's events, on the main thread.
    void handleLoginStatus(RTCLoginStatus status, RTCLoginFailure error);
    void handleLogOff();
    void handleUserInfoChanged(const RTCUserChangeType& type);
    void handleIncomingCall(const QString& remoteNum, const QString& nickName, const QString& avatarID,
                            bool hasVideo);
    void handleP2PSynergy(std::optional<bool> accept);
    void handleHangupCall();
    void handleRoomCommand(const std::shared_ptr<XmppInviteRoomItem>& item);
    void handleOtherDevice(bool accepted);

    // The alert shown, when there is one, and whether it shows a call.
    IncomingAlert* callPanel() const { return callPanel_.get(); }
    bool callPanelShowsCall() const { return static_cast<bool>(callItem_); }

    // The receiver registered with the real-time layer.
    const std::shared_ptr<AppRtcEvents>& rtcEvents() const { return events_; }

private:
    void observeNotifications();
    void showTipsAlert(const std::optional<QString>& titleKey, const QString& messageKey, const QString& buttonKey,
                       std::function<void()> onConfirm);
    // A two-button question without count-down; `onConfirm` runs on confirm.
    void askQuestion(const QString& message, std::function<void()> onConfirm);
    void cancelPendingRelogin();
    void placeAndShow(QWidget* window, QSize contentSize, bool setMinimum);
    void closeCallPanel();
    // Forgets the alert (deleted once the current handler has returned).
    void releaseCallPanel(bool closeWindow);
    // Places the alert top right of the primary screen, on top, and shows it.
    void presentIncomingAlert(std::function<void()> accept, std::function<void()> refuse);
    void acceptCall(const std::shared_ptr<XmppUserItem>& caller, bool hasVideo);
    void acceptInvitation(const std::shared_ptr<XmppInviteRoomItem>& item);
    void openCallWindow(const std::shared_ptr<XmppUserItem>& caller, bool hasVideo, bool camera, bool microphone);
    void openMeeting(const CallUi::JoinFields& fields);
    void moveCallIntoMeeting(const std::shared_ptr<XmppInviteRoomItem>& item);
    void moveShareIntoMeeting(const std::shared_ptr<XmppInviteRoomItem>& item);
    void startMovedShare(const QString& roomId);
    void presentUpdatePanel(const QString& offered);

    Services services_;
    rx::DisposeBag bag;
    // The camera and microphone answers of the last answered call only:
    // each answer starts from an empty bag.
    rx::DisposeBag callAccess_;
    QPointer<QMainWindow> mainWindow_;
    MainWindowController* mainWindowController_ = nullptr;
    bool isConWinVCShow_ = false;
    bool isMultiShare_ = false;
    bool isSelfDeactive_ = false;
    // The real-time client tells these events once, however often the
    // server is set up again.
    bool eventsAdded_ = false;
    std::unique_ptr<IncomingAlert> callPanel_;
    std::shared_ptr<XmppUserItem> callItem_;
    std::shared_ptr<XmppInviteRoomItem> inviteItem_;
    rt::TimerHandle pendingRelogin_;
    std::shared_ptr<AppRtcEvents> events_;
    std::unique_ptr<QWidget> updatePanel_;
    // Call panels closed from one of their own handlers.
    rt::ReleaseBin closedPanels_;
};
