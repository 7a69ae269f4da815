#pragma once

// The meeting page: toolbar, sources and the page container, local devices,
// meeting identity and clocks. Receives the facade's events through
// MeetingRtcListener, always on the main thread. What later parts of the
// page build on is protected virtual.

#include "sharing/FloatingWindows.h"
#include "kit/OverlayKeyWindow.h"
#include "kit/ViewGeometry.h"
#include "meeting_controller/SharePorts.h"
#include "meeting_controller/MeetingSharePort.h"
#include "meeting_controller/SourceListBuilder.h"
#include "sharing/ShareSourceChange.h"
#include "meeting_window/ConferencePages.h"
#include "meeting_window/ConferenceWindowController.h"
#include "meeting_panels/BaseContainerController.h"
#include "meeting_panels/ChatRules.h"
#include "meeting_panels/PanelToast.h"

#include "core/Permissions.h"
#include "core/SharedEnums.h"
#include "media/CallCodes.h"
#include "media/MediaInfo.h"
#include "media/RoomCodes.h"
#include "media/ShareCodes.h"

#include "capture/SharedWindowDescriptor.h"
#include "capture/WindowGeometry.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "runtime/Subjects.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json_fwd.hpp>

#include <QPointF>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace x11 {
class FrameExtentsWatch;
}

class ActivationPolicy;
class AlertPresenter;
struct AudioDeviceGone;
class ApplyController;
class InviteController;
class InviteWindowController;
class MediaInfoOwner;
class PermissionService;
class QKeyEvent;
class QPDebouncer;
class QUrl;
class WhiteboardSourceChangeDecider;
class ChatController;
class ConferenceToolController;
class ConferenceToolWindowController;
class DesktopWindowOps;
class FluentUIEmoji;
class MemberRoomPort;
class MessageCellView;
class PanelWindow;
class SeperateWindowController;
class ZuvanorAPIProtocol;
class MeetingMemberController;
class CaptureDevice;
class QLabel;
class QScrollArea;
class ScreenInfo;
class TextField;
class ContainerController;
class FlatButton;
class MeetingMediaPort;
class MeetingRtcListener;
class RtcClientPort;
class VoiceView;
struct LayoutPlan;
struct AudioDeviceEntry;
struct DeviceItem;
struct MediaInfo;
class AsyncSocketService;
class RtcRemoteVideoView;
struct RTCMediaStreamFailure;
class MenuPopover;
enum class MediaType;
namespace rt {
class SerialQueue;
}

// RecordStatus and PopoverType come from core/SharedEnums.h.

class ConferenceController : public QWidget, public MeetingPage {
    Q_OBJECT
public:
    // Where the page reads the signed-in user; the defaults read the
    // application's data cache.
    struct UserSource {
        std::function<std::optional<CachedUserSnapshot>()> cachedUser;
        std::function<QString()> effectiveNickName;
    };

    // What the page needs of the application around it. Unset members fall
    // back to the meeting window (leave) or to nothing.
    struct Environment {
        AlertPresenter* alerts = nullptr;
        const ScreenInfo* screens = nullptr;
        // The home window's tab bar is the main window's content.
        std::function<bool()> homeWindowUp;
        std::function<bool()> isMultiShare;
        std::function<void()> sendLeave;
    };

    ConferenceController(RtcClientPort& rtc, MeetingMediaPort& media, UserSource users = {},
                         QWidget* parent = nullptr);
    Environment environment;
    ~ConferenceController() override;

    // Builds the page, registers with the facade and picks the devices (once).
    void viewDidLoad();
    void viewDidAppear();

    // --- MeetingPage ---
    QWidget* pageWidget() override { return this; }
    void setIsClosed(bool closed) override { isClosed = closed; }
    void setIsP2PToRoom(bool value) override { isP2PToRoom = value; }
    void closeBorderWindow() override;
    void releaseWinTimer() override;
    void closeChat() override;
    void copyRoomNumber() override;
    void showMediaInfoWindow() override;
    ContainerController* containerVC() override;
    void setContainerVC(ContainerController* container);

    // --- Toolbar (removed buttons are hidden with width 0) ---
    QWidget* bottomView = nullptr;
    QWidget* btnView = nullptr;
    FlatButton* btnRemark = nullptr;
    FlatButton* btnVideo = nullptr;
    FlatButton* btnVideoDevice = nullptr;
    FlatButton* btnMic = nullptr;
    FlatButton* btnMicDevice = nullptr;
    FlatButton* btnShareScreen = nullptr;
    FlatButton* btnLayout = nullptr;
    FlatButton* btnInvite = nullptr;
    FlatButton* btnMember = nullptr;
    FlatButton* btnChat = nullptr;
    FlatButton* btnRecord = nullptr;
    FlatButton* btnQuit = nullptr;
    FlatButton* btnLocalWB = nullptr;
    int videoWidth = 60, videoDeviceWidth = 16, micWidth = 60, micDeviceWidth = 16, layoutWidth = 60,
        inviteWidth = 60, shareWidth = 85, recordWidth = 60;
    VoiceView* voiceView = nullptr;

