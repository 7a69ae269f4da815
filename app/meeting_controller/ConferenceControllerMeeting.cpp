// Join success, connect watchdog, meeting clock, media connected, video
// requests and the page container's callbacks.

#include "meeting_controller/ConferenceController.h"
#include "sharing/ShareMenuController.h"

#include "meeting_controller/LayoutPlanner.h"
#include "meeting_controller/MeetingMediaPort.h"
#include "meeting_controller/VideoRequestPlanner.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/DBProvider.h"
#include "data/HistoryMeetingItem.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "meeting_window/ContainerController.h"
#include "meeting_controller/ControllerImages.h"
#include "meeting_window/ZuvanirPluginHandler.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/VoiceView.h"
#include "meeting_window/WhiteboardJoinParams.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"
#include "runtime/SettingsStore.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <algorithm>
#include <QStyle>

namespace {

// Makes a missing value and an empty one look the same, so comparisons need no separate test.
QString meetingText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Types are compared in lower case, so "scCamera" matches "sccamera" and is refused. A member with
// neither type nor source set passes, since only the listed types and the ios source are excluded.
bool isAnnotatable(const ConferenceViewModelPtr& vm)
{
    if (!vm || !vm->member)
        return false;
    static const QStringList plain{"scios", "scphone", "sctvx", "normal", "sccamera"};
    return !plain.contains(meetingText(vm->member->stType).toLower())
           && meetingText(vm->member->source).toLower() != QLatin1String("ios");
}

} // namespace

QString ConferenceController::durationText(qint64 seconds)
{
    return ShareMenuController::durationText(seconds);
}

// A rejoin only refreshes media and sources and keeps the window, records and timers. A first join
// places the window, saves a record and then either connects at once, for a screen-only window, or
// starts the countdown that connectSuccessed must stop.
void ConferenceController::joinSuccess(bool isRejoin, bool isWirelessScreenJoin, bool p2pToRoom)
{
    isP2PToRoom = p2pToRoom;
    media_.setLocalVideoMirror(rt::openSettingsStore().value(QStringLiteral("mirrorEffect"), false).toBool());
    if (isRejoin) {
        logProcess(QStringLiteral("重新加入会议成功"), LogProcessType::meeting);
        // The flag means closed, so false opens the camera. One that the user has closed stays
        // closed after a rejoin.
        if (!banVideo)
            media_.sendDeviceCommand(RTCDeviceCommandType::video{false});
        QPointer<ConferenceController> weak(this);
        constructSources([weak] {
            if (weak)
                weak->updateDataSourceUIOnMain(false, std::nullopt, std::nullopt, {});
        });
        return;
    }

    if (QWidget* win = window(); win && environment.screens) {
        if (const auto avail = environment.screens->firstScreenAvailableGeometry()) {
            const QSize size(950, 620);
            win->resize(size);
            win->setMinimumSize(size);
            // Centres the window in the available area. With an area of 1920 by 1040 at 0,0 the
            // window goes to (1920 - 950) / 2 = 485 and (1040 - 620) / 2 = 210.
            win->move(avail->x() + (avail->width() - size.width()) / 2,
                      avail->y() + (avail->height() - size.height()) / 2);
            win->show();
            QPointer<QWidget> weakWin(win);
            // Raising waits until the window has been shown; the guarded pointer covers a window
            // closed in the meantime.
            rt::after(rt::Millis(10), win, [weakWin] {
                if (weakWin) {
                    weakWin->raise();
                    weakWin->activateWindow();
                }
            });
        }
    }

    const auto room = rtc_.roomModule();
    const bool multiShare = environment.isMultiShare && environment.isMultiShare();
    // Meetings that grew out of a peer-to-peer call, and those in multi-share mode, leave no
    // record here.
    if (room && room->roomInfo && room->roomInfo->room_status && !isP2PToRoom && !multiShare) {
        const auto& status = *room->roomInfo->room_status;
        if (isWirelessScreenJoin)
            saveShareRecord(meetingText(status.roomId), meetingText(status.roomName), 1);
        else
            saveRoomRecord(meetingText(status.roomId), meetingText(status.roomName));
    }

    // This window has no use for the device and invite buttons, so they are hidden and their width
    // is given up. It returns before the countdown is made, so connectTimeout does not apply to
    // it.
    if (isScreenOnlyWindow()) {
        for (FlatButton* b : {btnVideo, btnVideoDevice, btnMic, btnMicDevice, btnInvite}) {
            b->hide();
            setButtonWidth(b, 0);
        }
        connectScreenOnly();
        return;
    }
    // Besides cancelling an earlier timer this puts the count back to 30, so each first join gets
    // the full wait.
    releaseConnectTimer();
    logProcess(QStringLiteral("加入会议成功 创建连接定时器"), LogProcessType::meeting);
    logInfo(QStringLiteral("😁😁😁----创建连接定时器----😁😁😁"));
    connectTimer_ = rt::every(rt::Millis(1000), this, [this] { connectTimeout(); }, rt::Millis(1000));
}

