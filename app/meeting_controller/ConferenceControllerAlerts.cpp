// The meeting window's alerts: share switching and share status, host
// control of the own devices, removal, room closure and leaving.

#include "meeting_controller/ConferenceController.h"

#include "meeting_controller/MeetingSharePort.h"
#include "meeting_controller/WhiteboardSourceChangeDecider.h"

#include "core/Log.h"
#include "kit/AlertPresenter.h"
#include "kit/AlertWC.h"
#include "l10n/Localizer.h"
#include "meeting_panels/ApplyController.h"
#include "meeting_panels/PanelToast.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/ZuvanirPluginHandler.h"
#include "rtc/RtcClientPort.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "sharing/DesktopWindowOps.h"

#include <algorithm>
#include <utility>

namespace {

// A missing value becomes an empty string, so callers can compare without testing the optional
// first.
QString alertsText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Wait before the whiteboard is placed again after a switch, both for the frame inside the border
// and for the full screen.
constexpr rt::Millis kPlacementDelay{500};

} // namespace

// --- Share results ---

std::optional<ShareWindowInfo> ConferenceController::currentShare() const
{
    // Empty both when there is no share service and when this page has no share of its own, so
    // callers need a single test for the two cases.
    return windowServices.share ? windowServices.share->shareWinVM() : std::nullopt;
}

// Made on first use and then kept, so consecutive switches are judged by the same object. The
// reference stays good as long as this controller does.
WhiteboardSourceChangeDecider& ConferenceController::sourceChangeDecider()
{
    if (!sourceChangeDecider_)
        sourceChangeDecider_ = std::make_shared<WhiteboardSourceChangeDecider>();
    return *sourceChangeDecider_;
}

void ConferenceController::activateSharedApp(std::int32_t pid, std::int64_t window)
{
    // A process id of zero or below names no application to bring forward.
    if (pid <= 0 || !windowServices.desktopOps)
        return;
    windowServices.desktopOps->activateApplication(pid, window);
}

// Handles the answer to a switch this page asked for. The exchange below clears the request before
// anything else is checked, so one request consumes one answer even when the method then returns
// early; a second answer finds the flag false and is dropped. didShareStatus calls this too, when
// the answer arrives as a capture start.
void ConferenceController::shareSwitchResult(bool success)
{
    // Every switch is answered to every listener: only this page's own counts.
    if (!std::exchange(shareSwitchRequested, false))
        return;
    // Read now and not when the switch was requested, because the steps below place the border and
    // whiteboard by the frame of the current source.
    const auto vm = currentShare();
    MeetingSharePort* share = windowServices.share;
    if (!vm || !share)
        return;
    // A failed switch leaves the border, the timer and the whiteboard as they were.
    if (!success) {
        showWindowTips(std::nullopt, l10n::text(QStringLiteral("switch_share_failure")));
        return;
    }
    // A shared screen has no single window to raise, so 0 is passed in place of a window id.
    activateSharedApp(vm->pid, vm->isScreen ? 0 : vm->winID);
    ContainerController* container = containerVC();
    // shouldSend comes first in the condition, so the decider is asked about each successful
    // switch, even when no whiteboard handler is there to receive the message.
    if (sourceChangeDecider().shouldSend(*vm, rtc_.isRoomCall()) && container && container->zuvanorHandler)
        container->zuvanorHandler->sendMessage(QStringLiteral("ChangeScreenSource"), QString());

    // Copied once, so the border, the size tests and the whiteboard all work from the same
    // rectangle.
    const QRect frame = vm->winFrame;
    const auto closeBorder = [share] { share->showWindowBorder(false, QRect(), false, false); };
    QPointer<ConferenceController> weak(this);
    // Captures by reference and must therefore run before this method returns. The delayed step
    // inside it outlives the method, so it holds nothing but the weak pointer.
    const auto borderThenSync = [&] {
        // Round the new window at once; the watch keeps it there.
        share->showWindowBorder(true, frame, true, false);
        // The whiteboard follows the border's actual frame, which is read when the delay ends and
        // not here.
        rt::after(kPlacementDelay, this, [weak] {
            if (weak)
                weak->syncWhiteboardFrameToBorder();
        });
    };
    // A whole screen needs no border and no window to follow: both are ended at once, and the
    // whiteboard is stretched over the screen after the delay.
    if (vm->isScreen) {
        closeBorder();
        releaseWinTimer();
        rt::after(kPlacementDelay, this, [weak] {
            if (weak)
                weak->fitWhiteboardToScreen();
        });
        return;
    }
    // In this mode the frame's size alone decides. With a main screen of 1920 by 1080, a 1920 by
    // 1080 frame counts as full wherever it stands and loses its border, while a 1600 by 900 one
    // gets a border and a delayed sync.
    if (vm->isPlaySwitchMode) {
        const auto main = share->mainScreenFrame();
        // Without a main screen there is nothing to compare with, so border and whiteboard keep
        // their present places.
        if (!main)
            return;
        if (frame.size() == main->size()) {
            closeBorder();
            share->applyObservedWhiteboardFrame(frame);
        } else {
            borderThenSync();
        }
        // Told last, once the border has been shown or closed for the new source.
        share->observerWindowsChanged();
        return;
    }
    // A window that fills the screen, or nearly so, gets no border; the whiteboard takes its frame
    // directly instead of following one.
    if (share->isFullscreenLikeRect(frame) || share->isNearlyFullscreenRect(frame)) {
        closeBorder();
        if (container && container->zuvanorHandler)
            container->zuvanorHandler->resetWindowResized();
        share->applyObservedWhiteboardFrame(frame);
    } else {
        borderThenSync();
    }
    share->observerWindowsChanged();
}

