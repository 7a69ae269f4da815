/*
 * Runs the meeting page: its toolbar, its choice of devices and the refresh of the video layout. A
 * refresh starts in constructSources(), which copies the room's state and builds the source list
 * on rebuildQueue_; commitSources() takes the result over on the page's thread and runs the
 * caller's task. That task usually leads to updateDataSourceUI(), which gathers the page's state
 * for LayoutPlanner and has applyLayoutPlan() carry out the answer. viewDidLoad() has to run once
 * before room events can reach the page, as it registers the listener, and the destructor undoes
 * this in a fixed order.
 */
#include "meeting_controller/ConferenceController.h"

#include "meeting_controller/LayoutPlanner.h"
#include "meeting_controller/MeetingMediaPort.h"
#include "meeting_controller/MeetingRtcListener.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "kit/AlertPresenter.h"
#include "kit/DeviceGoneNotice.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "media/CaptureDevice.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/ScreenOnlyController.h"
#include "meeting_window/VoiceView.h"
#include "meeting_window/WhiteboardJoinParams.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"
#include "runtime/SerialQueue.h"
#include "runtime/SettingsStore.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaObject>

#include <algorithm>

namespace {

// Holds the width a button was asked to have, apart from the width it was fitted to, so a long
// title does not raise the minimum for later ones.
constexpr const char* kNominalWidthProperty = "nominalWidth";

QString controllerText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Fills in only the functions the caller left empty, so one of them can be replaced while the
// other still reads AppDataCache.
ConferenceController::UserSource defaultUserSource(ConferenceController::UserSource users)
{
    if (!users.cachedUser)
        users.cachedUser = []() -> std::optional<CachedUserSnapshot> {
            const auto user = AppDataCache::shared().curUser;
            if (!user)
                return std::nullopt;
            return CachedUserSnapshot{user->qpNum, user->nickName, user->avatarID};
        };
    if (!users.effectiveNickName)
        users.effectiveNickName = [] { return AppDataCache::shared().effectiveNickName(); };
    return users;
}

} // namespace

ConferenceController::ConferenceController(RtcClientPort& rtc, MeetingMediaPort& media, UserSource users,
                                           QWidget* parent)
    : QWidget(parent),
      rtc_(rtc),
      media_(media),
      users_(defaultUserSource(std::move(users))),
      rebuildQueue_(std::make_unique<rt::SerialQueue>(QStringLiteral("concurrentQueue")))
{
    // Compiled to nothing unless ZT_WHITEBOARD_TEST_PAGE is defined; the test fields then keep
    // their initial values, and viewDidLoad() shows or hides btnLocalWB by them.
    readDebugTestFields();
    buildToolbar();
}

ConferenceController::~ConferenceController()
{
    // No rebuild runs once the page starts going away.
    rebuildQueue_->shutdown();
    // The application filter calls into this page: it goes before the child widgets do.
    removeLocalMonitors();
    // Host requests answer this page only.
    closeApplyPanels();
    // The invitation window and the floating strip are windows of their own:
    // they go with the page.
    closeInviteWindow();
    delete desktopToolWinVC.data();
    // There is a listener only after viewDidLoad(). It is shared and may outlive the page in
    // another holder's hands, so it is unregistered first and then detached from the page it was
    // built with.
    if (listener_) {
        rtc_.removeDelegate(listener_);
        listener_->detach();
    }
}

void ConferenceController::readDebugTestFields()
{
#ifdef ZT_WHITEBOARD_TEST_PAGE
    const QSettings store = rt::openSettingsStore();
    testLocalWB = store.value(QStringLiteral("debug/testLocalWB"), false).toBool();
    testMyRole = store.value(QStringLiteral("debug/testMyRole"), 0).toInt();
    testSID = store.value(QStringLiteral("debug/testSID")).toString();
    testHost = store.value(QStringLiteral("debug/testHost")).toString();
#endif
}