// The count is reset even when no timer is active, so the next countdown starts from 30 in either
// case.
void ConferenceController::releaseConnectTimer()
{
    if (connectTimer_.isActive()) {
        logProcess(QStringLiteral("释放连接定时器"), LogProcessType::meeting);
        logInfo(QStringLiteral("😁😁😁----释放连接定时器----😁😁😁"));
        connectTimer_.cancel();
        connectTimer_ = {};
    }
    connectExpire = 30;
}

// Stops the ticking but keeps startTime.
void ConferenceController::releaseTimer()
{
    if (clockTimer_.isActive()) {
        logProcess(QStringLiteral("释放会议计时器"), LogProcessType::meeting);
        clockTimer_.cancel();
        clockTimer_ = {};
    }
}

// Runs once per tick of the connect timer. From 30, thirty ticks bring the count to 0 and the next
// one gives up, so the wait is about 31 seconds.
void ConferenceController::connectTimeout()
{
    if (connectExpire > 0) {
        --connectExpire;
    } else {
        logProcess(QStringLiteral("连接超时"), LogProcessType::meeting);
        exiting = true;
        QPointer<ConferenceController> weak(this);
        // The queued call runs after this tick has returned, so the timer is cancelled outside its
        // own callback.
        QMetaObject::invokeMethod(
            this,
            [weak] {
                if (!weak)
                    return;
                // Shared by the copies of the leave function, so that leaving happens once even if
                // the alert reports more than one click.
                auto done = std::make_shared<bool>(false);
                const auto leave = [weak, done] {
                    if (!weak || *done)
                        return;
                    *done = true;
                    // The environment's own way of leaving comes first; the window controller's is
                    // the fallback.
                    if (weak->environment.sendLeave)
                        weak->environment.sendLeave();
                    else if (auto* wc = weak->windowController(); wc && wc->sendRoomLeave)
                        wc->sendRoomLeave();
                    weak->closeChat();
                };
                const QString info = l10n::text(QStringLiteral("ice_disconnected"));
                // The alert needs the home window, a presenter and a text. If one is lacking, the
                // page leaves at once instead of waiting for a click that could not come.
                if (weak->environment.homeWindowUp && weak->environment.homeWindowUp() && weak->environment.alerts
                    && !info.trimmed().isEmpty()) {
                    weak->environment.alerts->showTipsAlert(std::nullopt, info, l10n::text(QStringLiteral("know_title")),
                                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                            true, 3, 400, [leave](AlertClickType) { leave(); });
                } else {
                    leave();
                }
                weak->releaseConnectTimer();
            },
            Qt::QueuedConnection);
    }
    logInfo(QStringLiteral("😢😢😢连接定时器============== ") + QString::number(connectExpire));
}

// Works out the time from the start rather than counting ticks, so a late tick does not make the
// clock drift. The same second also serves to retire old chat bubbles.
void ConferenceController::time()
{
    if (!startTime)
        return;
    const qint64 elapsed = rt::now().toSecsSinceEpoch() - *startTime;
    const QString text = durationText(elapsed);
    if (auto* wc = windowController())
        wc->updateTime(text);
    if (shareWinVC)
        shareWinVC->setTimeText(text);
    retireChatBubbles();
}