void ConferenceController::syncWhiteboardFrameToBorder()
{
    // Looked up again because this runs after a delay, when the share service may be gone.
    MeetingSharePort* share = windowServices.share;
    if (!share)
        return;
    // The whiteboard lies 3 pixels inside the border on each side, so that it doesn't cover the
    // line. A border at (100, 100) sized 806 by 606 gives a whiteboard at (103, 103) sized 800 by
    // 600. With no border frame the whiteboard stays put.
    if (const auto border = share->borderWindowFrame())
        share->setWhiteboardWindowFrame(border->adjusted(3, 3, -3, -3));
}

void ConferenceController::fitWhiteboardToScreen()
{
    MeetingSharePort* share = windowServices.share;
    if (!share)
        return;
    const auto first = share->firstScreenFrame();
    if (!first)
        return;
    // Only the size of the first screen is used; the origin is fixed at (0, 0). A 2560 by 1440
    // screen gives (0, 0, 2560, 1440).
    share->setWhiteboardWindowFrame(QRect(QPoint(0, 0), first->size()));
    // Raised after it has its new frame, so it doesn't come forward at the old size.
    share->raiseScreenWhiteboard();
}

void ConferenceController::didShareStatus(ScreenShareCode code)
{
    // Every share's status comes here (the home window's, a call's): only
    // the share this page started is its to show or end.
    const auto vm = currentShare();
    if (!vm)
        return;
    // The presenter set in the environment goes before the shared one.
    AlertPresenter& alerts = environment.alerts ? *environment.alerts : AlertWC::shared();
    alerts.hideProgressAlert();
    QPointer<ConferenceController> weak(this);
    switch (code) {
    case ScreenShareCode::connectSuccess:
        handleActivationPolicyChange(true);
        if (windowServices.share)
            windowServices.share->screenShareConnectSuccess(*vm);
        return;
    case ScreenShareCode::captureSuccess:
        // A switch made while paused is answered as a start of the capture.
        if (shareSwitchRequested) {
            // The request flag must still be set here: shareSwitchResult takes and clears it
            // itself, and would ignore the answer otherwise.
            shareSwitchResult(true);
            return;
        }
        activateSharedApp(vm->pid, vm->isScreen ? 0 : vm->winID);
        return;
    case ScreenShareCode::captureError:
        // Drops a pending switch, so that a late answer to it isn't taken for a success or failure
        // of this page's.
        shareSwitchRequested = false;
        showWindowTips(std::nullopt, l10n::text(QStringLiteral("share_failure")), 3, [weak] {
            if (weak)
                weak->stopShareFromMenu();
        });
        return;
    case ScreenShareCode::notAllowPS:
        alerts.hideProgressAlert();
        showWindowTips(std::nullopt, l10n::text(QStringLiteral("share_failure")), 3, [weak] {
            // Clears the local share state and gives the window back without sending the terminal
            // operation that endOwnShare sends.
            if (!weak || !weak->windowServices.share)
                return;
            weak->windowServices.share->dropShareViewModels();
            weak->windowServices.share->hideShareListWindow();
            weak->giveBackWindow();
        });
        return;
    case ScreenShareCode::connectError:
    case ScreenShareCode::other:
        break;
    }
    // connectError, other and any code added later end the share; one that
    // connected (its bar up) ends as the bar's End ends it.
    showWindowTips(QStringLiteral("share_failure"), l10n::text(QStringLiteral("server_error1")), 3, [weak] {
        if (!weak)
            return;
        // The share bar's presence is tested when the tip calls back, not when the error arrived,
        // so a bar closed in the meantime leads to endOwnShare.
        if (weak->shareWinVC)
            weak->stopShareFromMenu();
        else
            weak->endOwnShare(__func__, __LINE__);
    });
}