    // --- Local media and devices ---
    bool isVideoCmd = false;
    PopoverType popoverType = PopoverType::none;
    std::vector<AudioDeviceEntry> outputDevices;
    std::vector<AudioDeviceEntry> inputDevices;
    std::vector<std::shared_ptr<CaptureDevice>> videoDevices;
    std::shared_ptr<CaptureDevice> captureDevice;
    std::optional<std::uint32_t> outputDevice;
    std::optional<std::uint32_t> inputDevice;
    bool banVideo = false;
    bool banVoice = false;
    bool banMic() const { return banMic_; }
    // Stores the ban and titles the microphone button.
    void setBanMic(bool ban);
    bool stopReceive = false;

    // --- Chat ---
    QString sendTo;
    bool isInputFocus = false;
    bool shouldToggle = true;
    int unread = 0;
    int totoaPageCount = 1;
    int pageIndex = 0;
    int pageSize = 20;
    int pageNumber = 9;
    std::vector<ParticipantPtr> chatMemList;

    // --- Sources and layout ---
    ConferenceSources sources;
    ConferenceViewModelPtr largeVM;
    ConferenceViewModelPtr smallVM;
    ShareUpdateType shareUpdateType;
    bool isScreenSharePuased = false;
    bool shareLoading = false;
    bool isManualStopShare = false;
    // Set while the local user shares (the share's view model lands later).
    bool hasShareWinVM = false;
    // This page's switch of its shared source awaits its result.
    bool shareSwitchRequested = false;
    bool isDesktopToolShow = false;
    bool isDark = false;
    bool isShareWB = false;
    bool hasScreenWBWin = false;
    bool updateCanvasSize = false;
    bool isLaserActive = false;
    // The floating strip, shown once per page when media connect.
    QPointer<ConferenceToolWindowController> desktopToolWinVC;
    QPointer<ConferenceToolController> desktopToolVC;

    // --- Side panels, statistics, invitation ---
    bool isAttached = true;
    bool isShowMediaInfo = false;
    int statsCount = 0;
    QString shareLink;

    // --- Meeting identity, connection and clocks ---
    bool exiting = false;
    bool isClosed = false;
    bool isCloseBySelf = false;
    CallType callType = CallType::create_room;
    bool isConnectSuccess = false;
    bool isP2PToRoom = false;
    QString roomNum;
    QString roomPwd;
    bool isFirstParticipantJoin = true;
    std::optional<std::int64_t> startTime;
    int connectExpire = 30;
    int exitAuto = 0;

    // --- Recording ---
    bool isFirstRecord = true;
    RecordStatus recordStatus = RecordStatus::unstart;
    bool isRecordForHost = true;
    RemoteVideoList recordParams;
    QString recordWinMode = QStringLiteral("gallery");

    // --- Debug test fields (debug builds only, from debug settings) ---
    bool testLocalWB = false;
    int testMyRole = 0;
    QString testSID;
    QString testHost;

    const QString& tempNickName() const { return tempNickName_; }
    // Stores the name, then rebuilds the sources and lays out for the own number.
    void setTempNickName(const QString& name);
    // The own source built again (its name and picture as they are now) and laid out.
    void refreshOwnSource();

    // The room's chat permission; freedom without a meeting or for an unknown text.
    ChatAuthority chatAuthority() const;
    bool isScreenOnlyWindow() const;

    // Rebuilds the sources from the current room; `task` runs on the main
    // thread right after the new list is committed.
    void constructSources(std::function<void()> task);
    void updateDataSourceUIOnMain(bool fromStopShare, std::optional<int> actTypeUser,
                                  std::optional<int> actTypeOther, const QStringList& numbers);
    virtual void updateDataSourceUI(bool fromStopShare, std::optional<int> actTypeUser, std::optional<int> actTypeOther,
                            const QStringList& numbers);
    // Hides (width 0) or shows (width 85) the share button.
    void btnShare(bool shouldHidden);

    // Device choice; also run when devices come and go.
    void setupAudioDevices();
    // Tells in one notice which of the microphone and speaker in use went
    // away and what took their places.
    void tellDevicesGone(const std::optional<AudioDeviceGone>& microphone,
                         const std::optional<AudioDeviceGone>& speaker);
    // The microphone in use could not be opened: shown off, as without one.
    void microphoneFailed();
    void setupVideoDevices();

    // --- Join, watchdog, clock ---
    void joinSuccess(bool isRejoin, bool isWirelessScreenJoin, bool isP2PToRoom);
    void releaseConnectTimer();
    void releaseTimer();
    void connectTimeout();
    void time();
    void connectSuccessed();
    void connectScreenOnly();
    bool hasConnectTimer() const { return connectTimer_.isActive(); }
    bool hasClock() const { return clockTimer_.isActive(); }
    // "01:15", "1:02:05".
    static QString durationText(qint64 seconds);

    // --- Page ---
    void setupRoomUI();
    void setupTitle();
    QWidget* sendView = nullptr;
    FlatButton* btnShowSend = nullptr;
    FlatButton* btnEmoji = nullptr;
    FlatButton* btnPlaceholder = nullptr;
    TextField* txtMsgInput = nullptr;
    FlatButton* btnHidesend = nullptr;
    FlatButton* btnUnread = nullptr;
    QWidget* msgListView = nullptr;
    QScrollArea* scrollView = nullptr;
    QWidget* tipView = nullptr;
    QLabel* lblTips = nullptr;
    QWidget* recordView = nullptr;

