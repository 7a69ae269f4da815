// Starting, joining and rejoining a meeting from the meeting window: the
// facade call by call type, the progress alert, the result (hand-over to the
// meeting page or an alert and the clean-up), the records of failed joins and
// the rejoin after a new login.

#include "meeting_window/ConferenceWindowController.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"
#include "runtime/SerialQueue.h"

#include <QPointer>

namespace {

QString joinFlagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The switch has no default, so a value outside the listed cases, such as a cast integer, drops to
// the return after it and is logged as "other".
const char* joinResultName(RoomStatusCode code)
{
    switch (code) {
    case RoomStatusCode::success: return "success";
    case RoomStatusCode::create_error: return "create_error";
    case RoomStatusCode::exist_already: return "exist_already";
    case RoomStatusCode::no_permission: return "no_permission";
    case RoomStatusCode::accept_byother: return "accept_byother";
    case RoomStatusCode::join_lock: return "join_lock";
    case RoomStatusCode::join_error: return "join_error";
    case RoomStatusCode::not_exist: return "not_exist";
    case RoomStatusCode::password_error: return "password_error";
    case RoomStatusCode::isfull: return "isfull";
    case RoomStatusCode::unknow: return "unknow";
    case RoomStatusCode::kmsBusy: return "kmsBusy";
    case RoomStatusCode::doubleConfere: return "doubleConfere";
    case RoomStatusCode::roomExpired: return "roomExpired";
    case RoomStatusCode::kmsConnError: return "kmsConnError";
    case RoomStatusCode::roomLock: return "roomLock";
    case RoomStatusCode::verMismatchH: return "verMismatchH";
    case RoomStatusCode::verMismatchL: return "verMismatchL";
    case RoomStatusCode::inMultiCast: return "inMultiCast";
    case RoomStatusCode::serverError: return "serverError";
    case RoomStatusCode::other: return "other";
    }
    return "other";
}

} // namespace

// Both ways a result can arrive, the facade's completion and joinRoomComplete, come through here.
// It takes a QPointer and not the window, because the result may arrive after the window has gone:
// the code is then still logged, but the task on the main thread finds a null pointer and drops
// it.
void ConferenceWindowController::deliverJoinResult(const QPointer<ConferenceWindowController>& window,
                                                   RoomStatusCode code)
{
    logProcess(QStringLiteral("进入会议结果joinRoomComplete code:") + QString::fromLatin1(joinResultName(code)),
               LogProcessType::meeting);
    rt::onMain([window, code] {
        if (window)
            window->handleJoinResult(code);
    });
}

// An injected effectiveNickName function wins over the shared cache when it is set.
QString ConferenceWindowController::joinNickName() const
{
    return effectiveNickName ? effectiveNickName() : AppDataCache::shared().effectiveNickName();
}

// Picks number and password by call type, shows the progress alert unless this is a rejoin, and
// calls the facade. The outcome comes back later through completion and ends in handleJoinResult,
// which stops the timer and hides the alert.
void ConferenceWindowController::roomCall(bool isRejoinArg, bool isScreenOnlyArg, bool isWirelessScreenJoinArg)
{
    logProcess(QStringLiteral("进入会议请求 isRejoin:") + joinFlagText(isRejoinArg) + QStringLiteral(" isScreenOnly:") +
                   joinFlagText(isScreenOnlyArg) + QStringLiteral(" isWirelessScreenJoin:") +
                   joinFlagText(isWirelessScreenJoinArg),
               LogProcessType::meeting);
    // A leave still pending from an earlier clean-up belongs to that meeting.
    noteJoinStarted();
    restartConnectTimer();
    // Kept as a member because handOverMeeting needs it after the result has come, when the
    // argument is long gone.
    isRejoin = isRejoinArg;

    QPointer<ConferenceWindowController> self(this);
    auto completion = [self](RoomStatusCode code) { deliverJoinResult(self, code); };
    // The raw this is used while roomCall is still running. The click handler outlives the call,
    // so it goes through self instead.
    auto progress = [this, self](const char* key) {
        alertPresenter().showProgressAlert(l10n::text(QString::fromLatin1(key)), std::nullopt, [self](AlertClickType) {
            if (self)
                self->recordAndClean(true);
        });
    };

    QString number;
    QString password;
    bool stopReceive = false;
    switch (callType) {
    case CallType::create_room:
    case CallType::quick_meeting:
        // An own number that is not set becomes an empty string, and the password stays empty for
        // these two types.
        number = Settings::ownNumber().value_or(QString());
        if (!isRejoin)
            progress("starting_meeting");
        break;
    case CallType::join_room:
        number = roomNum;
        password = roomPwd;
        if (!isRejoin)
            progress("joining_meeting");
        break;
    case CallType::invite_join_room:
        number = roomNum;
        password = roomPwd;
        // Among the call types, an invited join alone passes the stop-receive flag on; the others
        // send false.
        stopReceive = isStopRecvAudio;
        if (!isRejoin && !isP2PToRoom)
            progress("joining_meeting");
        break;
    case CallType::call:
    case CallType::incoming:
        return;
    }
    const QString name = joinNickName();
    if (isRejoin)
        rtc_.rejoinRoom(number, name, password, banVideo, banMic, stopReceive, isScreenOnlyArg,
                        isWirelessScreenJoinArg, completion);
    else
        rtc_.joinRoom(number, name, password, banVideo, banMic, stopReceive, isScreenOnlyArg, isWirelessScreenJoinArg,
                      completion);
}

