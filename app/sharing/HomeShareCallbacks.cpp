// Events of a running home share from the real-time layer: the meeting or
// the called person ends it, the connection drops or comes up, and the
// statistics snapshots, one in ten of which is reported to the service.

#include "sharing/HomeShareController.h"
#include "sharing/HomeShareListener.h"
#include "sharing/ShareMenuWindowController.h"

#include "core/Log.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "media/CallCodes.h"
#include "media/MediaStatsReport.h"
#include "media/RoomCodes.h"
#include "rtc/RtcClientPort.h"

#include <nlohmann/json.hpp>

namespace {

QString callbackText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

QString connectionName(RTCConnectionStatus state)
{
    return state == RTCConnectionStatus::connected ? QStringLiteral("connected") : QStringLiteral("disconnected");
}

// The tips alert with its one button; with nothing to show, the button's
// action runs at once so the share does not stay up without a way out.
void showShareTips(AlertPresenter* alerts, const std::optional<QString>& title, const QString& text,
                   std::function<void()> action)
{
    const bool empty = (!title || title->trimmed().isEmpty()) && text.trimmed().isEmpty();
    if (!alerts || empty) {
        if (action)
            action();
        return;
    }
    AlertClickHandler onButton;
    if (action)
        onButton = [action = std::move(action)](AlertClickType) { action(); };
    alerts->showTipsAlert(title, text, callbackText("know_title"), QString(), QString(), std::nullopt, std::nullopt,
                          true, 3, 400, onButton);
}

} // namespace

void HomeShareController::shareEndedByMeeting()
{
    if (s_.rtc)
        s_.rtc->setPresence(RTCPresenceStatus::online, false);
    didEndShare();
}

void HomeShareController::shareKickout(KickoutType kickout)
{
    if (!shareWinVM)
        return;
    const QString text = callbackText(kickout == KickoutType::present ? "present_kickout" : "kickout_tips");
    logProcess(QStringLiteral("被提出 ") + text, LogProcessType::share);
    QPointer<HomeShareController> self(this);
    showShareTips(s_.alerts, callbackText("end_meeting"), text, [self] {
        if (self)
            self->shareEndedByMeeting();
    });
}

void HomeShareController::shareMeetingEnded(const QString& room)
{
    if (!shareWinVM || room != number)
        return;
    logProcess(QStringLiteral("关闭房间"), LogProcessType::share);
    QPointer<HomeShareController> self(this);
    showShareTips(s_.alerts, callbackText("meeting_over"), callbackText("meeting_end_tip"), [self] {
        if (self)
            self->shareEndedByMeeting();
    });
}

void HomeShareController::shareDisconnected()
{
    if (!shareWinVM)
        return;
    logProcess(QStringLiteral("连接断开"), LogProcessType::share);
    // A stop by hand has ended the share already.
    if (!isManualStop)
        didEndShare();
}

void HomeShareController::callConnectState(RTCConnectionStatus state, const QString& calledNumber, const QString& name)
{
    if (state == RTCConnectionStatus::disconnected) {
        if (s_.saveShareRecord)
            s_.saveShareRecord(number, number, 2);
        didEndShare();
        showShareTips(s_.alerts, std::nullopt, callbackText("call_fail_defaut"), {});
        return;
    }
    if (!shareWinVM || type != ShareJoinType::forP2P)
        return;
    // The person took the share: its wait is over, and the request answered
    // (no later share result of another screen is this share's).
    if (s_.alerts)
        s_.alerts->hideProgressAlert();
    if (wirelessRequest_ == WirelessRequest::waiting)
        wirelessRequest_ = WirelessRequest::connected;
    if (s_.sendDeviceCommand)
        s_.sendDeviceCommand(RTCDeviceCommandType::mic{true});
    if (s_.saveShareRecord)
        s_.saveShareRecord(calledNumber, name, 0);
    activateSharedApplication(shareWinVM);
    showScreenShareMenuWindow(shareWinVM);
    host_.hideShareWindow();
}

void HomeShareController::beHangup() { didEndShare(); }

void HomeShareController::reportShareStats(const std::vector<MediaInfo>& stats)
{
    if (ShareMenuController* menu = bar())
        menu->setMediaInfos(stats);
    if (stats.empty())
        return;
    ++statsCount;
    if (statsCount % 10 != 2 || !s_.sendPushData)
        return;
    const double now = double(rt::now().toMSecsSinceEpoch()) / 1000.0;
    s_.sendPushData(QString::fromLatin1(mediastats::reportDataType),
                    mediastats::reportBody(stats, s_.rtc ? s_.rtc->currentSid() : QString(), now));
}

// --- The listener ----------------------------------------------------------------

void HomeShareListener::shareKickout(KickoutType type)
{
    onShare([type](HomeShareController& share) { share.shareKickout(type); });
}

void HomeShareListener::shareMeetingEnded(const QString& room)
{
    onShare([room](HomeShareController& share) { share.shareMeetingEnded(room); });
}

void HomeShareListener::shareDisconnected()
{
    onShare([](HomeShareController& share) { share.shareDisconnected(); });
}

void HomeShareListener::shareRoomMediaStats(const std::vector<MediaInfo>& stats)
{
    onShare([stats](HomeShareController& share) { share.reportShareStats(stats); });
}

void HomeShareListener::callConnectState(RTCConnectionStatus state, const QString& number, const QString& name)
{
    logProcess(QStringLiteral("p2p连接状态 state:") + connectionName(state) + QStringLiteral(" number:") + number,
               LogProcessType::p2p);
    onShare([=](HomeShareController& share) { share.callConnectState(state, number, name); });
}

void HomeShareListener::beHangup()
{
    logProcess(QStringLiteral("被挂断"), LogProcessType::p2p);
    onShare([](HomeShareController& share) { share.beHangup(); });
}

void HomeShareListener::shareP2PMediaStats(const std::vector<MediaInfo>& stats)
{
    onShare([stats](HomeShareController& share) { share.reportShareStats(stats); });
}

void HomeShareListener::didUpdateMediaStats(const std::vector<MediaInfo>& stats)
{
    // Every meeting's and call's statistics come here: only a home share's count.
    onShare([stats](HomeShareController& share) {
        if (share.hasShare())
            share.reportShareStats(stats);
    });
}