    // --- Video requests and container callbacks ---
    void requestVisibleVideo(const ConferenceSources& shown);
    void exitGalleryLayout();
    void setWhiteboardToolButton(const QString& type, bool enabled);
    void switchWhiteboardBackground(bool dark);
    void whiteboardHistoryDealt();
    void setLaserActive(bool active);
    // The whole screen the local user shares; none for a window share (set by the share parts).
    std::optional<QRect> sharedScreenFrame;

    // Completed rebuilds (a superseded one is not committed).
    quint64 committedGeneration() const { return committedGeneration_; }

    // --- Meeting window: real-time callbacks, alerts and closing ---
    // What the window's callbacks and teardown use of the application. Unset
    // functions and null pointers do nothing (the activation policy and the
    // URL opener have process-wide defaults).
    struct WindowServices {
        std::function<void(const RTCRoomCommandType&)> sendRoomCommand;
        std::function<void(const ScreenShareOperateType&)> operateScreenShare;
        PermissionService* permissions = nullptr;
        // Shared: an activation that is due still runs after the page has gone.
        std::shared_ptr<ActivationPolicy> activationPolicy;
        std::function<void(const QUrl&)> openUrl;
        // The local share's parts, the window manager's requests for the shared
        // application and the text toast.
        MeetingSharePort* share = nullptr;
        DesktopWindowOps* desktopOps = nullptr;
        std::function<void(QWidget*, const QString&)> toast;
    };
    WindowServices windowServices;
    enum class CloseReason { leave, end, removed, roomClosed, timeout, terminate, other };
    void closeChat(CloseReason reason);

    // Facade events, on the main thread (the listener moves them here).
    void didMediaConnectionState(RTCConnectionStatus state, const QString& peerNumber, RTCConnectionType connType);
    void didRemoteVideoViewRoom(QWidget* view, QSizeF size, const QString& sourceNumber);
    void didUpdateRemoteCursor(QPointF position);
    void didUpdateRemoteCursor(const QByteArray& imageData, QPointF position, QSizeF size);
    void didShareStatus(ScreenShareCode code);
    void shareSwitchResult(bool success);
    void didHostControl(const QString& toNumber, std::int64_t action);
    void didRoomClosed(const QString& room);
    void didLeaveRoom(bool isOtherJoin);
    // Handed on unchanged: temporary co-host, chat, levels and statistics.
    virtual void didTemporaryCohostGranted(const QString& validTime);
    virtual void didTemporaryCohostExpired();
    virtual void didReceiveChat(const QString& number, const QString& nickName, const QString& type,
                                const QString& content, bool isPrivate);
    virtual void didChangeLocalAudioLevel(int level);
    virtual void didChangeMemberAudioLevel(int level, const QString& sourceNumber);
    virtual void didUpdateMediaStats(const std::vector<MediaInfo>& stats);

    // True when access is granted; otherwise an alert offers the settings.
    bool checkMediaPermission(MediaType kind, const std::function<void(bool)>& completion);
    void handleActivationPolicyChange(bool isShare);

    QPointer<QLabel> imgMouse;
    std::vector<MediaInfo> mediaInfos;

    // Hides the share bar, border and picker (a teardown step too).
    virtual void hideShareWindow();
    // Share results, host requests and the end of the meeting.
    std::vector<QPointer<ApplyController>> applyPanels;
    void showApplyPanel(std::uint8_t type);
    // Closes the open host requests unanswered.
    void closeApplyPanels();
    void leaveAfterRemoval(CloseReason reason = CloseReason::removed);
    // Terminates the own share and drops it, with its whiteboard, overlay and
    // border; the meeting window shows again as the share found it.
    void endOwnShare(const char* function, int line);
    void syncWhiteboardFrameToBorder();
    void fitWhiteboardToScreen();
    // The share parts record a started switch here.
    WhiteboardSourceChangeDecider& sourceChangeDecider();
    std::optional<ShareWindowInfo> currentShare() const;

