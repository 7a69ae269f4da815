#pragma once

// The meeting page: toolbar, sources and the page container, local devices,
// meeting identity and clocks. Receives the facade's events through
// MeetingRtcListener, always on the main thread. What later parts of the
// page build on is protected virtual.

#include "meeting_controller/SourceListBuilder.h"
#include "meeting_window/ConferencePages.h"
#include "meeting_window/ConferenceWindowController.h"

#include "core/SharedEnums.h"
#include "media/MediaInfo.h"
#include "media/RoomCodes.h"

#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "runtime/Subjects.h"
#include "runtime/NotificationCenter.h"

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlertPresenter;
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
    bool isDesktopToolShow = false;
    bool isDark = false;
    bool isShareWB = false;
    bool hasScreenWBWin = false;
    bool updateCanvasSize = false;
    bool isLaserActive = false;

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
    virtual void closeVoice(bool close);
    virtual void stopReceiveAudio(bool isStop);
    // The annotation tool bar: whether one exists, and one button state for it.
    virtual bool hasToolBar() const;
    virtual void applyToolButtonState(const QString& type, bool enabled);
    virtual void setToolBarDark(bool dark);
    virtual void sendWindowResized(const QString& json);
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
    // The member list's own window (docked to the right of the meeting window).
    QPointer<QWidget> memberWinVC;
    // The application-wide press filter and the move/resize watch (see addLocalMonitor).
    QObject* eventMonitor = nullptr;
    QObject* globalUpMonitor = nullptr;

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
    // Capture access for the camera or the microphone: calls `completion`
    // with the answer and returns it. Granted until the permission check is wired.
    virtual bool checkMediaAccess(MediaType kind, std::function<void(bool)> completion);
    // The share control bar while a share runs (nothing without one).
    virtual void setShareBarBanVideo(bool ban);
    virtual void setShareBarBanMic(bool ban);
    virtual void setShareBarStopReceive(bool stop);
    // Side panels closed as the meeting ends ("app_terminal_notify").
    virtual void closeChatPanels();
    // Stops the own share and closes its windows.
    virtual void stopShareFromMenu();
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
    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- Statistics and recording ---
public:
    // The display copies of the latest statistics snapshot.
    std::vector<MediaInfo> mediaInfos;
    // The push socket the statistics report goes out on (the shared one when unset).
    AsyncSocketService* statsSocket = nullptr;
    QLabel* imgRecordStatus = nullptr;
    QLabel* txtRecordStatus = nullptr;

    // The facade's statistics, level, failure and remote-view events; any
    // thread (the work runs on the main thread, nothing once the page is gone).
    void didUpdateMediaStats(const std::vector<MediaInfo>& stats);
    void didChangeAudioLevel(qint32 level, const QString& number, const QString& sourceNumber);
    void didChangeLocalAudioLevel(qint32 level);
    void didMediaStreamFailure(const RTCMediaStreamFailure& failure);
    void didRemoteVideoViewRoom(const RtcRemoteVideoView& view, QSizeF size, const QString& sourceNumber);
    // The record as the statistics windows show it.
    MediaInfo displayMediaInfo(const MediaInfo& info) const;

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
    QPointer<QWidget> watchedWindow_;

private:
    void buildToolbar();
    void layoutPage();
    void setButtonWidth(FlatButton* button, int width);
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
};