void ConferenceController::buildToolbar()
{
    bottomView = new QWidget(this);
    bottomView->setObjectName(QStringLiteral("bottomView"));
    btnView = new QWidget(bottomView);
    auto* row = new QHBoxLayout(btnView);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto make = [&](FlatButton*& button, const char* name, int width) {
        // The member is assigned through the reference before setButtonWidth() runs, because that
        // method finds the width field by comparing the button with these members.
        button = new FlatButton(btnView);
        button->setObjectName(QString::fromLatin1(name));
        row->addWidget(button);
        setButtonWidth(button, width);
    };
    make(btnMic, "btnMic", micWidth);
    make(btnMicDevice, "btnMicDevice", micDeviceWidth);
    make(btnVideo, "btnVideo", videoWidth);
    make(btnVideoDevice, "btnVideoDevice", videoDeviceWidth);
    make(btnShareScreen, "btnShareScreen", shareWidth);
    make(btnInvite, "btnInvite", inviteWidth);
    make(btnMember, "btnMember", 60);
    make(btnChat, "btnChat", 60);
    make(btnLayout, "btnLayout", layoutWidth);
    make(btnRecord, "btnRecord", recordWidth);
    make(btnRemark, "btnRemark", 60);
    make(btnQuit, "btnQuit", 60);
    make(btnLocalWB, "btnLocalWB", 60);
    btnRemark->setEnabled(false);
    btnRemark->hide();
    voiceView = new VoiceView(btnMic);
    // A button shown, hidden or resized changes the row's width: it is
    // centred again (eventFilter).
    btnView->installEventFilter(this);
}

// Records a new nominal width, both in the button's own field where it has one and in the property
// that fitButtonWidth() reads. A width of 0 collapses the button.
void ConferenceController::setButtonWidth(FlatButton* button, int width)
{
    if (button == btnVideo)
        videoWidth = width;
    else if (button == btnVideoDevice)
        videoDeviceWidth = width;
    else if (button == btnMic)
        micWidth = width;
    else if (button == btnMicDevice)
        micDeviceWidth = width;
    else if (button == btnLayout)
        layoutWidth = width;
    else if (button == btnInvite)
        inviteWidth = width;
    else if (button == btnShareScreen)
        shareWidth = width;
    else if (button == btnRecord)
        recordWidth = width;
    button->setProperty(kNominalWidthProperty, width);
    fitButtonWidth(button);
}

void ConferenceController::fitButtonWidth(FlatButton* button)
{
    if (!button)
        return;
    // A button that never went through setButtonWidth() has no property and is fitted from its
    // present width.
    const QVariant nominal = button->property(kNominalWidthProperty);
    const int width = nominal.isValid() ? nominal.toInt() : button->width();
    // Title plus a margin of 6 on each side.
    const int needed = button->title().isEmpty() ? 0 : button->sizeHint().width() + 12;
    // With a nominal width of 60, a title whose hint is 70 needs 82 and gets 82; a later title
    // with a hint of 40 needs 52 and the button returns to 60. A nominal 0 stays 0 whatever the
    // title, which keeps hidden buttons collapsed.
    const int fitted = width > 0 ? std::max(width, needed) : 0;
    // An unchanged width ends here and spares the row a new layout.
    if (button->minimumWidth() == fitted && button->maximumWidth() == fitted)
        return;
    button->setFixedWidth(fitted);
    // A wider title widens the row, which is centred again.
    layoutToolbarRow();
}