    // Closing asks first; the quick chat bar, reactions, the statistics
    // window and the invitation panel.
    struct AuxWindows {
        QPointer<QWidget> memberWindow;
        QPointer<QWidget> detachedChat;
        QPointer<QWidget> detachedMembers;
        QPointer<QWidget> sharePicker;
        QPointer<QWidget> shareBar;
    };
    AuxWindows auxWindows;
    // Close requests of `window` go through windowShouldClose (the meeting
    // window is watched from viewDidLoad on).
    void watchWindow(QWidget* window);
    // Installs the quick input's key handling, the outside-click collapse and
    // the meeting window's delegate (again whenever the page moves to another window).
    void bindWindowDelegate();
    bool windowShouldClose(QWidget* window);
    // The user's close: asks unless the meeting UI is already closed.
    void requestClose();
    // Closes the meeting window without asking.
    void closeSilently();
    // Leave (member) or leave/end (host and co-host), after the user confirms.
    void showLeaveConfirmation();
    void windowDidResignKey();
    void windowDidBecomeKey();
    void windowDidEndLiveResize();
    // Return (quickSendKey 0) or Ctrl+Return (1) in the quick input; true when sent.
    bool handleInputKey(QKeyEvent* event);
    // Fills the reaction grid with new items.
    void setReactionEmojis(const std::vector<const FluentUIEmoji*>& emojis);
    void reactionClicked(const QString& name);
    // The chat send of the page (the panel's own parts bind it).
    virtual void sendMessage(const QString& content, const QString& type, const QString& toNumber,
                             const QString& toNickName);
    std::function<void(const QString&, const QString&, const QString&, const QString&)> chatSender;
    // Statistics window: show, or hide and drop when shown.
    void toggleMediaInfoWindow();
    std::shared_ptr<MediaInfoOwner> mediaInfo;
    void showInviteWindow(const QString& text);
    QPointer<InviteWindowController> inviteWinVC;
    QPointer<InviteController> inviteController;

protected:
    // Steps of the teardown the share and panel parts fill in.
    virtual void stopShareFromMenu();
    virtual void closeLocalWhiteboardWindow();
    virtual void closeDesktopToolWindow();
    virtual void closeScreenWhiteboardWindow();
    virtual void closeMediaInfoWindow();
    virtual void closeInviteWindow();
    virtual void closeWindow();
    // The whiteboard over a watched share (the container's).
    virtual void openShareWhiteboard(const QString& joinJson);
    virtual void closeSidePanelWindows();
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool closingSilently_ = false;
    std::shared_ptr<QPDebouncer> liveResizeEnd_;
    QPointer<QWidget> watchedWindow_;
    void showEvent(QShowEvent* event) override;
    // Tips alert of the meeting window (none in a screen-only window).
    void showWindowTips(const std::optional<QString>& titleKey, const QString& message, int remain = 3,
                        std::function<void()> handler = {}, bool evenScreenOnly = false);
    void showWindowToast(const QString& key);
    void sendRoomCommand(const RTCRoomCommandType& command);
    // The shared window itself in front (the screen's share: the program's top window).
    void activateSharedApp(std::int32_t pid, std::int64_t window);
    std::shared_ptr<WhiteboardSourceChangeDecider> sourceChangeDecider_;
    QString ownMeetingNumber() const;

protected:
    // Later parts of the page fill these in.
    virtual void setupChatUI();
    virtual void bindButtonStates();
    virtual void bindEvent();
    virtual void setupButtonTitles();
    // False when nothing was switched on: no device, or access refused.
    virtual bool closeMic(bool close, bool sendAct);
    virtual bool closeCamera(bool close, bool sendAct);
    virtual void refreshSidePanels();
    virtual void hideWhiteboardTool();
    virtual void updateRemarkButton(const ConferenceViewModelPtr& source);
    virtual void closeWhiteboard();
    virtual void showShareProgress(const QString& name, bool paused);
    virtual void setShareBarBanVoice(bool ban);
    virtual void setShareBarCaptureDevice(const std::shared_ptr<CaptureDevice>& device);
    virtual void updateShareState(const ConferenceViewModelPtr& large, const QString& host,
                                  const QString& whiteboardName);
    virtual void setDesktopToolSelfShare(bool selfShare);
    virtual void showDesktopTool();
    // The window a double-click on the strip brings forward.
    void setDesktopToolMainWindow(QWidget* window);
    virtual void closeVoice(bool close);
    virtual void stopReceiveAudio(bool isStop);
    // The annotation tool bar: whether one exists, and one button state for it.
    virtual bool hasToolBar() const;
    virtual void applyToolButtonState(const QString& type, bool enabled);
    virtual void setToolBarDark(bool dark);
    virtual void sendWindowResized(const QString& json);
    // The size of the shared screen to the board over it (as when its history is dealt).
    void sendSharedScreenSize();
    // The tool bar was made: it gets the last state of every button type.
    void toolBarCreated();
    virtual void applyInitialLayout();
    virtual void applyScreenOnlyLayout();
    void writeHistoryRecord();

    RtcClientPort& rtc() { return rtc_; }
    MeetingMediaPort& media() { return media_; }
    ConferenceWindowController* windowController() const;
    void applyLayoutPlan(const LayoutPlan& plan);
    // The meeting's name as the title shows it.
    virtual QString meetingDisplayName() const;
    void resizeEvent(QResizeEvent* event) override;

    // --- Devices and toolbar ---
public:
    // The record bar's pause-or-resume and end buttons.
    FlatButton* btnResume = nullptr;
    FlatButton* btnEnd = nullptr;
    // The local microphone level, shown by voiceView.
    const rx::Relay<qint32> localLevelSignal{0};
    // The application-wide press filter and the move/resize watch (see addLocalMonitor).
    QObject* eventMonitor = nullptr;
    QObject* globalUpMonitor = nullptr;
    // Frames the window manager changes without a move (borders given back
    // on a restore): the side window and the detached panels follow.
    std::shared_ptr<x11::FrameExtentsWatch> frameExtentsWatch_;