// Ends the countdown, then does the one-time start of the meeting. The countdown is released
// before the test for a repeated call, so a later connect still stops a running timer.
void ConferenceController::connectSuccessed()
{
    releaseConnectTimer();
    if (isConnectSuccess)
        return;
    isConnectSuccess = true;
    logProcess(QStringLiteral("链接建立成功"), LogProcessType::meeting);
    showDesktopTool();
    if (!banVideo)
        media_.sendDeviceCommand(RTCDeviceCommandType::video{false});
    QPointer<ConferenceController> weak(this);
    constructSources([weak] {
        if (weak)
            weak->applyInitialLayout();
    });
    rt::NotificationCenter::defaultCenter().post(QStringLiteral("kJoinRoomSuccessNotify"));
    // A meeting taken over from a peer-to-peer call starts no clock here. Its switches are sent to
    // the media side again, so that what the user had closed during the call stays closed.
    if (isP2PToRoom) {
        if (banMic_)
            closeMic(true, true);
        if (banVideo)
            closeCamera(true, true);
        if (banVoice)
            closeVoice(true);
        if (stopReceive) {
            closeVoice(true);
            stopReceiveAudio(true);
        }
    } else {
        startTime = rt::now().toSecsSinceEpoch();
        clockTimer_ = rt::every(rt::Millis(1000), this, [this] { time(); });
    }
    const auto room = rtc_.roomModule();
    const bool roomMutesMic = room && room->roomInfo && room->roomInfo->room_status
                              && room->roomInfo->room_status->isCloseMic;
    // The room's own mute counts as much as the user's. With sendAct false the page takes the
    // muted state but sends no command. The voice view is hidden directly because closeMic does so
    // only once the own member is found.
    if (roomMutesMic || banMic_) {
        closeMic(true, false);
        voiceView->hide();
    }
    if (banVideo)
        closeCamera(true, false);
    rtc_.startMediaStats(true);
    writeHistoryRecord();
}

// The counterpart of connectSuccessed for the screen-only window: the same notification, clock,
// statistics and history record, but no floating strip and no device switches.
void ConferenceController::connectScreenOnly()
{
    isConnectSuccess = true;
    QPointer<ConferenceController> weak(this);
    constructSources([weak] {
        if (weak)
            weak->applyScreenOnlyLayout();
    });
    rt::NotificationCenter::defaultCenter().post(QStringLiteral("kJoinRoomSuccessNotify"));
    startTime = rt::now().toSecsSinceEpoch();
    clockTimer_ = rt::every(rt::Millis(1000), this, [this] { time(); });
    rtc_.startMediaStats(true);
    writeHistoryRecord();
}

// Needs the room status, without which nothing is written. Both ways of connecting call it once
// the meeting has started.
void ConferenceController::writeHistoryRecord()
{
    const auto room = rtc_.roomModule();
    if (!room || !room->roomInfo || !room->roomInfo->room_status)
        return;
    const auto& status = *room->roomInfo->room_status;
    HistoryMeetingItem item;
    item.sessionId = meetingText(status.sessionId);
    item.roomId = meetingText(status.roomId);
    const QString joinText = room->myself_info ? meetingText(room->myself_info->joinTime) : QString();
    const QDateTime joined = QDateTime::fromString(joinText, QStringLiteral("yyyyMMddHHmmss"));
    // A missing or unreadable join time falls back to the present. Both come in seconds and are
    // stored in milliseconds, so 1000 becomes 1000000.
    item.joinTime = (joined.isValid() ? joined.toSecsSinceEpoch() : rt::now().toSecsSinceEpoch()) * 1000;
    item.qpNumber = Settings::ownNumber().value_or(QString());
    item.subject = meetingText(status.roomName);
    // The host by name, as the service's history names it; by number only
    // when the room lists no such member.
    item.initiator = meetingText(status.host);
    // A host listed without a nickname is passed over, and the number set above stays.
    if (room->roomInfo->participants_exist)
        for (const auto& p : *room->roomInfo->participants_exist)
            if (p && meetingText(p->number) == item.initiator && !meetingText(p->nickName).isEmpty()) {
                item.initiator = meetingText(p->nickName);
                break;
            }
    item.service = Settings::currentService();
    DBProvider::shared().insertOrReplace({item});
    logInfo(QStringLiteral("sessionid: ") + item.sessionId);
}

