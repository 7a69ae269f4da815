#pragma once

// The meeting page: toolbar, sources and the page container, local devices,
// meeting identity and clocks. Receives the facade's events through
// MeetingRtcListener, always on the main thread. What later parts of the
// page build on is protected virtual.

#include "meeting_controller/FloatingWindows.h"
#include "meeting_controller/SharePorts.h"
#include "meeting_controller/SourceListBuilder.h"
#include "meeting_window/ConferencePages.h"
#include "meeting_window/ConferenceWindowController.h"

#include "core/SharedEnums.h"
#include "media/RoomCodes.h"

#include "capture/SharedWindowDescriptor.h"
#include "capture/WindowGeometry.h"
#include "runtime/Clock.h"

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
    virtual void closeMic(bool close, bool sendAct);
    virtual void closeCamera(bool close, bool sendAct);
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

    // --- Sharing from the meeting page: share start and switch, border,
    // share control bar, whiteboard overlay, annotation tool bar, shared-window watch ---
public:
    ShareServices shareServices;
    // The source the local user shares; absent while nothing is shared.
    ShareWindowViewModelPtr shareWinVM;
    std::shared_ptr<ShareMenuViewModel> shareViewModel;
    std::unique_ptr<SharePicker> shareListWinVC;
    std::unique_ptr<ShareMenu> shareWinVC;
    QPointer<BorderWindow> borderWinVC;
    QPointer<OverlayKeyWindow> screenWBWinVC;
    std::unique_ptr<ToolBar> toolVC;
    QPointer<QWidget> wbToolWindow;

    struct WhiteboardSourceChange {
        std::int32_t fromWinID = 0;
        std::int32_t fromPid = 0;
        bool fromPlaySwitch = false;
        std::int32_t toWinID = 0;
        std::int32_t toPid = 0;
        bool toPlaySwitch = false;
    };
    // Recorded by a switch to another window; the switch result reads and clears it.
    std::optional<WhiteboardSourceChange> pendingWhiteboardSourceChangeContext;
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
    ShareWindowViewModelPtr desktopObservedPresentationRestoreVM;
    rt::SteadyTime desktopObservedPresentationRestoreDeadline{};
    std::set<std::int32_t> desktopObservedPresentationVisitedWindowIDs;

    void shareScreenTapped();
    void switchLayout();
    void showShareListWindow();
    void hideShareListWindow();
    void hideShareWindow();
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
    void fitWhiteboardToBorder();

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

protected:
    // The whiteboard engine through the page container; dropped without one.
    virtual void sendWhiteboardMessage(const QString& type, const QString& message);
    virtual void attachWhiteboard(bool active);
    // The meeting window leaves full screen before a share starts.
    virtual void leaveFullScreen();
    virtual void showShareToast(const QString& key);

private:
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
    void activateForDrawing();
};