    // Stores the ban and shows the camera button's image for it.
    void setBanVideo(bool ban);
    // The first source of the own number (none without a saved number).
    ConferenceViewModelPtr ownSource() const;
    // The option menu above a toolbar button; `relativeTo` in btnView coordinates.
    void showPopoverList(const QRect& relativeTo, std::vector<DeviceItem> source);
    MenuPopover* popover() const;
    // Rows of the audio device menu.
    std::vector<DeviceItem> audioDeviceItems() const;
    void showCameraMenu();
    void handleMenuChoice(const DeviceItem& item);
    void openAudioDeviceMenu();
    void openCameraMenu();
    void addLocalMonitor();
    // Removes both monitors (the window's close runs it).
    void removeLocalMonitors();
    // Runs the level glyph's update, as the throttled level stream does.
    virtual void showLocalLevel(qint32 level);

protected:
    // Capture access for the camera or the microphone (checkMediaPermission):
    // calls `completion` with the answer and returns it.
    virtual bool checkMediaAccess(MediaType kind, std::function<void(bool)> completion);
    // The share control bar's model while a share runs (nothing without one).
    virtual void setShareBarBanVideo(bool ban);
    virtual void setShareBarBanMic(bool ban);
    virtual void setShareBarStopReceive(bool stop);
    // Side panels closed as the meeting ends ("app_terminal_notify").
    virtual void closeChatPanels();
    virtual void operateScreenShareTerminal();
    // Fits the whiteboard overlay to the border window less 3 on each side;
    // false without a border window.
    virtual bool fitWhiteboardToBorder();
    // Collapses the quick chat bar.
    virtual void collapseChatBar();
    // Toolbar clicks whose actions other parts of the page carry out.
    enum class ToolbarAction {
        localWhiteboard, remark, shareScreen, layout, invite, member, chat, unread, record, resume, end, quit,
        showSend, emoji, hideSend, placeholder
    };
    virtual void toolbarAction(ToolbarAction action);
    // The recording rows of the option menu.
    virtual void handleRecordChoice(const DeviceItem& item);
    // A notice: title and text keys, "know_title", count-down 3, width 400.
    void showNotice(const QString& titleKey, const QString& textKey);
    void bindToolbarClicks();
    void bindObservers();
    void ownNameChanged();
    void endShareNotified(const rt::Notification& notification);
    void meetingWindowMovedOrResized(QWidget* moved, bool resized);
    // The local monitors' part of eventFilter: presses, moves and resizes; never consumes.
    void monitorEvent(QObject* watched, QEvent* event);

    // --- Statistics and recording ---
public:
    // The display copies of the latest statistics snapshot.
    // The push socket the statistics report goes out on (the shared one when unset).
    AsyncSocketService* statsSocket = nullptr;
    QLabel* imgRecordStatus = nullptr;
    QLabel* txtRecordStatus = nullptr;

    // The facade's statistics, level, failure and remote-view events; any
    // thread (the work runs on the main thread, nothing once the page is gone).
    void didChangeAudioLevel(qint32 level, const QString& number, const QString& sourceNumber);
    void didMediaStreamFailure(const RTCMediaStreamFailure& failure);
    void didRemoteVideoViewRoom(const RtcRemoteVideoView& view, QSizeF size, const QString& sourceNumber);
    // The records as the statistics windows show them.
    std::vector<MediaInfo> displayMediaInfos(const std::vector<MediaInfo>& stats) const;

    void showRecordMenu();
    std::vector<DeviceItem> recordMenuItems() const;
    void togglePauseRecording();
    void stopRecording();

protected:
    // Sends one statistics text (records ending in ";") under `number`; empty text: nothing.
    virtual void sendMediaStatsReport(const QString& text, const QString& number);
    virtual void setStatisticsWindowInfos(const std::vector<MediaInfo>& infos);
    virtual void setShareBarMediaInfos(const std::vector<MediaInfo>& infos);
    virtual void setShareBarVoiceLevel(qint32 level);
    // The floating tool window's speaking mark for `source`.
    virtual void updateDesktopToolSpeaker(const ConferenceViewModelPtr& source);
    // The member list refreshes its speaking marks.
    virtual void pushSpeakerSignal();
    virtual void showToast(const QString& key);
    virtual void remoteVideoSizeChanged(const RtcRemoteVideoView& view, QSizeF size, const QString& sourceNumber);
    // Host or co-host of the current room: only they steer the recording.
    virtual bool mayControlRecording() const;
    void ensureRecordBar();
    void beginRecording();
    void pauseRecording();
    void resumeRecording();
    void endRecording(bool withNotice);
    void applyRecordLooks(RecordStatus reached);

private:
    void banMicChanged();
    QPointer<MenuPopover> popover_;
    bool buttonStatesBound_ = false;
    rx::DisposeBag deviceBag_;
    rt::TimerHandle canvasFitTimer_;

    // Side panels and chat
public:
    // Created on demand, owned by the page.
    QPointer<ChatController> chatVC;
    QPointer<MeetingMemberController> memberVC;
    // The meeting's chat, oldest first.
    std::vector<panels::MessageItem> msgList;
    // Replaces the standard toast (tests).
    PanelToast pageToast = showPanelToast;
    // A room event (main thread): tips, title, toolbar and panels, then the rebuild.
    void didRoomStatusChange(std::optional<int> actTypeUser, std::optional<int> actTypeOther,
                             const QStringList& numbers);
    // Shows the message as a bubble, stamps its time line, appends it and refreshes the chat.
    void addChatMessage(panels::MessageItem item);