// Ends a share that has no bar. The terminal operation goes out first, then the view models, the
// whiteboard state and the border are taken down. Each service is optional, so the flags are reset
// even when none is set. The two arguments serve the log line alone and tell which caller ended
// the share.
void ConferenceController::endOwnShare(const char* function, int line)
{
    if (windowServices.operateScreenShare)
        windowServices.operateScreenShare(ScreenShareOperateType::terminal{});
    if (windowServices.share)
        windowServices.share->dropShareViewModels();
    hasShareWinVM = false;
    giveBackWindow();
    if (auto* container = containerVC())
        container->setupWhiteboardStatus(false, QString());
    closeScreenWhiteboardWindow();
    isShareWB = false;
    closeBorderWindow();
    logDebug(QStringLiteral("😁😁😁----窗口边框关闭----😁😁😁 %1 %2")
                 .arg(QString::fromLatin1(function), QString::number(line)));
}

// --- Host control, removal, closure, leaving ---

void ConferenceController::showWindowToast(const QString& key)
{
    // A window that shows just the shared screen gets no toasts. Elsewhere the window service's
    // toast is preferred to the panel's own.
    if (isScreenOnlyWindow())
        return;
    if (windowServices.toast)
        windowServices.toast(this, key);
    else
        showPanelToast(toastArea(), key);
}

// Carries out a host's order by its action code. Closing a device takes effect at once; opening
// one merely raises a request panel, and the device is switched on in that panel's agree callback.
// An order that matches the present state does nothing, so a repeated one shows no second toast.
void ConferenceController::didHostControl(const QString& toNumber, std::int64_t action)
{
    // Orders count only inside a meeting.
    if (!rtc_.roomModule()) {
        logDebug(QStringLiteral("主持人会控 无会议记录 忽略 toNumber:") + toNumber);
        return;
    }
    const bool screenOnly = isScreenOnlyWindow();
    QPointer<ConferenceController> weak(this);
    switch (action) {
    case 0: {
        logDebug(QStringLiteral("主持人会控 移出会议 toNumber:") + toNumber);
        const QString own = ownMeetingNumber();
        // An unknown own number must be refused before the comparison, or an order with an empty
        // number would match it and remove this user.
        if (own.isEmpty() || toNumber != own)
            return;
        // Leaving waits for the tip's callback, so the user sees the reason before the window
        // goes.
        showWindowTips(QStringLiteral("end_meeting"), l10n::text(QStringLiteral("kickout_tips")), 3,
                       [weak] {
                           if (weak)
                               weak->leaveAfterRemoval(CloseReason::removed);
                       },
                       true);
        return;
    }
    case 1:
        logDebug(QStringLiteral("主持人会控 打开视频 toNumber:") + toNumber);
        // banVideo is true while the camera is off, so the question is asked only when there is
        // something to open.
        if (!screenOnly && banVideo)
            showApplyPanel(10);
        return;
    case 2:
        logDebug(QStringLiteral("主持人会控 关闭视频 toNumber:") + toNumber);
        // The first argument true closes the camera; the request panel passes false to open it.
        if (!screenOnly && !banVideo) {
            closeCamera(true, true);
            showWindowToast(QStringLiteral("close_video_tips"));
        }
        return;
    case 3:
        logDebug(QStringLiteral("主持人会控 打开麦克风 toNumber:") + toNumber);
        if (!screenOnly && banMic())
            showApplyPanel(11);
        return;
    case 4:
        logDebug(QStringLiteral("主持人会控 关闭麦克风 toNumber:") + toNumber);
        if (!screenOnly && !banMic()) {
            showWindowToast(QStringLiteral("close_mic_tips"));
            closeMic(true, true);
        }
        return;
    default:
        logDebug(QStringLiteral("主持人会控 未处理的命令 action:%1 toNumber:%2").arg(QString::number(action), toNumber));
        return;
    }
}

