// Incoming calls, invitations, call-to-meeting moves and link joins.

#include "shell/Application.h"

#include "base/PermissionService.h"
#include "core/Log.h"
#include "core/LogTypes.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "kit/AlertPresenter.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppUserItem.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Turns incoming calls, invitations and link requests into alerts, windows and meetings. An alert
// lives in callPanel_, with callItem_ set beside it for a call or inviteItem_ for an invitation,
// and later hang-up and other-device events use that pair to tell whether the alert on screen is
// theirs. An answered call goes through the camera and microphone answers to openCallWindow;
// invitations, moved calls and links end in openMeeting, while a moved share ends in
// startMovedShare. Work that runs later holds a QPointer and does nothing once the application is
// gone.
bool signedIn() { return !Settings::ownNumber().value_or(QString()).isEmpty(); }

// Takes its own copy, so the caller's text stays as it was. Only the plain space goes: "123 456"
// becomes "123456", but a tab or a dash would stay.
QString withoutSpaces(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

// An open modal dialog would sit above the alert and block it.
void endModalSession()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // reject() ends a dialog as if the user had cancelled, so code waiting for its result
        // takes the cancel path. Other modal widgets have no result to give and are just closed.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

} // namespace

void Application::closeCallPanel() { releaseCallPanel(true); }

// Empties the three alert members together, so a new call or invitation can be taken as soon as
// this returns, although the old alert still lives in closedPanels_ for a while. With no alert it
// only clears the items.
void Application::releaseCallPanel(bool closeWindow)
{
    // The alert may be the caller (one of its handlers): delete it later.
    std::shared_ptr<IncomingAlert> alert(callPanel_.release());
    // Cleared before close(), so code that runs during the close already finds no alert and cannot
    // release it a second time.
    callItem_.reset();
    inviteItem_.reset();
    if (!alert)
        return;
    if (closeWindow)
        alert->close();
    closedPanels_.releaseLater(std::move(alert));
}

// Takes finished text, already translated and filled in, where showTipsAlert takes keys. Without
// an alert presenter the question is dropped and counts as not confirmed.
void Application::askQuestion(const QString& message, std::function<void()> onConfirm)
{
    if (!services_.alerts)
        return;
    QPointer<Application> self(this);
    services_.alerts->showTipsAlert(std::nullopt, message, l10n::text(QStringLiteral("confirm")),
                                    l10n::text(QStringLiteral("cancel")), std::nullopt, std::nullopt, std::nullopt,
                                    false, 3, 400, [self, onConfirm = std::move(onConfirm)](AlertClickType type) {
                                        // Any answer but confirm does nothing. onConfirm is tested
                                        // too, because calling an empty std::function throws.
                                        if (type == AlertClickType::confirm && self && onConfirm)
                                            onConfirm();
                                    });
}

// Expects callPanel_ to be set by the caller; the two handlers pass to the alert and run later,
// when the user answers.
void Application::presentIncomingAlert(std::function<void()> accept, std::function<void()> refuse)
{
    QWidget* window = callPanel_ ? callPanel_->window() : nullptr;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    endModalSession();
    const QRect visible = screen->availableGeometry();
    // Qt hides a visible widget when its window flags change, so this has to come before show().
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    callPanel_->showInvitation(std::move(accept), std::move(refuse));
    // Asking for the id makes Qt create the native window before the frame is measured. The height
    // is read after showInvitation, so the size it leaves is the one used.
    window->winId();
    const int height = window->frameGeometry().height();
    // Keeps the bottom edge fixed, so a taller alert grows upwards. With an available area at (0,
    // 25), 1440 wide, and an alert 180 high: x = 0 + 1440 - 300 = 1140, y = 25 + 220 - 180 = 65,
    // and the bottom edge lies at 245.
    window->move(visible.x() + visible.width() - alertRightInset, visible.y() + alertBottomOffset - height);
    window->show();
}

void Application::handleIncomingCall(const QString& remoteNum, const QString& nickName, const QString& avatarID,
                                     bool hasVideo)
{
    if (!signedIn())
        return;
    // One alert at a time: the caller hears busy instead of ringing on.
    if (callPanel_) {
        // The test is on callPanel_ alone, so an open invitation makes a call busy just as another
        // call does.
        logProcess(QStringLiteral("已有来电或邀请提醒，拒接p2p通话：") + remoteNum, LogProcessType::p2p);
        if (services_.rtc)
            services_.rtc->refuseDirectCall(remoteNum);
        return;
    }
    if (!services_.callUi)
        return;
    auto caller = std::make_shared<XmppUserItem>();
    caller->qpNum = remoteNum;
    caller->nickName = nickName;
    caller->avatarID = avatarID;
    // The first argument makes a call alert, the second an invitation alert; handleRoomCommand
    // passes them the other way round.
    callPanel_ = services_.callUi->makeIncomingAlert(caller, nullptr);
    if (!callPanel_)
        return;
    // Set only once the alert exists, so a failed creation leaves no caller behind for
    // handleHangupCall or callPanelShowsCall() to find.
    callItem_ = caller;
    QPointer<Application> self(this);
    presentIncomingAlert(
        [self, caller, hasVideo] {
            if (self)
                self->acceptCall(caller, hasVideo);
        },
        [self] {
            if (!self)
                return;
            logProcess(QStringLiteral("拒接p2p邀请"), LogProcessType::p2p);
            // Passes false: the window is not closed from here, the alert is only forgotten and
            // handed to the bin.
            self->releaseCallPanel(false);
        });
}