    // What the panels need of the application; unset members do nothing.
    struct PanelServices {
        std::function<void(const QString& say, const QString& type, const QString& toNumber)> sendChatMessage;
        std::function<void(const RTCRoomControlCommandType&)> sendRoomControl;
        std::shared_ptr<ZuvanorAPIProtocol> api;
        MemberRoomPort* memberRoom = nullptr;
        std::function<void(const RTCRoomCommandType&)> sendRoomCommand;
        // The service's share-link base (sys_config.url_room_share) and the own nickname.
        std::function<std::optional<QString>()> shareLinkBase;
        std::function<QString()> ownNickName;
    };
    PanelServices panelServices;
    QPointer<BaseContainerController> baseContainerVC;
    QPointer<PanelWindow> memberWinVC;
    QPointer<SeperateWindowController> seperateChatWinVC;
    QPointer<SeperateWindowController> seperateMemberWinVC;
    // Shown bubbles, newest first, and retired ones kept for reuse.
    std::vector<QPointer<MessageCellView>> msgCellList;
    std::vector<QPointer<MessageCellView>> reuseMsgCellList;
    // Fades out bubbles shown for 4 s (2 s), then keeps them for reuse; run by the meeting clock.
    void retireChatBubbles();
    // Members on the member button: one less for a large "109" share stream.
    int memberCount() const;
    void sendChatMessage(const QString& content, const QString& type, const QString& toNumber,
                         const QString& toNickName);
    // Asks for the next older page of the chat (one request at a time).
    void loadNextChatPage();
    // Merges a history page and ends the panel's wait; false for a reply without "data".
    bool handleChatLogPage(const nlohmann::json& reply);
    void setChatPermission(ChatAuthority permission);
    // Toggles or shows a page of the side panel (the toolbar's member and chat buttons).
    void showSidePanel(CurrentPage page);
    void memberClicked();
    void chatClicked();
    void detachPane(CurrentPage page);
    void attachPane(CurrentPage page);
    void closeSidePanels();
    // Where the side window of a meeting window goes (outer frames, in the
    // available area of the meeting window's screen): beside it on a side
    // with room for `sideWidth`; else beside it once the meeting window has
    // moved the least that makes room; else over its right edge, where the
    // page then leaves room for it (see dockedSideFrame).
    struct SideWindowPlace {
        QRect side;
        // The meeting window's new outer frame where it has to move.
        std::optional<QRect> meeting;
    };
    // `clear` is what a side window over the meeting window leaves free of
    // it: its title bars on top, its tool bar below.
    static SideWindowPlace sideWindowPlace(const QRect& meeting, const QRect& area, int sideWidth,
                                           const QMargins& clear = {});
    // A docked side window: at the meeting window's right edge, its height,
    // kept inside the screen's area; over the meeting window's right part
    // when the screen has no room beside it, between the bands of `clear`.
    static QRect dockedSideFrame(const QRect& meeting, const QRect& area, int sideWidth, const QMargins& clear = {});
    // Where a detached panel window of `size` opens (outer frames): on the
    // meeting window's screen, over none of `keepClear` (its title bars,
    // tool bar and own tile), covering the other panel windows and then the
    // meeting window the least, nearest its right edge. Where only a move of
    // the meeting window makes such room, `meetingShift` is that move (the
    // panels over the meeting window go with it).
    struct PanelSpot {
        QRect frame;
        int meetingShift = 0;
    };
    static PanelSpot panelSpot(const QSize& size, const QRect& meeting, const std::vector<QRect>& keepClear,
                               const std::vector<QRect>& others, const QRect& area, bool meetingMayMove);
    // The width at the page's right edge that a docked side window covers;
    // the page lays out its tiles and tool bar beside it.
    int sidePanelInset() const { return sidePanelInset_; }
    // The share link for a service code: only [A-Za-z0-9_-]{1,64} on an https base.
    static std::optional<QString> shareLinkFor(const std::optional<QString>& base, const QString& code);
    // Fetches the share link once, then shows the invitation.
    void fetchShareLink();
    void inviteClicked();
    // Quick chat bar: tab, collapse, emoji and placeholder clicks.
    bool quickChatOpen = false;
    void quickChatTabClicked();
    void quickChatCollapseClicked();
    void emojiButtonClicked();
    void placeholderClicked();
    // Places the tab and the bar for the open or collapsed state (the page layout calls it).
    void layoutQuickChat();

protected:
    // The own share ends because another member became presenter.
    virtual void stopShareForPresenterChange();
    // The floating notice of a new message over the video.
    virtual void showChatBubble(const panels::MessageItem& item);
    // The tips alert of room events (count-down, none in a screen-only window).
    void showRoomTips(const std::optional<QString>& title, const QString& message, int remain);

private:
    void roomEventCameraBackOn();
    void refreshChatPanel();
    void chatSendCallback(const QString& content, const QString& type, const QString& toNumber,
                          const QString& toNickName);
    void createChatPanel();
    void setupChatPanel();
    void createMemberPanel();
    void showSideWindow(CurrentPage page);
    void layoutChatBubbles();
    void setQuickChatTyping(bool typing);
    rx::Disposable chatLogRequest_;
    bool chatLogLoading_ = false;
    rx::Disposable shareCodeRequest_;
    void updateUnreadBadge();

private:
    void buildToolbar();
    void layoutPage();
    // Follows the side window: the page's inset, and the meeting window's
    // place once the side window has gone.
    void updateSidePanelInset();
    void sideWindowGone();
    // The meeting window's bands a side window over it leaves free.
    QMargins meetingBands() const;
    // What no panel window covers, in global coordinates: the title bars,
    // the tool bar's buttons and the own tile.
    std::vector<QRect> meetingKeepClear() const;
    // The side window follows the meeting window: beside it where the
    // screen has room, over its right part between its bands where not;
    // back from maximised (or full screen) it goes beside it as when it
    // opened, the meeting window moving to make room.
    void followMeetingWindow();
    // A side window widened or moved by hand.
    void sideWindowResized();
    void sideWindowMoved();
    // Detached panels moved off what they may not cover.
    void keepDetachedPanelsClear();
    void moveMeetingWindow(const QRect& outerFrame);
    // The meeting window goes back where it was once no panel window is left
    // (asked after the closing window has gone).
    void restoreMeetingPlace();
    void restoreMeetingPlaceLater();
    int sidePanelInset_ = 0;
    bool sideOnLeft_ = false;
    // The side window's width inside its frame (widened by hand, say), and
    // the outer frame last given to it.
    int sideWidth_ = 360;
    QRect sideFrameSet_;
    void setSideFrame(const QRect& outerFrame);
    // The meeting window's frame when it came back from maximised or full
    // screen, until its new geometry arrives.
    std::optional<QRect> restoredFrom_;
    // The meeting window's frame before it moved to make room for the side
    // window, and where it moved to (inner frames).
    std::optional<QRect> meetingMovedFrom_;
    QRect meetingMovedTo_;
    // The tool bar row centred in the bottom bar at its buttons' widths.
    void layoutToolbarRow();
    void placeToolbarRow();
    void setButtonWidth(FlatButton* button, int width);
    // Widens a tool bar button whose title is wider than its set width (a
    // button set to 0 stays hidden); after every title change.
    void fitButtonWidth(FlatButton* button);
    // "member", with the member count when asked (the meeting's members).
    void setMemberButtonTitle(bool withCount);
    void commitSources(quint64 generation, SourceBuildResult result, const std::function<void()>& task);
    void readDebugTestFields();