void ConferenceController::didRoomClosed(const QString& room)
{
    const auto record = rtc_.roomModule();
    // isCloseBySelf is set when the user leaves or ends the meeting from the dialog; the closure
    // that follows is then no news and shows no tip.
    if (room.isEmpty() || !record || isCloseBySelf)
        return;
    // Each link from the record to the room id may be absent, which yields an empty string. It
    // can't match below, since an empty room was turned away above.
    const QString current = record->roomInfo && record->roomInfo->room_status
                                ? alertsText(record->roomInfo->room_status->roomId)
                                : QString();
    if (room != current)
        return;
    QPointer<ConferenceController> weak(this);
    showWindowTips(QStringLiteral("meeting_over"), l10n::text(QStringLiteral("meeting_end_tip")), 3, [weak] {
        if (weak)
            weak->leaveAfterRemoval(CloseReason::roomClosed);
    });
}

// Joining on another device and a lost connection differ in the text shown; both then leave with
// the same reason.
void ConferenceController::didLeaveRoom(bool isOtherJoin)
{
    if (!isOtherJoin)
        logDebug(QStringLiteral("😁😁😁----下行断开 离开房间----😁😁😁"));
    QPointer<ConferenceController> weak(this);
    showWindowTips(std::nullopt,
                   l10n::text(isOtherJoin ? QStringLiteral("other_device_join") : QStringLiteral("ice_disconnected")),
                   3, [weak] {
                       if (weak)
                           weak->leaveAfterRemoval(CloseReason::removed);
                   });
}

void ConferenceController::sendRoomCommand(const RTCRoomCommandType& command)
{
    // An installed handler gets every command. Without one, leave alone has a fallback: the
    // environment's sender, then the window controller's.
    if (windowServices.sendRoomCommand) {
        windowServices.sendRoomCommand(command);
        return;
    }
    if (!std::holds_alternative<RTCRoomCommandType::leave>(command))
        return;
    if (environment.sendLeave)
        environment.sendLeave();
    else if (auto* wc = windowController(); wc && wc->sendRoomLeave)
        wc->sendRoomLeave();
}

void ConferenceController::leaveAfterRemoval(CloseReason reason)
{
    // The command goes out before the page is closed, in the same order as after the leave dialog.
    sendRoomCommand(RTCRoomCommandType::leave{});
    closeChat(reason);
}

// --- Host requests ---

void ConferenceController::showApplyPanel(std::uint8_t type)
{
    // Panels that were deleted leave null pointers behind; they are swept out before the search.
    applyPanels.erase(std::remove(applyPanels.begin(), applyPanels.end(), nullptr), applyPanels.end());
    // One open panel for each type: a second request for type 10 is dropped while the first is
    // open, but type 11 may stand beside it.
    if (std::any_of(applyPanels.begin(), applyPanels.end(),
                    [type](const QPointer<ApplyController>& p) { return p && p->typeTag() == type; }))
        return;
    auto* panel = new ApplyController;
    panel->setTypeTag(type);
    QPointer<ConferenceController> weak(this);
    QPointer<ApplyController> weakPanel(panel);
    panel->agreeCallback = [weak](std::uint8_t agreed) {
        if (!weak)
            return;
        // Type 10 opens the camera and type 11 the microphone; false as first argument means open.
        if (agreed == 10)
            weak->closeCamera(false, true);
        else if (agreed == 11)
            weak->closeMic(false, true);
    };
    // Declining only closes the alert; every close leaves the list.
    panel->closedCallback = [weak, weakPanel] {
        if (weak)
            weak->applyPanels.erase(std::remove(weak->applyPanels.begin(), weak->applyPanels.end(), weakPanel),
                                    weak->applyPanels.end());
        // Deferred deletion, because this callback may be running inside a call of the panel
        // itself.
        if (weakPanel)
            weakPanel->deleteLater();
    };
    applyPanels.push_back(panel);
    QtScreenInfo systemScreens;
    const ScreenInfo& screens = environment.screens ? *environment.screens : systemScreens;
    if (const auto avail = screens.firstScreenAvailableGeometry()) {
        // Puts the panel's left edge 300 from the right of the usable area and its bottom 180
        // below the top. For an area (0, 0, 1920, 1040) and a panel 120 high that is x = 1620 and
        // y = 60.
        panel->move(avail->x() + avail->width() - 300, avail->y() + 180 - panel->height());
        panel->show();
    }
}
