// Statistics report, speaking levels, stream failures and remote view sizes.

#include "meeting_controller/ConferenceController.h"

#include "meeting_controller/StatsReportBuilder.h"

#include "core/AsyncSocketService.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "media/RtcRemoteVideoView.h"
#include "meeting_panels/MediaInfoController.h"
#include "meeting_panels/MeetingMemberController.h"
#include "meeting_panels/MemberListModel.h"
#include "meeting_panels/PanelToast.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

namespace {

// Brings media callbacks to the page: statistics, voice levels, stream failures and remote view
// size changes. The callbacks may arrive on another thread, so they go through onPageMain, which
// runs the work on the main thread and drops it once the page is gone. Statistics take two ways
// from there: a text report over the socket for some of the updates, and display copies in
// mediaInfos that the statistics window and the share bar show. Levels go to the matching source
// models and then to the desktop tool, the share bar and the member panel.
QString statsOwnNumber()
{
    return Settings::ownNumber().value_or(QString());
}

// Runs `fn` with the page on the main thread, at once when called there.
void onPageMain(ConferenceController* page, std::function<void(ConferenceController&)> fn)
{
    // The guard is taken before the hop, so a page destroyed while the call waits is skipped
    // instead of being used through a dangling pointer.
    QPointer<ConferenceController> weak(page);
    rt::onMain([weak, fn = std::move(fn)] {
        if (weak)
            fn(*weak);
    });
}

} // namespace

// Gives one display copy for each entry, in the same order. The names come from the room module as
// it is at this moment, so a later change of participants shows only with the next report.
std::vector<MediaInfo> ConferenceController::displayMediaInfos(const std::vector<MediaInfo>& stats) const
{
    // Read once per report: the settings store is a file read on each use.
    const QString ownNumber = statsOwnNumber();
    const auto room = rtc_.roomModule();
    QString ownNickName;
    std::optional<std::vector<StatsParticipant>> participants;
    if (room) {
        if (room->myself_info)
            ownNickName = room->myself_info->nickName.value_or(QString());
        // From here the list exists even when it stays empty. displayCopy can thus tell "no room"
        // (no list) from "a room without known participants" (empty list).
        participants.emplace();
        if (room->roomInfo && room->roomInfo->participants_exist)
            for (const auto& p : *room->roomInfo->participants_exist)
                if (p)
                    participants->push_back({p->number.value_or(QString()), p->nickName.value_or(QString())});
    }
    std::vector<MediaInfo> shown;
    shown.reserve(stats.size());
    for (const MediaInfo& m : stats)
        shown.push_back(StatsReportBuilder::displayCopy(m, ownNumber, ownNickName, participants));
    return shown;
}

// Takes the statistics by value into the closure, because the main thread may run it after the
// caller's vector is gone. An empty update clears the list and still goes to both views, so no old
// figures stay on screen; it does not advance the counter.
void ConferenceController::didUpdateMediaStats(const std::vector<MediaInfo>& stats)
{
    onPageMain(this, [stats](ConferenceController& self) {
        if (stats.empty()) {
            self.mediaInfos.clear();
        } else {
            ++self.statsCount;
            // One update in ten is reported: those where the count is 2, 12, 22 and so on. The
            // updates between them only refresh the display.
            if (self.statsCount % 10 == 2) {
                const StatsReport report = StatsReportBuilder::build(stats, self.rtc().shareNumber());
                // Each message carries its own head number.
                self.sendMediaStatsReport(report.report, statsOwnNumber());
                // The lines about the share travel as a second message under the share number; the
                // first one goes under the own number.
                if (!report.shareLines.isEmpty())
                    self.sendMediaStatsReport(report.shareLines, self.rtc().shareNumber().value_or(QString()));
            }
            self.mediaInfos = self.displayMediaInfos(stats);
        }
        self.setStatisticsWindowInfos(self.mediaInfos);
        self.setShareBarMediaInfos(self.mediaInfos);
    });
}

void ConferenceController::sendMediaStatsReport(const QString& text, const QString& number)
{
    // Also guards chopped(1) below, which needs at least one character.
    if (text.isEmpty())
        return;
    const auto room = rtc_.roomModule();
    const auto status = room && room->roomInfo ? room->roomInfo->room_status : nullptr;
    // The content loses its last character. The time is in seconds with three decimals:
    // 1700000000123 ms becomes "1700000000.123". Without a room status both ids go out as empty
    // strings.
    nlohmann::json body{
        {"content", text.chopped(1).toStdString()},
        {"sessionid", status ? status->sessionId.value_or(QString()).toStdString() : std::string()},
        {"createTime",
         QString::number(double(rt::now().toMSecsSinceEpoch()) / 1000.0, 'f', 3).toStdString()},
        {"roomsId", status ? status->roomId.value_or(QString()).toStdString() : std::string()},
    };
    // A socket set on the page takes precedence over the shared one.
    AsyncSocketService& socket = statsSocket ? *statsSocket : AsyncSocketService::shared();
    socket.send(QStringLiteral("data_12358"), body, number);
}

void ConferenceController::setStatisticsWindowInfos(const std::vector<MediaInfo>& infos)
{
    if (mediaInfo)
        mediaInfo->update(infos);
}
void ConferenceController::setShareBarMediaInfos(const std::vector<MediaInfo>& infos)
{
    if (shareWinVC)
        shareWinVC->setMediaInfos(infos);
}