void ConferenceController::viewDidLoad()
{
    // A second pass would register another listener and bind the buttons again.
    if (loaded_)
        return;
    loaded_ = true;
    logProcess(QStringLiteral("进入会议窗口 设置RTCClient代理"), LogProcessType::meeting);
    listener_ = std::make_shared<MeetingRtcListener>(this);
    rtc_.addDelegate(listener_);

    btnLocalWB->setTitle(QStringLiteral("测试白板"));
    btnLocalWB->setVisible(testLocalWB);
    btnLocalWB->setEnabled(testLocalWB);

    setupChatUI();
    bindButtonStates();
    bindEvent();
    setupAudioDevices();
    setupVideoDevices();
    // The callback can come after the page is gone; the QPointer is null by then and the call does
    // nothing.
    QPointer<ConferenceController> weak(this);
    media_.watchMicrophoneFailures([weak] {
        if (weak)
            weak->microphoneFailed();
    });

    // The layout and record buttons never show on this page.
    btnLayout->hide();
    // Hiding is not enough for the width bookkeeping: a nominal 0 keeps a later title from giving
    // the button a width again.
    setButtonWidth(btnLayout, 0);
    btnRecord->hide();
    setButtonWidth(btnRecord, 0);

    setupButtonTitles();
    bindWindowDelegate();
}

void ConferenceController::viewDidAppear()
{
    // A plain QWidget paints its palette's window colour only with auto-fill on, so both are set
    // here and for the two bars.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    for (QWidget* bar : {btnView, bottomView}) {
        bar->setAutoFillBackground(true);
        QPalette dark = bar->palette();
        dark.setColor(QPalette::Window, QColor(0x18, 0x1B, 0x29));
        bar->setPalette(dark);
    }
}

void ConferenceController::setBanMic(bool ban)
{
    banMic_ = ban;
    // The title names what a click would do, not the present state: a muted microphone offers to
    // open. The new text can be longer, hence the refit right after it.
    btnMic->setTitle(l10n::text(ban ? QStringLiteral("open_mic1") : QStringLiteral("close_mic")));
    fitButtonWidth(btnMic);
    banMicChanged();
}

void ConferenceController::setTempNickName(const QString& name)
{
    // The name reaches the sources only through a rebuild, since constructSources() copies it into
    // the build input.
    tempNickName_ = name;
    refreshOwnSource();
}

void ConferenceController::refreshOwnSource()
{
    const QString own = Settings::ownNumber().value_or(QString());
    QPointer<ConferenceController> weak(this);
    // The layout is refreshed from the task, not after this call: the rebuild ends later on
    // another thread, and until its commit `sources` still holds the old list.
    constructSources([weak, own] {
        if (weak)
            weak->updateDataSourceUIOnMain(false, 12, std::nullopt, {own});
    });
}

ChatAuthority ConferenceController::chatAuthority() const
{
    // With no room, no status or a permission text that matches no known value, the answer is
    // `freedom`.
    const auto room = rtc_.roomModule();
    if (!room || !room->roomInfo || !room->roomInfo->room_status)
        return ChatAuthority::freedom;
    return fromRaw<ChatAuthority>(controllerText(room->roomInfo->room_status->chatPermission))
        .value_or(ChatAuthority::freedom);
}

ConferenceWindowController* ConferenceController::windowController() const
{
    // Searched anew on each call, so the answer follows the page when it is given another parent.
    // It is null outside a conference window, and callers have to check.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* wc = qobject_cast<ConferenceWindowController*>(w))
            return wc;
    return nullptr;
}

bool ConferenceController::isScreenOnlyWindow() const
{
    const auto* wc = windowController();
    return wc && wc->isScreenOnly;
}

ContainerController* ConferenceController::containerVC()
{
    return containerVC_;
}

void ConferenceController::setContainerVC(ContainerController* container)
{
    containerVC_ = container;
}

// --- Devices ---

