// Direct calls placed from the meeting window: the call page is prepared,
// the contact dialled, and connection and call results turned into the
// window's reactions; the connect watchdog shared with the meeting join.

#include "meeting_window/ConferenceWindowController.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "kit/AlertWC.h"
#include "l10n/Localizer.h"
#include "meeting_window/ScreenInfo.h"
#include "runtime/MainThread.h"

#include <QPointer>

namespace {

// The facade's table, except that a busy peer reads "device_busy" here.
QString callFailureMessageKey(CallStatusCode code)
{
    // Busy is tested before the table is asked, so the table's own text for a busy peer is never
    // used here. A code without an entry in the table falls back to the general failure key, so
    // the alert has a message for every code.
    if (code == CallStatusCode::busy)
        return QStringLiteral("device_busy");
    return callStatusMessageKey(code).value_or(QStringLiteral("call_fail_defaut"));
}

} // namespace

// An injected presenter wins over the shared one. The cast gives both arms of the conditional the
// type AlertPresenter, so the result is a reference to the chosen object and not a copy.
AlertPresenter& ConferenceWindowController::alertPresenter() const
{
    return alerts ? *alerts : static_cast<AlertPresenter&>(AlertWC::shared());
}

void ConferenceWindowController::callContact(const ContactItem& contact, CallType type, bool banVideoArg,
                                             bool banMicArg, bool remoteVideoOpen)
{
    // The contact is copied into the window first, because p2pCall() takes the number to dial from
    // contactItem and not from an argument. A contact without a number is normalised from an empty
    // string.
    contactItem = contact;
    contactItem->num = normalizedDialNumber(contact.num.value_or(QString()));
    callType = type;
    banVideo = banVideoArg;
    banMic = banMicArg;
    // The flag reaches the window and the page with opposite senses (kept).
    remoteBanVideo = !remoteVideoOpen;
    remoteBanMic = false;
    // The page is prepared only when setCallPage() has put one in place. Without it the call is
    // still dialled, but no callbacks are installed, so no connection or status result comes back
    // through a page.
    if (auto page = callPage_) {
        page->setContactItem(*contactItem);
        page->setupRemoteName();
        page->setCallType(callType);
        // A missing device counts as a ban for the page alone: with banVideo false and no camera
        // the page gets true, while the window's banVideo stays false.
        page->setBanVideo(banVideo || !page->hasVideoDevice());
        page->setBanMic(banMic || !page->hasInputDevice());
        page->setRemoteBanVideo(!remoteBanVideo);
        page->setRemoteBanMic(false);
        setupTitle(l10n::text(QStringLiteral("waiting_pickup")), false, false, false);
        page->updateRemoteMediaUI(page->remoteBanVideo(), page->remoteBanMic());
        page->updateLocalMediaUI();
        page->startConnectTimer();
        installCallCallbacks(page);
    }
    p2pCall();
}

void ConferenceWindowController::installCallCallbacks(const std::shared_ptr<CallPage>& page)
{
    QPointer<ConferenceWindowController> self(this);
    // The page stores these callbacks, so a strong pointer captured here would make it own itself
    // and never be freed. The lock in the connect callback then keeps it alive while the result is
    // handled.
    std::weak_ptr<CallPage> weakPage(page);
    page->connectCallback = [self, weakPage](RTCConnectionStatus status, const QString& number) {
        auto strong = weakPage.lock();
        if (self && strong)
            self->callConnectionChanged(strong, status, number);
    };
    page->statusCallback = [self](CallStatusCode code, const std::optional<QVariantMap>& info) {
        // The result is passed to the main thread before any widget is touched. The window is
        // tested inside the posted function, since it may be destroyed between the post and the
        // run.
        rt::onMain([self, code, info] {
            if (self)
                self->callStatusChanged(code, info);
        });
    };
    page->hangupCallback = [self] {
        if (self)
            self->stopConnectTimer();
    };
}

void ConferenceWindowController::p2pCall()
{
    logProcess(QStringLiteral("开始p2p拨打"), LogProcessType::p2p);
    // The watchdog starts before the call type is tested, so a type other than call is also timed
    // although nothing is dialled below for it.
    restartConnectTimer();
    const QString number = contactItem ? contactItem->num.value_or(QString()) : QString();
    if (callType != CallType::call)
        return;
    QPointer<ConferenceWindowController> self(this);
    alertPresenter().showProgressAlert(l10n::text(QStringLiteral("call_title")), l10n::text(QStringLiteral("hang_up")),
                                       [self](AlertClickType) {
                                           if (self)
                                               self->clean(true);
                                       });
    if (sendP2PDialCommand)
        sendP2PDialCommand(RTCP2PDialCommandType(RTCP2PDialCommandType::call{number}));
}