void ConferenceWindowController::joinRoomComplete(RoomStatusCode code)
{
    deliverJoinResult(QPointer<ConferenceWindowController>(this), code);
}

// Timer and progress alert end first, whatever the code, so neither outlives the attempt. Success
// goes to the page, a wrong password has its own path, and the other codes show an alert whose
// click records and cleans.
void ConferenceWindowController::handleJoinResult(RoomStatusCode code)
{
    stopConnectTimer();
    alertPresenter().hideProgressAlert();
    if (code == RoomStatusCode::success) {
        handOverMeeting();
        return;
    }
    QPointer<ConferenceWindowController> self(this);
    if (code == RoomStatusCode::password_error) {
        if (isFromJoin) {
            // Cleaning comes before the post, so an observer of the notification finds this
            // meeting already cleared.
            clean(true);
            rt::NotificationCenter::defaultCenter().post(QStringLiteral("kJoinRoomPwdErrorNotify"));
            return;
        }
        // The password is wrong: no call record.
        showJoinAlert(l10n::text(roomStatusTitleKey(code)), l10n::text(*roomStatusMessageKey(code)), [self] {
            if (self)
                self->clean(true);
        });
        return;
    }
    const auto message = roomStatusMessageKey(code);
    if (!message)
        return;
    // For example, kmsBusy leads to recordAndClean(true), while accept_byother leads to
    // recordAndClean(false).
    const bool closeChat = code != RoomStatusCode::accept_byother;
    showJoinAlert(l10n::text(roomStatusTitleKey(code)), l10n::text(*message), [self, closeChat] {
        if (self)
            self->recordAndClean(closeChat);
    });
}

void ConferenceWindowController::handOverMeeting()
{
    if (clearContactJoin)
        clearContactJoin();
    const auto page = meetingPage_;
    if (!page)
        return;
    page->setCallType(callType);
    // A missing device counts as banned: banVideo false without a camera still gives the page
    // true. The members keep the user's own choice.
    page->setBanVideo(banVideo || !page->hasVideoDevice());
    page->setBanMic(banMic || !page->hasInputDevice());
    page->setStopReceive(isStopRecvAudio);
    page->setRoom(roomNum, roomPwd);
    page->setAvMode(CallMediaMode::av);
    page->setVoiceViewHidden(banMic);
    if (callType == CallType::create_room || callType == CallType::quick_meeting)
        page->setHostNumber(Settings::ownNumber().value_or(QString()));
    // Comes last, once the page has been given all the settings above.
    page->joinSuccess(isRejoin, isWirelessScreenJoin, isP2PToRoom);
}

// With title and message both blank there is no alert, and the action is not run either. Otherwise
// a click of whatever type runs it.
void ConferenceWindowController::showJoinAlert(const QString& title, const QString& message,
                                               std::function<void()> action)
{
    if (title.trimmed().isEmpty() && message.trimmed().isEmpty())
        return;
    alertPresenter().showTipsAlert(title, message, l10n::text(QStringLiteral("know_title")), QString(), QString(),
                                   std::nullopt, std::nullopt, true, 3, 400,
                                   [action = std::move(action)](AlertClickType) { action(); });
}

void ConferenceWindowController::saveJoinRecord()
{
    if (isP2PToRoom)
        return;
    DBProvider& db = records ? *records : DBProvider::shared();
    if (isWirelessScreenJoin)
        saveShareRecord(roomNum, roomNum, 2, db);
    else
        saveRoomRecord(roomNum, roomNum, db);
}

// The record reads roomNum and the join flags, so it is written before the clean-up can touch
// them.
void ConferenceWindowController::recordAndClean(bool closeChat)
{
    saveJoinRecord();
    clean(closeChat);
}

// Does two separate things after a login: reports presence again from a background queue, and
// rejoins if a meeting was going on.
void ConferenceWindowController::loginNotified()
{
    logAction(QStringLiteral("收到登录成功通知 尝试恢复会议"), LogEventType::enter);
    if (!presenceQueue_)
        presenceQueue_ = std::make_unique<rt::SerialQueue>(QStringLiteral("ConferenceWindow.presence"));
    // The task holds the facade and not the window, so the facade has to outlive whatever is still
    // queued.
    RtcClientPort* rtc = &rtc_;
    presenceQueue_->async([rtc] {
        // Both must hold to be online: a pending offer without a room number still counts as a
        // call.
        const bool idle = rtc->hasNoPendingOffer() && rtc->hasNoRoomNumber();
        rtc->setPresence(idle ? RTCPresenceStatus::online : RTCPresenceStatus::call, false);
    });
    if (!meetingPage_ || rtc_.hasNoRoomNumber())
        return;
    // roomCall sends these members, so they take over the page's present state first. Without this
    // a rejoin would bring back the microphone and camera choice made before the meeting.
    banMic = meetingPage_->currentBanMic();
    banVideo = meetingPage_->currentBanVideo();
    QPointer<ConferenceWindowController> self(this);
    rt::postToMain([self] {
        if (self)
            self->roomCall(true, false, false);
    });
}