void ConferenceController::setupAudioDevices()
{
    // Gives the name shown to the user: the description, or the plain name when that is empty. No
    // id, or an id not in the list, gives an empty string, which the checks below take as no
    // device.
    const auto nameIn = [](const std::vector<AudioDeviceEntry>& list, std::optional<std::uint32_t> id) {
        for (const AudioDeviceEntry& d : list)
            if (id && d.id == *id)
                return d.description.isEmpty() ? d.name : d.description;
        return QString();
    };
    // What the menu ticked until now, by the names it showed.
    const QString usedOutput = nameIn(outputDevices, outputDevice);
    const QString usedInput = nameIn(inputDevices, inputDevice);
    // The old names had to be read before this: once the lists are replaced, a removed device's id
    // can no longer be turned into a name.
    outputDevices = media_.outputDevices();
    inputDevices = media_.inputDevices();

    // The choice is the process's, kept from call to meeting: the menu ticks
    // it; when it is gone the system's default becomes the choice.
    outputDevice = media_.chosenOutputDevice();
    // Only a fallback is sent as a command; a choice that still stands is just ticked, so a
    // refresh does not switch the device again.
    if (!outputDevice) {
        outputDevice = media_.defaultOutputDevice();
        if (outputDevice)
            media_.sendDeviceCommand(RTCDeviceCommandType::speakerSwitch{*outputDevice});
    }
    inputDevice = media_.chosenInputDevice();
    if (!inputDevice) {
        inputDevice = media_.defaultInputDevice();
        // With no default input either, an open microphone is closed; one that is already muted is
        // left alone.
        if (inputDevice)
            media_.sendDeviceCommand(RTCDeviceCommandType::micSwitch{*inputDevice});
        else if (!banMic_)
            closeMic(true, true);
    }

    // A device in use that went away is said, with what took its place.
    std::optional<AudioDeviceGone> speakerGone, microphoneGone;
    // Names are compared, not ids. If "Headset" was ticked and "Speakers" is now, the notice
    // carries both; if no output is left, the second name is empty. When nothing was ticked
    // before, as with an empty old list, nothing is reported.
    if (!usedOutput.isEmpty() && nameIn(outputDevices, outputDevice) != usedOutput)
        speakerGone = AudioDeviceGone{usedOutput, nameIn(outputDevices, outputDevice)};
    if (!usedInput.isEmpty() && nameIn(inputDevices, inputDevice) != usedInput)
        microphoneGone = AudioDeviceGone{usedInput, nameIn(inputDevices, inputDevice)};
    tellDevicesGone(microphoneGone, speakerGone);

    // Without an output there is nothing to play on: the page and the share bar are both marked as
    // silenced.
    if (outputDevices.empty()) {
        banVoice = true;
        setShareBarBanVoice(true);
    }
}

void ConferenceController::tellDevicesGone(const std::optional<AudioDeviceGone>& microphone,
                                           const std::optional<AudioDeviceGone>& speaker)
{
    // Called on every refresh of the audio devices, so both may be none, and then nothing is
    // logged.
    for (const auto* change : {&microphone, &speaker})
        if (*change)
            logProcess(QStringLiteral("使用中的音频设备已移除: ") + (*change)->gone + QStringLiteral(" -> ")
                           + (*change)->now,
                       LogProcessType::meeting);
    if (environment.alerts)
        tellAudioDevicesGone(*environment.alerts, microphone, speaker);
}

void ConferenceController::setupVideoDevices()
{
    videoDevices = media_.captureDevices();
    const auto first = videoDevices.empty() ? nullptr : videoDevices.front();
    // Keeps the camera in use as long as it is still listed, and otherwise moves to the first one,
    // or to null when the list is empty.
    if (captureDevice) {
        // The same camera may be listed as a new object, so the unique id counts as well as the
        // pointer; the listed object then replaces the one held.
        const auto listed = std::find_if(videoDevices.begin(), videoDevices.end(), [&](const auto& d) {
            return d == captureDevice || (d && d->uniqueID == captureDevice->uniqueID);
        });
        if (listed != videoDevices.end()) {
            captureDevice = *listed;
        } else {
            captureDevice = first;
            // Switch the camera back on only when there is one to switch to.
            if (!banVideo && captureDevice)
                media_.sendDeviceCommand(RTCDeviceCommandType::video{false});
        }
    } else {
        captureDevice = first;
    }
    // Passed on in every case, null included, so the media side and the share bar hold the same
    // device as the page.
    media_.setCaptureDevice(captureDevice);
    setShareBarCaptureDevice(captureDevice);
    if (videoDevices.empty())
        closeCamera(true, true);
}