void ConferenceWindowController::callConnectionChanged(const std::shared_ptr<CallPage>& page,
                                                       RTCConnectionStatus status, const QString& number)
{
    // Any connection report ends the wait, whatever its status: the watchdog and the progress
    // alert go before the status is looked at.
    stopConnectTimer();
    alertPresenter().hideProgressAlert();
    if (status == RTCConnectionStatus::connected) {
        page->connectSuccessed();
        const ScreenInfo& screenInfo = screens ? *screens : static_cast<const ScreenInfo&>(QtScreenInfo());
        if (const auto area = screenInfo.firstScreenAvailableGeometry()) {
            // The window is centred on the first screen's available area. For an area of 1920 x
            // 1080 at 0,0 that gives x = (1920 - 950) / 2 = 485 and y = (1080 - 620) / 2 = 230;
            // the area's own x and y are added so that panels and offset screens are respected.
            const QSize size(950, 620);
            setGeometry(QRect(area->x() + (area->width() - size.width()) / 2,
                              area->y() + (area->height() - size.height()) / 2, size.width(), size.height()));
            setMinimumSize(size);
            show();
            QPointer<ConferenceWindowController> self(this);
            rt::after(rt::Millis(10), this, [self] {
                if (!self)
                    return;
                self->raise();
                self->activateWindow();
            });
        }
        // A second report of the same call does nothing.
        page->clearCallbacks();
        return;
    }
    // A report other than connected is shown only when it carries no number or this user's own.
    // One that names another number returns without an alert, and the call page and window state
    // stay as they are.
    const QString own = Settings::ownNumber().value_or(QString());
    if (!number.isEmpty() && number != own)
        return;
    showCleanAlert(QString(), l10n::text(QStringLiteral("ice_disconnected")));
}

void ConferenceWindowController::callStatusChanged(CallStatusCode code, const std::optional<QVariantMap>& info)
{
    if (code == CallStatusCode::success) {
        if (callPage_)
            callPage_->resetLocalVideoView(info);
        return;
    }
    showCleanAlert(l10n::text(QStringLiteral("call_failed")), l10n::text(callFailureMessageKey(code)));
}

void ConferenceWindowController::showCleanAlert(const QString& title, const QString& message)
{
    // Closing the alert is what brings the window back to idle: until its button handler runs
    // clean(true), the call's state and page remain.
    QPointer<ConferenceWindowController> self(this);
    alertPresenter().showTipsAlert(title, message, l10n::text(QStringLiteral("know_title")), QString(), QString(),
                                   std::nullopt, std::nullopt, true, 3, 400, [self](AlertClickType) {
                                       if (self)
                                           self->clean(true);
                                   });
}

// --- connect watchdog ------------------------------------------------------------------

void ConferenceWindowController::restartConnectTimer()
{
    // A running timer is cancelled before its handle is overwritten below, so two timers never
    // lower the same count.
    if (connectTimer.isActive()) {
        connectExpire = 30;
        connectTimer.cancel();
    }
    QPointer<ConferenceWindowController> self(this);
    connectTimer = rt::every(
        rt::Millis(1000), this,
        [self] {
            if (self)
                self->connectTimeout();
        },
        rt::Millis(1000));
}

void ConferenceWindowController::stopConnectTimer()
{
    // The count is restored even when no timer runs. connectTimeout() drops its timer with the
    // count at 0, and the clean() behind its alert comes through here to set it to 30 again.
    connectExpire = 30;
    connectTimer.cancel();
    connectTimer = {};
}

void ConferenceWindowController::connectTimeout()
{
    // Starting from 30, thirty ticks bring the count to 0 and return early; the thirty-first finds
    // 0 and gives up, about 31 seconds after the start at one tick a second.
    if (connectExpire > 0) {
        --connectExpire;
        logInfo(QStringLiteral("😢😢😢加入定时器============== ") + QString::number(connectExpire));
        return;
    }
    logProcess(QStringLiteral("进入会议超时"), LogProcessType::meeting);
    // The timer is dropped before the alert is shown, so later ticks can't raise a second one
    // while the user has not answered.
    connectTimer.cancel();
    connectTimer = {};
    // A direct call has no meeting number to record.
    if (callType != CallType::call && callType != CallType::incoming)
        saveJoinRecord();
    // The title is chosen now, while callType still tells what was attempted; clean() sets it back
    // to create_room.
    QString title;
    switch (callType) {
    case CallType::call: title = QStringLiteral("call_title"); break;
    case CallType::create_room:
    case CallType::quick_meeting: title = QStringLiteral("starting_meeting"); break;
    default: title = QStringLiteral("joining_meeting"); break;
    }
    QPointer<ConferenceWindowController> self(this);
    showJoinAlert(l10n::text(title), l10n::text(QStringLiteral("connect_overtime")), [self] {
        if (self)
            self->clean(true);
    });
}