    RtcClientPort& rtc_;
    MeetingMediaPort& media_;
    UserSource users_;
    bool banMic_ = false;
    QString tempNickName_;
    QPointer<ContainerController> containerVC_;
    std::shared_ptr<MeetingRtcListener> listener_;
    std::unique_ptr<rt::SerialQueue> rebuildQueue_;
    // Sources and numbers of the latest build: read and written only on the rebuild queue.
    std::vector<std::pair<QString, ConferenceViewModelPtr>> lastBuilt_;
    quint64 requestedGeneration_ = 0;
    quint64 committedGeneration_ = 0;
    bool loaded_ = false;
    rt::TimerHandle connectTimer_;
    rt::TimerHandle clockTimer_;
    std::vector<std::pair<QString, bool>> toolButtonStates_;

    // --- Sharing from the meeting page: share start and switch, border,
    // share control bar, whiteboard overlay, annotation tool bar, shared-window watch ---
public:
    ShareServices shareServices;
    // The source the local user shares; absent while nothing is shared.
    ShareWindowViewModelPtr shareWinVM;
    std::shared_ptr<ShareMenuViewModel> shareViewModel;
    std::unique_ptr<SharePicker> shareListWinVC;
    std::unique_ptr<ShareMenu> shareWinVC;
    // What the share bar's actions do on this page (made on first use, kept
    // with the page).
    ShareMenuProtocol* shareMenuDelegate();
    QPointer<BorderWindow> borderWinVC;
    QPointer<OverlayKeyWindow> screenWBWinVC;
    std::unique_ptr<ToolBar> toolVC;
    QPointer<QWidget> wbToolWindow;

    // Recorded by a switch to another window; the switch result reads and clears it.
    std::optional<ShareSourceChange> pendingWhiteboardSourceChangeContext;
    // A presentation switch inside one process: its pid and when (kept by the switch result).
    std::optional<std::pair<std::int32_t, rt::SteadyTime>> recentPresentationSwitchContext;

    QRectF lastObservedWBFrame;
    // Only equality matters: a wrapping 64-bit count.
    std::uint64_t pendingWhiteboardResizeToken = 0;
    QSizeF lastSentWhiteboardResizeSize{0, 0};
    QSizeF wbSize{0, 0};