// Answers a ringing call. Presence must be exactly online, so being in another call stops it just
// as a lost connection does.
void Application::acceptCall(const std::shared_ptr<XmppUserItem>& caller, bool hasVideo)
{
    if (!services_.rtc || services_.rtc->presence() != RTCPresenceStatus::online) {
        logProcess(QStringLiteral("接收p2p邀请 当前不是online"), LogProcessType::p2p);
        showTipsAlert(std::nullopt, QStringLiteral("call_fail_error08"), QStringLiteral("know_title"), {});
        // `caller` may refer to the copy held by the alert's own handler. Reading it below works
        // because the alert is deleted later, not inside this call.
        closeCallPanel();
        // The caller must not ring on until its time-out.
        if (services_.rtc)
            services_.rtc->refuseDirectCall(caller->qpNum.value_or(QString()));
        return;
    }
    logProcess(QStringLiteral("接收p2p通话邀请"), LogProcessType::p2p);
    closeCallPanel();
    // Both answers, then the call window.
    auto answers = std::make_shared<std::pair<std::optional<bool>, std::optional<bool>>>();
    QPointer<Application> self(this);
    // Runs after each answer and goes on only when both are in, whichever came first. Camera
    // refused first: first = false, second empty, so it returns; then microphone granted: the
    // window opens with camera false and microphone true.
    auto open = [self, caller, hasVideo, answers] {
        if (!answers->first || !answers->second || !self)
            return;
        self->openCallWindow(caller, hasVideo, *answers->first, *answers->second);
    };
    if (!services_.permissions) {
        answers->first = answers->second = true;
        open();
        return;
    }
    // Drops the subscriptions of the call answered before, so a late answer to that one cannot
    // open its window over this call.
    callAccess_.dispose();
    callAccess_.insert(services_.permissions->mediaAccess(MediaType::video).subscribe([answers, open](bool granted) {
        answers->first = granted;
        open();
    }));
    callAccess_.insert(services_.permissions->mediaAccess(MediaType::audio).subscribe([answers, open](bool granted) {
        answers->second = granted;
        open();
    }));
}

void Application::openCallWindow(const std::shared_ptr<XmppUserItem>& caller, bool hasVideo, bool camera,
                                 bool microphone)
{
    if (!services_.callUi)
        return;
    CallUi::CallPage page;
    page.contactItem.name = caller->nickName;
    page.contactItem.num = caller->qpNum;
    page.contactItem.avatarID = caller->avatarID;
    page.callType = CallType::incoming;
    // A device is on only when access was granted and one is present: a granted camera on a
    // machine without one still gives banVideo = true.
    page.banVideo = !(camera && services_.callUi->hasVideoDevices());
    page.banMic = !(microphone && services_.callUi->hasInputDevices());
    // A call offered without video starts with the remote picture off; the remote microphone is
    // taken to be on.
    page.remoteBanVideo = !hasVideo;
    page.remoteBanMic = false;
    page.title = l10n::text(QStringLiteral("waiting_pickup"));
    services_.callUi->openCallPage(page);
    // Asked for after openCallPage, so a window made by opening the page is found too; without one
    // there is nothing to place.
    if (QWidget* window = services_.callUi->conferenceWindow())
        placeAndShow(window, {callWindowWidth, callWindowHeight}, true);
}

void Application::handleHangupCall()
{
    if (!signedIn())
        return;
    // The event names no caller, so this relies on there being one alert at a time. The callItem_
    // test keeps an invitation on screen when a call hangs up.
    if (callPanel_ && callItem_)
        closeCallPanel();
}

void Application::handleP2PSynergy(std::optional<bool> accept)
{
    // Three cases: empty means another device dealt with the call without saying how, true that it
    // accepted, false that it refused.
    const QString key = !accept ? QStringLiteral("other_device_action")
                        : *accept ? QStringLiteral("other_device_accept")
                                  : QStringLiteral("other_device_refuse");
    logProcess(l10n::text(key), LogProcessType::p2p);
    showTipsAlert(std::nullopt, key, QStringLiteral("know_title"), {});
    if (callPanel_ && callItem_)
        closeCallPanel();
}