// --- Sources ---

void ConferenceController::constructSources(std::function<void()> task)
{
    logInfo(QStringLiteral("😁😁😁----数据源排序----😁😁😁"));
    const auto room = rtc_.roomModule();
    // The builder works on this copy, not on the live room, which can change while the queue runs.
    // Without a snapshot nothing is rebuilt and `task` is not run.
    auto snapshot = RoomSnapshot::of(room.get());
    if (!snapshot)
        return;
    SourceBuildInput input;
    input.room = std::move(*snapshot);
    input.curUser = users_.cachedUser();
    input.tempNickName = tempNickName_;
    input.effectiveNickName = users_.effectiveNickName();
    input.ownNumber = Settings::ownNumber().value_or(QString());
    input.shareUpdateType = shareUpdateType;
    input.overlayOpen = hasScreenWBWin;
    input.isShareWB = isShareWB;
    // Numbers the requests in the order they were made; commitSources() uses it to tell an older
    // result from a newer one.
    const quint64 generation = ++requestedGeneration_;
    // The job holds a plain `this`, which is why the destructor shuts the queue down before
    // anything else.
    rebuildQueue_->async([this, input = std::move(input), generation, task = std::move(task)]() mutable {
        logProcess(QStringLiteral("构造布局数据源"), LogProcessType::meeting);
        // Read inside the job, not when the request is made: with several rebuilds queued, each
        // starts from the one before it, even if that one is not committed yet. This needs a queue
        // that runs one job at a time, whatever its name says, as `lastBuilt_` has no lock.
        input.previous = lastBuilt_;
        auto result = SourceListBuilder::build(input);
        lastBuilt_.clear();
        // Pairs each source with its number by position, so `numbers` must be at least as long as
        // `sources`.
        for (std::size_t i = 0; i < result.sources.size(); ++i)
            lastBuilt_.emplace_back(result.numbers.at(qsizetype(i)), result.sources[i]);
        // The page is the context object: the commit runs on the page's thread, and Qt drops it if
        // the page is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, generation, result = std::move(result), task = std::move(task)]() mutable {
                commitSources(generation, std::move(result), task);
            },
            Qt::QueuedConnection);
    });
}

void ConferenceController::commitSources(quint64 generation, SourceBuildResult result,
                                         const std::function<void()>& task)
{
    // A result no newer than the last one committed is dropped together with its task: once 5 is
    // in, 4 changes nothing.
    if (generation <= committedGeneration_)
        return;
    committedGeneration_ = generation;
    sources = std::move(result.sources);
    chatMemList = std::move(result.chatMemList);
    largeVM = std::move(result.large);
    smallVM = std::move(result.small);
    shareUpdateType = result.shareUpdateType;
    // None means the build has nothing to say about pausing, and the flag keeps its value.
    if (result.isScreenSharePuased)
        isScreenSharePuased = *result.isScreenSharePuased;
    // Member changes come back from the queue as records and are written here, on the page's
    // thread. This has to precede the update() calls below, which pass on `vm->member`.
    for (const auto& [vm, record] : result.memberWrites)
        vm->member = record;
    if (result.ownPreview)
        result.ownPreview->setLocalView(media_.localVideoView());
    for (const auto& vm : result.relayPushes)
        vm->update(vm->member);
    if (result.closeWhiteboard)
        closeWhiteboard();
    // Last, because the task lays the page out from the fields set above.
    if (task)
        task();
}