void ConferenceController::setShareBarVoiceLevel(qint32 level)
{
    if (shareViewModel)
        shareViewModel->setVoiceLevel(level);
}
void ConferenceController::pushSpeakerSignal()
{
    if (memberVC)
        memberVC->speakerSignal.accept(QString());
}

void ConferenceController::showToast(const QString& key)
{
    showPanelToast(toastArea(), key);
}

void ConferenceController::remoteVideoSizeChanged(const RtcRemoteVideoView& view, QSizeF size,
                                                  const QString& sourceNumber)
{
    // Works on a local copy because the parameter is const, and passes on what view() returns with
    // the size and number unchanged.
    RtcRemoteVideoView shared(view);
    didRemoteVideoViewRoom(shared.view(), size, sourceNumber);
}

// Sets the level on the first source with this number, and on the large view if it shows the "109"
// form of it: source 5001 matches a large view member numbered 1095001. The speaker signal goes
// out even when neither matches.
void ConferenceController::didChangeAudioLevel(qint32 level, const QString&, const QString& sourceNumber)
{
    onPageMain(this, [level, sourceNumber](ConferenceController& self) {
        if (self.isScreenOnlyWindow())
            return;
        const auto it = std::find_if(self.sources.begin(), self.sources.end(), [&](const ConferenceViewModelPtr& vm) {
            return vm && vm->member && vm->member->number == sourceNumber;
        });
        if (it != self.sources.end()) {
            (*it)->pushVoiceLevel(level);
            // Worked out over all sources after the new level is set, since another source may
            // still be the loudest.
            self.updateDesktopToolSpeaker(panels::loudestSpeaker(self.sources));
        }
        if (self.largeVM && self.largeVM->member
            && self.largeVM->member->number == QStringLiteral("109") + sourceNumber)
            self.largeVM->pushVoiceLevel(level);
        self.pushSpeakerSignal();
    });
}

// Levels are dropped while the microphone is banned. localLevelSignal is thinned out in
// bindObservers before it reaches the meter, while the share bar and the own source get each level
// directly.
void ConferenceController::didChangeLocalAudioLevel(qint32 level)
{
    onPageMain(this, [level](ConferenceController& self) {
        if (self.isScreenOnlyWindow() || self.banMic())
            return;
        self.localLevelSignal.accept(level);
        self.setShareBarVoiceLevel(level);
        if (const auto own = self.ownSource()) {
            own->pushVoiceLevel(level);
            self.updateDesktopToolSpeaker(panels::loudestSpeaker(self.sources));
        }
        self.pushSpeakerSignal();
    });
}

// A failed push only shows a toast. Other failures need both a message key and an alert presenter,
// otherwise they pass silently.
void ConferenceController::didMediaStreamFailure(const RTCMediaStreamFailure& failure)
{
    onPageMain(this, [failure](ConferenceController& self) {
        if (self.isScreenOnlyWindow())
            return;
        if (std::holds_alternative<RTCMediaStreamFailure::pushStream>(failure)) {
            self.showToast(QStringLiteral("server_error"));
            return;
        }
        const auto key = mediaStreamFailureMessageKey(failure);
        if (!key || !self.environment.alerts)
            return;
        const QString name = std::visit(
            [](const auto& c) -> QString {
                // Decided at compile time for each alternative: those with a nickName field give
                // it, the others give an empty name.
                if constexpr (requires { c.nickName; })
                    return c.nickName;
                else
                    return QString();
            },
            static_cast<const RTCMediaStreamFailure::variant&>(failure));
        // The name goes into the localised format once, as plain text.
        QString info = l10n::text(*key);
        // QString::arg knows %1 but not %@, so the placeholder is changed first: "%@ left" becomes
        // "%1 left" and, with the name Ann, "Ann left".
        info.replace(QLatin1String("%@"), QLatin1String("%1"));
        info = info.arg(name);
        const QString title = l10n::text(QStringLiteral("hint"));
        if (title.trimmed().isEmpty() && info.trimmed().isEmpty())
            return;
        self.environment.alerts->showTipsAlert(title, info, l10n::text(QStringLiteral("know_title")), QString(),
                                               QString(), std::nullopt, std::nullopt, true, 3, 400);
    });
}

// Logs on the calling thread and then hands copies of the view, size and number to
// remoteVideoSizeChanged on the main thread. A 640 by 360 view is logged as "{640, 360}".
void ConferenceController::didRemoteVideoViewRoom(const RtcRemoteVideoView& view, QSizeF size,
                                                  const QString& sourceNumber)
{
    const QString sizeText = QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
    logInfo(QStringLiteral("😁😁😁----didChangeVideoViewSize 接收到视频源代理 视频大小变化----") + sourceNumber
            + QStringLiteral("size:") + sizeText + QStringLiteral("----😁😁😁"));
    logProcess(QStringLiteral("收到远端视图变化 sourceNumber:") + sourceNumber + QStringLiteral("size:") + sizeText,
               LogProcessType::meeting);
    onPageMain(this, [view, size, sourceNumber](ConferenceController& self) {
        self.remoteVideoSizeChanged(view, size, sourceNumber);
    });
}
