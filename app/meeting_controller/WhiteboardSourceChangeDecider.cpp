/*
 * Decides whether a change of the shared window is announced as a new screen source. A recorded
 * switch waits in pending_ until the next decision uses it up, so recordSwitch must come before
 * the shouldSend that is to judge it. A source in play mode opens a time window in which its pid
 * stays silent.
 */
#include "meeting_controller/WhiteboardSourceChangeDecider.h"

#include "core/Log.h"

namespace {

QString deciderFlag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void WhiteboardSourceChangeDecider::recordSwitch(const ShareWindowInfo& from, const ShareWindowInfo& to)
{
    // A second switch before a decision replaces the first.
    pending_ = PendingSwitch{from.winID, from.pid, from.isPlaySwitchMode, to.winID, to.pid, to.isPlaySwitchMode};
}

bool WhiteboardSourceChangeDecider::shouldSend(const ShareWindowInfo& source, bool isRoomCall)
{
    if (!isRoomCall) {
        pending_.reset();
        return false;
    }
    const rt::SteadyTime now = rt::monotonicNow();
    // Staying silent here does not move the deadline, so repeated calls cannot prolong the window.
    if (recentPresentation_ && recentPresentation_->pid == source.pid && now < recentPresentation_->deadline) {
        pending_.reset();
        return false;
    }
    if (source.isPlaySwitchMode) {
        recentPresentation_ = RecentPresentation{source.pid, now + kPresentationWindow};
        pending_.reset();
        return false;
    }
    if (!pending_)
        return true;
    const PendingSwitch p = *pending_;
    pending_.reset();
    if (p.fromWinID == p.toWinID)
        return false;
    if (p.fromPid != p.toPid) {
        logDebug(QStringLiteral("😁😁😁-----ConferenceController 识别为真实换源，发送ChangeScreenSource fromWinID:%1 toWinID:%2")
                     .arg(QString::number(p.fromWinID), QString::number(p.toWinID)));
        return true;
    }
    // Here the pid is the same but the windows differ, say 10 to 12 within pid 500. Nothing is
    // sent, and play mode on either side also silences that pid for a while.
    if (p.fromPlaySwitch || p.toPlaySwitch)
        recentPresentation_ = RecentPresentation{p.toPid, now + kPresentationWindow};
    logDebug(QStringLiteral("😁😁😁-----ConferenceController 识别为同应用换源，不发送ChangeScreenSource fromWinID:%1 "
                            "toWinID:%2 pid:%3 fromPlaySwitch:%4 toPlaySwitch:%5")
                 .arg(QString::number(p.fromWinID), QString::number(p.toWinID), QString::number(p.toPid),
                      deciderFlag(p.fromPlaySwitch), deciderFlag(p.toPlaySwitch)));
    return false;
}