void ConferenceController::updateDataSourceUIOnMain(bool fromStopShare, std::optional<int> actTypeUser,
                                                    std::optional<int> actTypeOther, const QStringList& numbers)
{
    // The call may run later than it was made, so the page is held weakly.
    QPointer<ConferenceController> weak(this);
    rt::onMain([weak, fromStopShare, actTypeUser, actTypeOther, numbers] {
        if (weak)
            weak->updateDataSourceUI(fromStopShare, actTypeUser, actTypeOther, numbers);
    });
}

void ConferenceController::updateDataSourceUI(bool fromStopShare, std::optional<int> actTypeUser,
                                              std::optional<int> actTypeOther, const QStringList& numbers)
{
    logProcess(QStringLiteral("数据源刷新后 更新布局UI"), LogProcessType::meeting);
    refreshSidePanels();
    if (isDesktopToolShow)
        setDesktopToolSelfShare(hasShareWinVM);

    LayoutInput in;
    in.fromStopShare = fromStopShare;
    in.actTypeUser = actTypeUser;
    in.actTypeOther = actTypeOther;
    in.numbers = numbers;
    // Taken from the last commit, so a layout asked for while a rebuild is under way still shows
    // the earlier list.
    in.sources = sources;
    in.large = largeVM;
    in.small = smallVM;
    in.shareUpdateType = shareUpdateType;
    in.isScreenSharePuased = isScreenSharePuased;
    in.isVideoCmd = isVideoCmd;
    in.localShare = hasShareWinVM;
    in.ownNumber = Settings::ownNumber().value_or(QString());
    // Without a container the current style and big picture keep the defaults of LayoutInput.
    if (containerVC_) {
        in.curType = containerVC_->curType;
        in.curBig = containerVC_->curBigViewModel;
    }
    in.isScreenOnlyWindow = isScreenOnlyWindow();
    // Each level of the room can be null; what is missing leaves its field at the default, and
    // `hasRoom` tells the planner whether there was a room at all.
    if (const auto room = rtc_.roomModule()) {
        in.hasRoom = true;
        if (room->roomInfo && room->roomInfo->room_status) {
            in.hostNumber = controllerText(room->roomInfo->room_status->host);
            in.sessionId = controllerText(room->roomInfo->room_status->sessionId);
        }
        // The first participant with an open whiteboard gives the name; null entries are passed
        // over.
        if (room->roomInfo && room->roomInfo->participants_exist)
            for (const auto& p : *room->roomInfo->participants_exist)
                if (p && p->whiteBoardIsOpen) {
                    in.whiteboardOwnerName = controllerText(p->nickName);
                    break;
                }
        if (room->myself_info) {
            in.myselfNickName = controllerText(room->myself_info->nickName);
            in.myselfNumber = controllerText(room->myself_info->number);
        }
        in.marsHost = whiteboardServiceHost();
    }
    applyLayoutPlan(LayoutPlanner::plan(in));
}