    // The shared-window watch.
    rt::TimerHandle windowSizeTimer;
    rt::SteadyTime observedWindowFrontmostGraceDeadline{};
    bool observedWindowFullscreenState = false;
    rt::SteadyTime observedWindowTransitionDeadline{};
    QRectF lastStableObservedContentRect;
    std::optional<QString> lastObservedWindowLogKey;
    SourceStandIn sourceStandIn;
    ShareWindowViewModelPtr desktopObservedPresentationRestoreVM;
    rt::SteadyTime desktopObservedPresentationRestoreDeadline{};
    std::set<std::int32_t> desktopObservedPresentationVisitedWindowIDs;

    void shareScreenTapped();
    void switchLayout();
    void showShareListWindow();
    void hideShareListWindow();
    void showWindowBorder(bool isShow, const QRectF& rect, bool isOnScreen, bool stopShare);
    void normalizeShareWindowMode(ShareWindowViewModel& vm);
    // The picker's start: leaves full screen, then shares 1.0 s later.
    void sharePickerStarted(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency);
    void showShareWindow(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency);
    // Starts (or restarts) the watch of the shared window.
    void observerWindowsChanged();
    void screenShareConnectSuccess(const ShareWindowViewModelPtr& vm);
    // The join document of the whiteboard over the own share.
    QString whiteboardJoinParams() const;

    void loadWhiteboard(bool isScreen, const QRectF& frame, const QString& param);
    void setWhiteboardWindowFrame(const QRectF& frame);
    void sendWindowResizedIfNeeded(const QSizeF& size);
    void applyObservedWhiteboardFrame(const QRectF& frame);
    void handleShareWhiteboardSize(std::optional<QSizeF> size);

    void showWhiteboardTool();
    void handleToolButtonClick(ToolButtonClickType type, const QString& message);
    void enterWhiteboardMouseMode();
    void whiteboardToolMouseEntered();
    void whiteboardToolMouseExited();
    void scheduleDiyCursorRefresh();
    void refreshDiyCursor();

    // The screens as the window server gives them (root coordinates), the primary first.
    WindowGeometry::Screens shareScreens() const;

    // One tick's placement of the border and the overlay.
    void applyObservedWindow(bool visible, bool isFullscreen,
                             const std::optional<SharedWindowDescriptor>& replacementWindow,
                             std::int64_t activeWindowID, const QRectF& rect);
    // Writes the message unless `key` is the last one written.
    void logObservedWindowState(const QString& message, const QString& key);
    void pollDesktopObservedWindow();
    void handleDesktopObservedWindowClosedIfNeeded(const QVariantMap& state,
                                                   const std::optional<SharedWindowDescriptor>& replacementWindow);
    void handleDesktopObservedCaptureSwitchIfNeeded(const QVariantMap& state,
                                                    const std::optional<SharedWindowDescriptor>& replacementWindow,
                                                    std::int64_t activeWindowID);
    void handleDesktopObservedPresentationRestoreIfNeeded(
        const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacementWindow);
    void handleDesktopObservedDirectPresentationRestoreIfNeeded(const QVariantMap& state);

    // --- Hand-over of a joined meeting by the window ---
public:
    CallMediaMode avMode = CallMediaMode::av;
    std::optional<QString> hostNumber;
    bool hasVideoDevice() const override { return !videoDevices.empty(); }
    bool hasInputDevice() const override { return !inputDevices.empty(); }
    bool currentBanVideo() const override { return banVideo; }
    bool currentBanMic() const override { return banMic_; }
    void setCallType(CallType type) override { callType = type; }
    void setStopReceive(bool stop) override { stopReceive = stop; }
    void setRoom(const QString& number, const QString& password) override;
    void setAvMode(CallMediaMode mode) override { avMode = mode; }
    void setVoiceViewHidden(bool hidden) override;
    void setHostNumber(const QString& number) override { hostNumber = number; }

protected:
    // The whiteboard engine through the page container; dropped without one.
    virtual void sendWhiteboardMessage(const QString& type, const QString& message);
    virtual void attachWhiteboard(bool active);
    // The meeting window leaves full screen before a share starts; the end
    // of the share shows it again as the share found it.
    virtual void leaveFullScreen();
    virtual void showShareToast(const QString& key);
    // Where the page's notices show: over the pictures, not the tool bar,
    // whose buttons keep taking clicks while a notice's mask is up.
    QWidget* toastArea();

private:
    std::optional<WindowPlacement> placementBeforeShare_;
    // The own share is over, or never began: the meeting window shows again
    // as the share found it.
    void giveBackWindow();
    void setShareSource(ShareWindowViewModelPtr vm);
    void closeWithPage(QWidget* window);
    void setArrowCursor();
    bool arrowCursorSet_ = false;
    void closeOverlayWindow();
    void closeBorder();
    void closeContainerWhiteboard();
    void raiseOverlayToFront();
    void applyShareMenuType(const ShareWindowViewModel& vm);
    bool usesRecorderRoad();
    void recorderWatchTick();
    void takeObservedOverlaysAway(bool hideContent);
    // The annotation tool bar goes with a shared window that is not shown
    // (minimised) and comes back with it.
    void setWhiteboardToolAway(bool away);
    bool whiteboardToolAway = false;
    void activateForDrawing();
    class ShareHost;
    ShareHost* shareHost_ = nullptr;
};
