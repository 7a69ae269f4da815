// The meeting window's real-time callbacks (media connection, remote video,
// remote cursor), the permission check, the activation policy while a
// window is shared, and the one teardown of the window.

#include "meeting_controller/ConferenceController.h"

#include "sharing/ActivationPolicy.h"
#include "meeting_controller/MeetingRtcListener.h"
#include "meeting_controller/RemoteMediaRules.h"

#include "base/PermissionService.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "kit/AlertPresenter.h"
#include "kit/AlertWC.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "meeting_panels/ApplyController.h"
#include "booking/InviteWindowController.h"
#include "meeting_panels/InviteController.h"
#include "meeting_panels/MediaInfoController.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/VoiceView.h"
#include "meeting_window/WhiteboardJoinParams.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QUrl>

namespace {

QString windowText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

bool isBlankText(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// --- Shared helpers ---

QString ConferenceController::ownMeetingNumber() const
{
    // The number in the current room's record wins. A missing room, missing own record or empty
    // number falls through to the saved setting, and with neither the result is an empty string.
    if (const auto room = rtc_.roomModule(); room && room->myself_info) {
        const QString own = windowText(room->myself_info->number);
        if (!own.isEmpty())
            return own;
    }
    return Settings::ownNumber().value_or(QString());
}

// The title arrives as a localisation key, the message as finished text. When the alert is
// skipped, the handler runs at once inside this call, so callers must be ready for it before the
// function returns; otherwise it runs when the presenter reports a click type. Passing
// evenScreenOnly as true lifts the screen-only block, but a blank title with a blank message still
// shows nothing.
void ConferenceController::showWindowTips(const std::optional<QString>& titleKey, const QString& message, int remain,
                                          std::function<void()> handler, bool evenScreenOnly)
{
    const std::optional<QString> title =
        titleKey ? std::optional<QString>(l10n::text(*titleKey)) : std::nullopt;
    // A screen-only window shows no alerts; what follows the alert still happens.
    if ((!evenScreenOnly && isScreenOnlyWindow()) || (isBlankText(title.value_or(QString())) && isBlankText(message))) {
        if (handler)
            handler();
        return;
    }
    // A presenter supplied through the environment replaces the shared one.
    AlertPresenter& alerts = environment.alerts ? *environment.alerts : AlertWC::shared();
    alerts.showTipsAlert(title, message, l10n::text(QStringLiteral("know_title")), std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, true, remain, 400,
                         [handler = std::move(handler)](AlertClickType) {
                             if (handler)
                                 handler();
                         });
}

// --- Media connection ---

void ConferenceController::didMediaConnectionState(RTCConnectionStatus state, const QString& peerNumber,
                                                   RTCConnectionType connType)
{
    // Handled before the exiting test, so a connection that comes up still clears the retry tip
    // while the window is leaving.
    if (state == RTCConnectionStatus::connected) {
        if (tipView)
            tipView->hide();
        connectSuccessed();
        return;
    }
    // From here on the states are failures or retries; during exit they are expected and must not
    // raise alerts.
    if (exiting)
        return;
    switch (connType) {
    case RTCConnectionType::audio:
    case RTCConnectionType::video: {
        const QString kind = l10n::text(connType == RTCConnectionType::audio ? QStringLiteral("setup_voice")
                                                                             : QStringLiteral("setup_video"));
        // One call: the peer's number is never read as a format.
        showWindowTips(QStringLiteral("pullstream_fail_title"),
                       l10n::text(QStringLiteral("pullstream_fail_info")).arg(peerNumber, kind));
        break;
    }
    // An empty peer number counts as the own connection, since the test below leaves the case only
    // for a number that is present and different.
    case RTCConnectionType::upPC: {
        // Another member's publishing is not ours to end the meeting over.
        if (!peerNumber.isEmpty() && peerNumber != ownMeetingNumber())
            break;
        // The meeting goes on without the own media, which the user can turn
        // on again (the publish is opened anew): every loss is told.
        AlertPresenter& alerts = environment.alerts ? *environment.alerts : AlertWC::shared();
        // Called directly rather than through showWindowTips, so the progress alert goes away even
        // in a screen-only window, where the tip itself is skipped.
        alerts.hideProgressAlert();
        // The tip can outlive this window, so its handler holds a weak pointer and does nothing
        // once the controller is gone.
        QPointer<ConferenceController> weak(this);
        showWindowTips(std::nullopt, l10n::text(QStringLiteral("exit_meeting_up")), 5, [weak] {
            if (!weak)
                return;
            // Microphone and camera are tested separately, so one that is already banned is left
            // alone while the other is still closed. In a screen-only window this runs
            // immediately, because no tip is shown.
            if (!weak->banMic())
                weak->closeMic(true, true);
            if (!weak->banVideo)
                weak->closeCamera(true, true);
        });
        break;
    }
    // The empty test on the peer number matters: without a share number the fallback is an empty
    // string, and an empty peer number would otherwise match it.
    case RTCConnectionType::sharePC: {
        // The own share's publish, by the service's form of a share number
        // or by the number the media layer publishes it under.
        const bool ownShare = peerNumber.startsWith(QLatin1String("109"))
                              || (!peerNumber.isEmpty() && peerNumber == rtc_.shareNumber().value_or(QString()));
        // A matching number is not enough; a share must also be present here, so a late report
        // after the share has ended shows no tip.
        if (ownShare && (hasShareWinVM || currentShare())) {
            showWindowTips(QStringLiteral("pushstream_fail_title"), l10n::text(QStringLiteral("pushshare_fail_info")));
            // Does not wait for the tip to be dismissed: the share ends while the message is still
            // on screen.
            stopShareFromMenu();
        }
        break;
    }
    // The retry tip stays up until a connected state hides it again at the top of this method.
    // Label and tip view may each be absent.
    case RTCConnectionType::retry:
        if (lblTips)
            lblTips->setText(l10n::text(QStringLiteral("phf_tips")));
        if (tipView)
            tipView->show();
        break;
    case RTCConnectionType::none:
        break;
    }
}

// --- Remote video ---

void ConferenceController::didRemoteVideoViewRoom(QWidget* view, QSizeF size, const QString& sourceNumber)
{
    // The target is searched in a fixed order: large view, small view, then the source list, and
    // the first match takes the video. A number found in none of them is ignored.
    if (isScreenOnlyWindow())
        return;
    const auto attach = [&](const ConferenceViewModelPtr& vm) {
        // The size is stored first, so whatever setVideoView does already finds the new value.
        vm->videoSize = size;
        vm->setVideoView(view);
    };
    const auto room = rtc_.roomModule();
    // The large match also needs a current room. Without one, the same number is looked up in the
    // small view and the source list instead.
    if (largeVM && room && largeVM->number().value_or(QString()) == sourceNumber) {
        // The last argument tells the rule whether a small view exists. The small case below uses
        // smallVM unchecked, so the rule may return it only when that argument is true.
        switch (pickRemoteVideoTarget(sourceNumber, size.height(), smallVM != nullptr)) {
        case RemoteVideoTarget::large:
            attach(largeVM);
            break;
        case RemoteVideoTarget::small:
            attach(smallVM);
            break;
        case RemoteVideoTarget::none:
            break;
        }
        const auto& m = largeVM->member;
        // A large source can deliver its view more than once; hasScreenWBWin keeps a whiteboard
        // that is already open from being opened again. closeScreenWhiteboardWindow clears the
        // flag, which lets a later share open one.
        if (!hasScreenWBWin && m && shareOpensWhiteboard(m->isPresenter, windowText(m->stType))) {
            wbSize = QSizeF(0, 0);
            WhiteboardJoinParams params;
            if (room->myself_info) {
                params.nickName = windowText(room->myself_info->nickName);
                params.number = windowText(room->myself_info->number);
            }
            // Role 1 joins as a participant; whiteboardJoinJson gives 0 to the opener alone.
            params.role = 1;
            if (room->roomInfo && room->roomInfo->room_status)
                params.sessionId = windowText(room->roomInfo->room_status->sessionId);
            params.owerNumber =
                shareOwnerNumber(windowText(m->scSourceNumber), windowText(m->stType), windowText(m->number));
            params.isInfinity = true;
            openShareWhiteboard(params.toJson());
        }
        // The start of a share is announced once: the pending update must name this source, and it
        // is reset to none here, so the next view for the same number skips the block.
        if (shareUpdateType.kind == ShareUpdateType::Kind::initInfo && shareUpdateType.number == sourceNumber) {
            // Copied before the reset on the next line, which replaces the update that holds the
            // name.
            const QString carried = shareUpdateType.nickName;
            shareUpdateType = ShareUpdateType::none();
            shareLoading = false;
            // The small view's member supplies the name when there is one; the name carried by the
            // update is the fallback.
            const QString name = smallVM && smallVM->member ? windowText(smallVM->member->nickName) : carried;
            // A paused share leaves the overlay as it is and changes just the title, which then
            // uses the pause text.
            if (!isScreenSharePuased)
                if (auto* container = containerVC())
                    container->updateShareOverlay(true, false);
            if (auto* wc = windowController()) {
                const QString key = isScreenSharePuased ? QStringLiteral("pause_share_tips")
                                                        : QStringLiteral("begin_share_tips");
                wc->setupTitle(l10n::text(key).arg(name), true, isScreenSharePuased, false);
            }
        }
        // Returns even when the rule picked no target, so a stream of the large source never lands
        // in the small view or a list tile by accident.
        return;
    }
    if (smallVM && smallVM->number().value_or(QString()) == sourceNumber) {
        attach(smallVM);
        return;
    }
    for (const auto& vm : sources)
        if (vm && vm->number().value_or(QString()) == sourceNumber) {
            attach(vm);
            return;
        }
}

// --- Remote cursor ---

namespace {

// Creates the label on first use, hidden and transparent to the mouse so that it cannot swallow
// clicks meant for the video. While it sits in a video view it is destroyed along with that view;
// the QPointer then reads null and the next call makes a new label.
QLabel* cursorLabel(QPointer<QLabel>& label, QWidget* owner)
{
    if (!label) {
        label = new QLabel(owner);
        label->setObjectName(QStringLiteral("imgMouse"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setScaledContents(true);
        label->hide();
    }
    return label;
}

// Takes the cursor out of the video (it waits hidden on the page).
void removeCursor(QLabel* label, QWidget* page)
{
    if (label && label->parentWidget() != page) {
        label->hide();
        label->setParent(page);
    }
}

} // namespace

void ConferenceController::didUpdateRemoteCursor(QPointF position)
{
    if (isScreenOnlyWindow() || !largeVM)
        return;
    // An active laser replaces the remote cursor. The label is parked on the page rather than
    // deleted, so it keeps its image for when the laser ends.
    if (isLaserActive) {
        removeCursor(imgMouse, this);
        return;
    }
    QWidget* video = largeVM->videoView();
    if (!video)
        return;
    QLabel* label = cursorLabel(imgMouse, this);
    // Qt hides a widget when its parent changes, so show() has to follow setParent. The position
    // is relative to the video view, which is why the label must be its child.
    if (label->parentWidget() != video) {
        label->setParent(video);
        label->show();
    }
    const QPoint origin = position.toPoint();
    // Cursor updates come often; an unchanged position needs no move.
    if (label->pos() == origin)
        return;
    label->move(origin);
}

// Takes a new cursor shape along with its place. Without a video view the image and geometry are
// still stored on the hidden label, and the position-only overload attaches and shows it once a
// view exists.
void ConferenceController::didUpdateRemoteCursor(const QByteArray& imageData, QPointF position, QSizeF size)
{
    if (isScreenOnlyWindow() || !largeVM)
        return;
    if (isLaserActive) {
        removeCursor(imgMouse, this);
        return;
    }
    QLabel* label = cursorLabel(imgMouse, this);
    const QImage image = decodeRemoteCursor(imageData);
    // Data that cannot be decoded clears the picture, so an outdated cursor shape does not linger.
    label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    if (QWidget* video = largeVM->videoView()) {
        if (label->parentWidget() != video)
            label->setParent(video);
        label->show();
        // Raised on each new shape so that sibling widgets in the video view do not cover it.
        label->raise();
    }
    const QRect frame(position.toPoint(), size.toSize());
    if (label->geometry() == frame)
        return;
    label->setGeometry(frame);
}

// --- Handed on ---


void ConferenceController::didChangeMemberAudioLevel(int level, const QString& sourceNumber)
{
    didChangeAudioLevel(level, QString(), sourceNumber);
}

// --- Permission ---

bool ConferenceController::checkMediaPermission(MediaType kind, const std::function<void(bool)>& completion)
{
    // Without a permission service, access counts as granted.
    bool granted = true;
    if (PermissionService* permissions = windowServices.permissions) {
        bool answered = false;
        permissions->mediaAccess(kind).subscribe([&](const bool& value) {
            answered = true;
            granted = value;
        });
        // A service that has not answered yet counts as not determined.
        if (!answered)
            granted = false;
    }
    if (granted) {
        if (completion)
            completion(true);
        return true;
    }
    const QString info =
        l10n::text(kind == MediaType::audio ? QStringLiteral("voice_access_error") : QStringLiteral("video_access_error"));
    // A blank text suppresses the alert but not the refusal: the caller still gets false.
    if (!isBlankText(info)) {
        AlertPresenter& alerts = environment.alerts ? *environment.alerts : AlertWC::shared();
        QPointer<ConferenceController> weak(this);
        alerts.showTipsAlert(std::nullopt, info, l10n::text(QStringLiteral("access_confirm_setting")),
                             l10n::text(QStringLiteral("cancel")), std::nullopt, std::nullopt, std::nullopt, false, 3,
                             400, [weak](AlertClickType type) {
                                 if (!weak || type != AlertClickType::confirm)
                                     return;
                                 // Only the configured address opens; none by default.
                                 const std::optional<QUrl> url = Settings::privacySettingsUrl();
                                 if (!url)
                                     return;
                                 if (weak->windowServices.openUrl)
                                     weak->windowServices.openUrl(*url);
                                 else
                                     QDesktopServices::openUrl(*url);
                             });
    }
    // The refusal is reported at once, while the alert may still be open. Opening the settings
    // from it does not repeat the check, so the user has to try the action again.
    if (completion)
        completion(false);
    return false;
}

// --- Activation policy ---

void ConferenceController::handleActivationPolicyChange(bool isShare)
{
    logProcess(QStringLiteral("切换应用ActivationPolicy"), LogProcessType::share);
    ::handleActivationPolicyChange(
        windowServices.activationPolicy ? windowServices.activationPolicy : ActivationPolicy::sharedPtr(), isShare);
}

// --- Teardown ---

void ConferenceController::closeChat()
{
    closeChat(CloseReason::other);
}

// Runs once; the reason is unnamed because it does not alter the steps. The order matters: timers
// stop and the own share ends first, then the media listener is removed, then the lists are
// emptied and the side windows closed, and the window itself goes last.
void ConferenceController::closeChat(CloseReason)
{
    if (isClosed)
        return;
    // Set first: an observer of the notice below must not come back in.
    isClosed = true;
    // A window that never connected, and did not come from a P2P call, has no meeting to leave, so
    // it neither restores the policy nor posts the notice.
    if (isConnectSuccess || isP2PToRoom) {
        handleActivationPolicyChange(false);
        rt::NotificationCenter::defaultCenter().post(kExitRoomSuccessNotify);
    }
    closeLocalWhiteboardWindow();
    logDebug(QStringLiteral("😁😁😁----窗口关闭----😁😁😁"));
    logProcess(QStringLiteral("close chat 清理资源"), LogProcessType::meeting);
    closeWhiteboard();
    shareLink.clear();
    releaseTimer();
    releaseConnectTimer();
    releaseWinTimer();
    closeDesktopToolWindow();
    // Share cleanup is skipped without an own share, so no terminal command is sent for nothing.
    if (hasShareWinVM || currentShare()) {
        if (windowServices.operateScreenShare)
            windowServices.operateScreenShare(ScreenShareOperateType::terminal{});
        if (auto* container = containerVC())
            container->setupWhiteboardStatus(false, QString());
        closeScreenWhiteboardWindow();
        isShareWB = false;
        closeBorderWindow();
        logDebug(QStringLiteral("😁😁😁----窗口边框关闭----😁😁😁"));
    }
    rtc_.setPresence(RTCPresenceStatus::online, true);
    // Detached before the lists below are cleared, so media callbacks no longer arrive through the
    // listener while the state is being emptied.
    if (listener_) {
        rtc_.removeDelegate(listener_);
        listener_->detach();
    }
    mediaInfos.clear();
    sources.clear();
    hideShareWindow();
    closeMediaInfoWindow();
    closeInviteWindow();
    closeApplyPanels();
    if (auto* wc = windowController()) {
        wc->setupTitle(QString(), false, false, false);
        wc->updateTime(QStringLiteral("00:00"));
    }
    // Last, because the steps above still reach the window controller and the container.
    closeWindow();
}

// Does nothing without a share window model. Otherwise the share is ended first, its window
// hidden, and the sources then rebuilt so that the layout no longer shows it.
void ConferenceController::stopShareFromMenu()
{
    if (!hasShareWinVM && !shareWinVM)
        return;
    logAction(QStringLiteral("结束共享"), LogEventType::click);
    endOwnShare(__func__, __LINE__);
    hideShareWindow();
    // The rebuild answers through a callback, which may come after this window is gone.
    QPointer<ConferenceController> weak(this);
    constructSources([weak] {
        if (weak)
            weak->updateDataSourceUIOnMain(true, std::nullopt, std::nullopt, {});
    });
}
void ConferenceController::closeLocalWhiteboardWindow() {}

void ConferenceController::closeScreenWhiteboardWindow()
{
    hasScreenWBWin = false;
}

void ConferenceController::closeApplyPanels()
{
    // Each close takes its panel off the list.
    const auto open = applyPanels;
    // Looping over the copy keeps the iteration valid while the original list shrinks; the final
    // clear drops entries whose panel was already destroyed.
    for (const QPointer<ApplyController>& panel : open)
        if (panel)
            panel->closeWithoutAnswer();
    applyPanels.clear();
}

void ConferenceController::closeMediaInfoWindow()
{
    if (mediaInfo)
        mediaInfo->close();
    // Reset even when no window exists, so the flag cannot stay set after a close.
    isShowMediaInfo = false;
}

void ConferenceController::closeInviteWindow()
{
    if (inviteWinVC)
        inviteWinVC->close();
}

void ConferenceController::openShareWhiteboard(const QString& joinJson)
{
    // Without a container the join request is dropped.
    if (auto* container = containerVC())
        container->recvShareOpenWB(joinJson);
}

void ConferenceController::closeWindow()
{
    // A page that is not embedded is its own window(); nothing is closed then.
    if (QWidget* top = window(); top && top != this)
        top->close();
}