// Carries out the plan step by step. A plain flag asks for a step; an optional that is empty
// leaves the widget or field as it is, so `remarkShown` can show, hide or not touch the button.
void ConferenceController::applyLayoutPlan(const LayoutPlan& plan)
{
    if (plan.resetShareUpdate)
        shareUpdateType = ShareUpdateType::none();
    if (plan.isVideoCmd)
        isVideoCmd = *plan.isVideoCmd;
    // Comes before the style is set up below, so the old view is out of the widget tree by then.
    // Unparenting takes the view off the page without deleting it, and must come first, as the
    // model gives up its pointer in the next step.
    if (plan.dropLargeVideoView && largeVM) {
        if (QWidget* view = largeVM->videoView())
            view->setParent(nullptr);
        largeVM->setVideoView(nullptr);
    }
    if (plan.remarkShown)
        btnRemark->setVisible(*plan.remarkShown);
    if (plan.hideWhiteboardTool)
        hideWhiteboardTool();
    if (plan.layoutEnabled)
        btnLayout->setEnabled(*plan.layoutEnabled);
    if (plan.updateRemarkForLarge)
        updateRemarkButton(largeVM);
    if (plan.style && containerVC_)
        containerVC_->setupViewStyle(*plan.style);
    if (plan.updateScreenOnly)
        updateShareState(largeVM, plan.screenOnlyHostName, plan.screenOnlyWhiteboardName);
    if (plan.whiteboardJoin && containerVC_)
        containerVC_->setupWhiteboardStatus(true, *plan.whiteboardJoin, nullptr, nullptr, this);
    if (plan.requestNoVideo)
        media_.requestVideoStreams({});
    if (plan.stopVideoSender)
        media_.setVideoSenderEnabled(false);
    if (plan.disableCameraButtons) {
        btnVideo->setEnabled(false);
        btnVideoDevice->setEnabled(false);
    }
    if (plan.shareEnabled)
        btnShareScreen->setEnabled(*plan.shareEnabled);
    // The title shows the pause flag as last committed; outside a conference window nothing
    // happens.
    const auto titleWithName = [this](const QString& name) {
        if (auto* wc = windowController())
            wc->setupTitle(l10n::text(QStringLiteral("begin_share_tips")).arg(name), true, isScreenSharePuased,
                           true);
    };
    if (plan.whiteboardJoin)
        titleWithName(plan.whiteboardOpenerName);
    if (plan.shareLoading)
        shareLoading = *plan.shareLoading;
    // The name goes either into the window title or into the container's progress display, not
    // both. The title uses the page's own pause flag, the progress display the one in the notice.
    if (plan.notice) {
        if (plan.notice->asTitle)
            titleWithName(plan.notice->name);
        else
            showShareProgress(plan.notice->name, plan.notice->paused);
    }
    // The value is the hidden state: true hides the button, false shows it, none leaves it.
    if (plan.hideShareButton)
        btnShare(*plan.hideShareButton);
}

void ConferenceController::btnShare(bool shouldHidden)
{
    logProcess(QStringLiteral("隐藏共享按钮 ") + (shouldHidden ? QStringLiteral("true") : QStringLiteral("false")),
               LogProcessType::meeting);
    btnShareScreen->setVisible(!shouldHidden);
    // A hidden button also gives up its width. Shown again, it starts from 85 and grows if the
    // title needs more, for instance to 92 for a hint of 80.
    setButtonWidth(btnShareScreen, shouldHidden ? 0 : 85);
}

// --- MeetingPage ---


void ConferenceController::showMediaInfoWindow()
{
    toggleMediaInfoWindow();
}

void ConferenceController::showShareProgress(const QString& name, bool paused)
{
    if (containerVC_)
        containerVC_->showShareProgress(name, paused);
}

void ConferenceController::setShareBarBanVoice(bool ban)
{
    // A share bar exists only at times; without one the call does nothing, and the page's own
    // `banVoice` is not changed here.
    if (shareViewModel)
        shareViewModel->setBanVoice(ban);
}

void ConferenceController::setShareBarCaptureDevice(const std::shared_ptr<CaptureDevice>& device)
{
    if (shareViewModel)
        shareViewModel->captureDevice = device;
}

void ConferenceController::updateShareState(const ConferenceViewModelPtr& large, const QString& host,
                                            const QString& whiteboardName)
{
    // The cast gives null when the container shows no screen-only page, and the update is then
    // skipped.
    auto* page = containerVC_ ? qobject_cast<ScreenOnlyController*>(containerVC_->screenOnlyController) : nullptr;
    if (!page)
        return;
    // The page's share button is the toolbar's.
    QPointer<ConferenceController> weak(this);
    // The press is forwarded as a click on the toolbar button, so both buttons run the same
    // handler. The page and the button are checked when the press comes, since either may be gone
    // by then.
    page->updateShareState(large, host, whiteboardName, [weak] {
        if (weak && weak->btnShareScreen)
            weak->btnShareScreen->click();
    });
}