// Builds the planner's input from the page's state, adjusts the plan for a meeting that has just
// begun and then applies it. The adjustments have to come before applyLayoutPlan, which would
// otherwise work from the planner's own answer.
void ConferenceController::applyInitialLayout()
{
    refreshSidePanels();
    LayoutInput in;
    in.sources = sources;
    in.large = largeVM;
    in.small = smallVM;
    in.shareUpdateType = shareUpdateType;
    in.isScreenSharePuased = isScreenSharePuased;
    in.ownNumber = Settings::ownNumber().value_or(QString());
    // As the layout update after a stop of the share: a large source is laid out at once.
    in.fromStopShare = true;
    if (const auto room = rtc_.roomModule()) {
        in.hasRoom = true;
        if (room->roomInfo && room->roomInfo->room_status)
            in.sessionId = meetingText(room->roomInfo->room_status->sessionId);
        if (room->myself_info) {
            in.myselfNickName = meetingText(room->myself_info->nickName);
            in.myselfNumber = meetingText(room->myself_info->number);
        }
        in.marsHost = whiteboardServiceHost();
    }
    LayoutPlan plan = LayoutPlanner::plan(in);
    // The share button and the stored share update are left alone at this point, and the remark
    // button is set to shown only when a whiteboard is being joined.
    plan.hideShareButton.reset();
    plan.resetShareUpdate = false;
    plan.remarkShown = plan.whiteboardJoin ? std::optional<bool>(true) : std::nullopt;
    plan.hideWhiteboardTool = false;
    // A large source with this kind of update gets a notice and, unless paused, the loading state.
    // The name comes from the small source if it has a member, else from the update itself.
    if (largeVM && !plan.whiteboardJoin && shareUpdateType.kind == ShareUpdateType::Kind::initInfo) {
        plan.shareLoading = !isScreenSharePuased;
        ShareNotice notice;
        notice.name = smallVM && smallVM->member ? meetingText(smallVM->member->nickName) : shareUpdateType.nickName;
        notice.paused = isScreenSharePuased;
        // Compared with the exact spelling, unlike isAnnotatable, which ignores case.
        notice.asTitle = largeVM->member && largeVM->member->isCloseVideo
                         && meetingText(largeVM->member->stType) == QLatin1String("scCamera");
        plan.notice = notice;
    }
    applyLayoutPlan(plan);
    // With neither a large source nor a whiteboard, the title is set up here.
    if (!largeVM && !plan.whiteboardJoin)
        setupTitle();
}

// Shows the members without requesting video, then looks up the names of the host and of the first
// member with an open whiteboard for the share state. Sharing is not offered while a large source
// is present or a whiteboard user was found by name.
void ConferenceController::applyScreenOnlyLayout()
{
    refreshSidePanels();
    if (containerVC_)
        containerVC_->setupViewStyle(RoomViewStyles::screenOnly{sources});
    media_.requestVideoStreams({});
    setupTitle();
    QString host;
    QString whiteboardUser;
    if (const auto room = rtc_.roomModule(); room && room->roomInfo) {
        const QString hostNumber = room->roomInfo->room_status ? meetingText(room->roomInfo->room_status->host) : QString();
        for (const auto& vm : sources)
            if (vm->member && meetingText(vm->member->number) == hostNumber) {
                host = meetingText(vm->member->nickName);
                break;
            }
        if (room->roomInfo->participants_exist)
            for (const auto& p : *room->roomInfo->participants_exist)
                if (p && p->whiteBoardIsOpen) {
                    whiteboardUser = meetingText(p->nickName);
                    break;
                }
    }
    updateShareState(largeVM, host, whiteboardUser);
    btnShareScreen->setEnabled(!largeVM && whiteboardUser.isEmpty());
}

// --- Video requests ---

void ConferenceController::requestVisibleVideo(const ConferenceSources& shown)
{
    VideoRequestInput in;
    in.shown = shown;
    in.all = sources;
    const auto render = rtc_.acvConference().render;
    in.n1 = render.n1;
    in.n2 = render.n2;
    in.localShare = hasShareWinVM;
    in.large = largeVM;
    in.small = smallVM;
    if (containerVC_) {
        in.curBig = containerVC_->curBigViewModel;
        in.isGallery = containerVC_->isGallery.value();
    }
    if (const auto room = rtc_.roomModule(); room && room->roomInfo && room->roomInfo->room_status)
        in.presenter = meetingText(room->roomInfo->room_status->presenter);
    in.ownNumber = Settings::ownNumber().value_or(QString());
    // The own camera counts as enabled only if neither the user nor the room has closed it.
    in.ownCameraEnabled = !banVideo && !rtc_.isRoomVideoMuted();
    in.banVideo = banVideo;
    const auto plan = VideoRequestPlanner::plan(in);

    // The planner can name the own source as closed; both the member's flag and the observable are
    // set, so that readers of either one agree.
    if (plan.closeOwnCamera && plan.closeOwnCamera->member) {
        plan.closeOwnCamera->member->isCloseVideo = true;
        plan.closeOwnCamera->rxIsCloseVideo().accept(true);
    }
    QStringList entries;
    QStringList numbers;
    for (const auto& [number, resolution] : plan.requests) {
        entries << QStringLiteral("(%1, %2)").arg(number, rawValue(resolution));
        numbers << number;
    }
    logInfo(QStringLiteral("😁😁😁---- 请求视频拉流---[%1]").arg(entries.join(QStringLiteral(", "))));
    media_.requestVideoStreams(plan.requests);
    // Members left out of the request lose their view. With 1001, 1002 and 1003 in the meeting and
    // requests for the first two, the view of 1003 is cleared.
    for (const auto& vm : sources)
        if (vm->member && !numbers.contains(meetingText(vm->member->number)) && vm->videoView())
            vm->setVideoView(nullptr);
    // Kept even when nothing is being recorded, but passed to the media side only once recording
    // has left the unstart state.
    recordWinMode = plan.recordWinMode;
    recordParams = plan.recordParams;
    if (recordStatus != RecordStatus::unstart)
        media_.updateRecord(recordWinMode, recordParams);
}