void Application::handleOtherDevice(bool accepted)
{
    if (!signedIn())
        return;
    logProcess(accepted ? QStringLiteral("Application didAcceptByOther") : QStringLiteral("Application didRefuseByOther"),
               LogProcessType::meeting);
    showTipsAlert(std::nullopt, accepted ? QStringLiteral("other_device_accept") : QStringLiteral("other_device_refuse"),
                  QStringLiteral("know_title"), {});
    // The mirror of the test in handleP2PSynergy: an invitation answered elsewhere must not close
    // the alert of a ringing call.
    if (callPanel_ && !callItem_ && inviteItem_)
        closeCallPanel();
}

// Sorts requests by the item's flags in a fixed order: isMultiCastAllowed wins over isP2P, and
// only an item with neither raises an alert. The two move methods use callUi without a check of
// their own and rely on the one made here.
void Application::handleRoomCommand(const std::shared_ptr<XmppInviteRoomItem>& item)
{
    if (!item || !signedIn() || !services_.callUi)
        return;
    if (item->isMultiCastAllowed) {
        // The running share moves only when the user agrees.
        const QString roomId = item->roomId.value_or(QString());
        QPointer<Application> self(this);
        askQuestion(l10n::text(QStringLiteral("move_share_confirm")).arg(roomId), [self, item] {
            if (self)
                self->moveShareIntoMeeting(item);
        });
        return;
    }
    if (item->isP2P) {
        moveCallIntoMeeting(item);
        return;
    }
    // The alert on screen keeps its place; a later invitation neither replaces it nor waits behind
    // it.
    if (callPanel_)
        return;
    logProcess(QStringLiteral("Application 收到会议邀请"), LogProcessType::meeting);
    callPanel_ = services_.callUi->makeIncomingAlert(nullptr, item);
    if (!callPanel_)
        return;
    inviteItem_ = item;
    QPointer<Application> self(this);
    presentIncomingAlert(
        [self, item] {
            if (self)
                self->acceptInvitation(item);
        },
        [self] {
            if (!self)
                return;
            logProcess(QStringLiteral("Application 拒绝会议邀请"), LogProcessType::meeting);
            self->releaseCallPanel(false);
        });
}

void Application::acceptInvitation(const std::shared_ptr<XmppInviteRoomItem>& item)
{
    if (!services_.rtc || services_.rtc->presence() != RTCPresenceStatus::online) {
        logProcess(QStringLiteral("Application 接受会议邀请  当前不是online"), LogProcessType::meeting);
        showTipsAlert(std::nullopt, QStringLiteral("call_fail_error08"), QStringLiteral("know_title"), {});
        return;
    }
    logProcess(QStringLiteral("Application 接受会议邀请"), LogProcessType::meeting);
    closeCallPanel();
    CallUi::JoinFields fields;
    fields.callType = CallType::invite_join_room;
    fields.roomNum = item->roomId.value_or(QString());
    openMeeting(fields);
}

// Replaces the direct call by a meeting: note the call's settings, tidy the call page away, wait,
// then open the meeting with what was noted.
void Application::moveCallIntoMeeting(const std::shared_ptr<XmppInviteRoomItem>& item)
{
    logProcess(QStringLiteral("Application p2p转会议"), LogProcessType::meeting);
    CallUi::JoinFields fields;
    fields.isP2PToRoom = true;
    fields.callType = CallType::invite_join_room;
    fields.roomNum = item->roomId.value_or(QString());
    // Only a call page has settings to carry over; otherwise the fields keep their defaults. They
    // are copied before clean(false), since the call may be gone when the delayed open runs.
    if (services_.callUi->conferenceContent() == CallUi::ConferenceContent::call) {
        if (const auto call = services_.callUi->currentCall()) {
            fields.banVideo = call->banVideo;
            fields.banMic = call->banMic;
            fields.isStopRecvAudio = call->stopReceive;
        }
        services_.callUi->hideDesktopToolWindow();
    }
    rt::NotificationCenter::defaultCenter().post(kP2PToRoomNotify);
    services_.callUi->clean(false);
    QPointer<Application> self(this);
    rt::after(meetingMoveDelay, this, [self, fields] {
        if (self)
            self->openMeeting(fields);
    });
}