// --- Page container callbacks ---

void ConferenceController::exitGalleryLayout()
{
    if (!containerVC_)
        return;
    const bool anyOpen = std::any_of(sources.begin(), sources.end(),
                                     [](const ConferenceViewModelPtr& vm) { return vm->member && !vm->member->isCloseVideo; });
    if (anyOpen) {
        containerVC_->setupViewStyle(RoomViewStyles::tile{meetingTilePageConfig(), sources});
    } else {
        containerVC_->setupViewStyle(RoomViewStyles::avatar{sources});
        media_.requestVideoStreams({});
    }
}

// Keeps one entry per type: "undo" set to false and then to true leaves a single entry with true.
// The state is applied at once only if there is a tool bar.
void ConferenceController::setWhiteboardToolButton(const QString& type, bool enabled)
{
    // The last state of each type waits for a tool bar made later.
    const auto found = std::find_if(toolButtonStates_.begin(), toolButtonStates_.end(),
                                    [&](const auto& entry) { return entry.first == type; });
    if (found != toolButtonStates_.end())
        found->second = enabled;
    else
        toolButtonStates_.emplace_back(type, enabled);
    if (hasToolBar())
        applyToolButtonState(type, enabled);
}

// Must run after the tool bar exists, to bring it up to the states stored by
// setWhiteboardToolButton.
void ConferenceController::toolBarCreated()
{
    for (const auto& [type, enabled] : toolButtonStates_)
        applyToolButtonState(type, enabled);
}

// The choice is stored in any case, but the tool bar is recoloured only while no large source is
// shown.
void ConferenceController::switchWhiteboardBackground(bool dark)
{
    isDark = dark;
    if (!largeVM && hasToolBar())
        setToolBarDark(dark);
}

// Makes the remark button usable, then sends the size of the shared screen half a second later.
// Whether the user is sharing is tested when the delay ends, so a share stopped in between sends
// nothing.
void ConferenceController::whiteboardHistoryDealt()
{
    btnRemark->setEnabled(true);
    btnRemark->setTextColor(Qt::white);
    btnRemark->setImage(controllerImage(QStringLiteral("icon_remark"), QSize(24, 24)));
    QPointer<ConferenceController> weak(this);
    rt::after(rt::Millis(500), this, [weak] {
        if (weak && weak->hasShareWinVM)
            weak->sendSharedScreenSize();
    });
}

void ConferenceController::sendSharedScreenSize()
{
    if (!sharedScreenFrame)
        return;
    // The ordered type keeps width before height; a 1920 by 1080 screen gives
    // {"width":1920,"height":1080}.
    nlohmann::ordered_json size;
    size["width"] = sharedScreenFrame->width();
    size["height"] = sharedScreenFrame->height();
    sendWindowResized(QString::fromStdString(size.dump()));
}

// With no large source, or one that cannot be annotated, the flag keeps its value whichever way
// the call asks.
void ConferenceController::setLaserActive(bool active)
{
    if (isAnnotatable(largeVM))
        isLaserActive = active;
}

// Shows and enables the button together for a source that can be annotated. A null source counts
// as one that cannot, which also hides the whiteboard tool.
void ConferenceController::updateRemarkButton(const ConferenceViewModelPtr& source)
{
    const bool annotatable = isAnnotatable(source);
    btnRemark->setVisible(annotatable);
    btnRemark->setEnabled(annotatable);
    if (!annotatable)
        hideWhiteboardTool();
}

// The message is dropped, not kept for later, if the container or its handler does not exist yet.
void ConferenceController::sendWindowResized(const QString& json)
{
    if (containerVC_ && containerVC_->zuvanorHandler)
        containerVC_->zuvanorHandler->sendWindowResized(json);
}