// Finds where the running share lives (call page, home page or high-speed projection), readies it
// there, and starts it towards the meeting after a delay.
void Application::moveShareIntoMeeting(const std::shared_ptr<XmppInviteRoomItem>& item)
{
    logProcess(QStringLiteral("Application p2p转多投一会议"), LogProcessType::meeting);
    CallUi& ui = *services_.callUi;
    const CallUi::HomeShare home = ui.homeShare();
    if (ui.conferenceContent() == CallUi::ConferenceContent::call) {
        const auto call = ui.currentCall();
        // The home page must exist to take the share over, and the share must be complete. If not,
        // this leaves before anything has changed: the call runs on and isMultiShare_ keeps its
        // value.
        if (!home.hasHome || !call || !call->hasShareBar || !call->hasShareModel)
            return;
        // The share has to leave the call page before clean(false) tidies that page.
        ui.moveCallShareToHome();
        isMultiShare_ = true;
        rt::NotificationCenter::defaultCenter().post(kP2PToRoomNotify);
        ui.clean(false);
    } else if (home.hasShareModel && home.hasShareBar) {
        isMultiShare_ = true;
        if (services_.rtc)
            services_.rtc->clearP2PResource();
    } else if (home.hasHighSpeedModel) {
        ui.convertHighSpeedProjection();
        if (services_.rtc)
            services_.rtc->setPresence(RTCPresenceStatus::online, false);
        isMultiShare_ = true;
    }
    QPointer<Application> self(this);
    const QString roomId = item->roomId.value_or(QString());
    rt::after(meetingMoveDelay, this, [self, roomId] {
        if (self)
            self->startMovedShare(roomId);
    });
}

void Application::startMovedShare(const QString& roomId)
{
    CallUi& ui = *services_.callUi;
    // The share model may have gone in the meantime.
    const auto source = ui.homeShareSource();
    if (!source || !services_.rtc)
        return;
    logAction(QStringLiteral("p2p转多投一 开始无线投屏"), LogEventType::click);
    if (ui.homeShare().hasHome)
        ui.setHomeShareNumber(roomId);
    AppRtcPort::WirelessShare share;
    share.ownNumber = Settings::ownNumber().value_or(QString());
    share.target = roomId;
    share.winID = source->winID;
    share.pid = source->pid;
    share.isScreen = source->isScreen;
    share.isFluency = source->isFluency;
    const auto& user = AppDataCache::shared().curUser;
    share.nickName = user && user->nickName ? *user->nickName : QString();
    share.delegate = ui.homeShareDelegate();
    // Given by position, so the values depend on the order of the fields in the port's type.
    share.flags = {true, true, false, true, false};
    services_.rtc->startWirelessShare(share);
}

void Application::openMeeting(const CallUi::JoinFields& given)
{
    if (!services_.callUi)
        return;
    QWidget* window = services_.callUi->conferenceWindow();
    if (!window)
        return;
    window->setMinimumSize(callWindowWidth, callWindowHeight);
    CallUi::JoinFields fields = given;
    // Invitations and moved calls arrive here with the number as sent. A link's number was
    // stripped before its question, and stripping it twice changes nothing.
    fields.roomNum = withoutSpaces(fields.roomNum);
    // This is the cache's own nickName, not curUser->nickName; emptied before the page opens, so
    // an earlier value cannot reach it.
    AppDataCache::shared().nickName.clear();
    services_.callUi->openConferencePage(fields);
    // Clears the meeting state left over; the facade ends no meeting it does not hold.
    if (services_.rtc)
        services_.rtc->sendRoomCommand(RTCRoomCommandType::close{});
    // Has to follow the close command, which would otherwise hit the meeting just being entered.
    services_.callUi->roomCall(false, false, false);
}

void Application::joinMeetingFromLink(const QString& number, const QString& pwd)
{
    logProcess(QStringLiteral("Application 外部链接加入会议"), LogProcessType::meeting);
    // A link from any page must not join for nobody, or without asking.
    if (!signedIn() || !AppDataCache::shared().curUser) {
        logInfo(QStringLiteral("外部链接加入会议：未登录，已忽略"));
        return;
    }
    const QString roomNum = withoutSpaces(number);
    QPointer<Application> self(this);
    askQuestion(l10n::text(QStringLiteral("join_link_confirm")).arg(roomNum), [self, roomNum, pwd] {
        if (!self)
            return;
        // Checked on confirm, not when the link arrives, because the connection may drop while the
        // question is open.
        if (!self->services_.rtc || self->services_.rtc->presence() != RTCPresenceStatus::online) {
            logProcess(QStringLiteral("Application 外部链接加入会议 当前不是online"), LogProcessType::meeting);
            self->showTipsAlert(std::nullopt, QStringLiteral("call_fail_error08"), QStringLiteral("know_title"), {});
            return;
        }
        CallUi::JoinFields fields;
        fields.callType = CallType::join_room;
        fields.roomNum = roomNum;
        fields.roomPwd = pwd;
        fields.banVideo = !Settings::checkVideo();
        self->openMeeting(fields);
    });
}
