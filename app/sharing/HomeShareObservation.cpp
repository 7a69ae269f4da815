// The home share's watch over the desktop window service (no recorder
// state): each tick reads the shared window's observed state and decides
// whether the share follows a slide show into its window and back, moves to
// a replacement window, or ends because the window is gone. Main thread.

#include "sharing/HomeShareController.h"

#include "sharing/DesktopObservation.h"
#include "sharing/DesktopService.h"

#include "capture/WindowGeometry.h"
#include "core/Log.h"
#include "runtime/NotificationCenter.h"

using DesktopObservation::flag;

namespace {

QString observedFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// An absent mode becomes an empty string, which equals none of the mode names tested below, so the
// restore and close handlers then leave the share as it is.
QString modeOf(const QVariantMap& state)
{
    return DesktopObservation::textValue(state, QStringLiteral("mode")).value_or(QString());
}

// Milliseconds on the monotonic clock, so a change of the wall clock can't stretch or cut a
// deadline. Compare the value only with deadlines made from this same function.
qint64 observedNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(rt::monotonicNow().time_since_epoch()).count();
}

// A decision line: the date, the marker, the message.
void logDecision(const QString& message)
{
    logInfo(rt::now().toString(Qt::ISODate) + QStringLiteral(" 😁😁😁-----") + message);
}

} // namespace

// One tick: a single snapshot of the shared window goes through the handlers in a fixed order. The
// two restores come before the close check, because the guard key they leave behind opens the
// grace period that keeps that check from ending the share in the same tick.
void HomeShareController::handleDesktopObservedWindowState()
{
    const ShareWindowViewModelPtr vm = sharedModel();
    if (!vm || vm->isScreen || !s_.desktop)
        return;
    const QVariantMap state = s_.desktop->observedWindowState(vm->winID, vm->pid, vm->winName, vm->title);
    const auto rect = DesktopObservation::rectValue(state, QStringLiteral("rect"));
    const auto isOnScreen = DesktopObservation::boolValue(state, QStringLiteral("isOnScreen"));
    // Without a rect or an on-screen value the whole tick is dropped, so an incomplete answer is
    // never taken for a hidden or closed window.
    if (!rect || !isOnScreen)
        return;
    const bool isFullscreen = flag(state, QStringLiteral("isFullscreen"));
    // With no active window reported, the shared window counts as the active one, so the capture
    // switch sees no move to follow on that ground.
    const std::int64_t activeWindowID =
        DesktopObservation::integerValue(state, QStringLiteral("activeWindowID")).value_or(vm->winID);
    const auto replacement = DesktopObservation::sharedWindowDescriptor(state.value(QStringLiteral("replacement")));
    const auto summary = DesktopObservation::textValue(state, QStringLiteral("debugSummary"));
    const auto key = DesktopObservation::textValue(state, QStringLiteral("debugKey"));
    if (summary && key)
        logObservedWindowState(QStringLiteral("HomeViewController 低版本桌面观察 ") + *summary,
                               QStringLiteral("desktopObserved|") + *key);
    // Each handler takes the shared model afresh: an earlier one may have
    // moved the share already.
    handleDesktopObservedPresentationRestoreIfNeeded(state, replacement);
    // Works only without a recorded restore context, so it and the restore above serve different
    // cases: a share that began on the slide show, and one that followed a window into it.
    handleDesktopObservedDirectPresentationRestoreIfNeeded(state);
    handleDesktopObservedWindowClosedIfNeeded(state, replacement);
    // The snapshot is not read again between handlers. After a move its IDs and flags still
    // describe the window that was shared when the tick began.
    handleDesktopObservedCaptureSwitchIfNeeded(state, replacement, activeWindowID);
    applyObservedWindowState(*isOnScreen, isFullscreen, replacement, activeWindowID, *rect);
}

// Writes a message only when its key differs from the last one logged, so a state that repeats on
// every tick gives one line. Just one key is remembered: two states that alternate are logged each
// time.
void HomeShareController::logObservedWindowState(const QString& message, const QString& key)
{
    if (lastObservedWindowLogKey == key)
        return;
    lastObservedWindowLogKey = key;
    logInfo(QStringLiteral("😁😁😁-----") + message);
}

// Lets the same decision through once per guard period. With key "restore:7->5" the first call
// passes and sets the deadline, and repeats return false until it is reached. A different key
// passes at once and takes the place of the old one. The close handler also reads this key and
// deadline, so a changed prefix must be changed there too.
bool HomeShareController::passSwitchGuard(const QString& key)
{
    const qint64 now = observedNowMs();
    if (desktopObservedCaptureSwitchKey == key && now < desktopObservedCaptureSwitchDeadline)
        return false;
    desktopObservedCaptureSwitchKey = key;
    desktopObservedCaptureSwitchDeadline = now + kSwitchGuard.count();
    return true;
}

// The model, its deadline and the visited IDs form one context and go together. A model left
// behind would keep the direct restore switched off.
void HomeShareController::clearRestoreContext()
{
    desktopObservedPresentationRestoreVM.reset();
    desktopObservedPresentationRestoreDeadline = 0;
    desktopObservedPresentationVisitedWindowIDs.clear();
}

// Either test is enough: the frame matches a screen, or it nearly fills one.
bool HomeShareController::isFullscreenFrame(const QRectF& rect) const
{
    const WindowGeometry::Screens screens = screenFrames();
    return WindowGeometry::frameMatchesAnyScreen(screens, rect) || WindowGeometry::frameNearlyFillsAnyScreen(screens, rect);
}

// The common last step of every move. With a device set, the move goes through the projection's
// switch, with voice and fluency off; otherwise the share starts again on `vm` with the voice and
// fluency of `shared`, the model being left.
void HomeShareController::restartShare(const ShareWindowViewModelPtr& vm, const ShareWindowViewModelPtr& shared)
{
    if (device) {
        didHighShareChangeMode4Lower(*device, vm, false, false);
        return;
    }
    showShareWindow(oriNumber, vm, shared->isShareVoice, shared->isFluency, isCloseMic, isCloseVideo, isRecvAudio);
}

// Ends the share once its window is judged gone. An ordinary share needs mode "missing", neither
// the window nor a replacement on screen, and no window of the same family. A slide show also
// accepts two other modes, but the family of the window recorded before the show must be gone as
// well.
void HomeShareController::handleDesktopObservedWindowClosedIfNeeded(
    const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacementWindow)
{
    const ShareWindowViewModelPtr vm = sharedModel();
    if (!vm || vm->isScreen || !s_.desktop)
        return;
    const QString mode = modeOf(state);
    const bool isOnScreen = flag(state, QStringLiteral("isOnScreen"));
    const bool replacementOn = flag(state, QStringLiteral("replacementIsOnScreen"));
    const QString current = QString::number(vm->winID);
    // Just after a move back from a slide show the old window may still read
    // as gone.
    if (desktopObservedCaptureSwitchKey
        && (desktopObservedCaptureSwitchKey->startsWith(QLatin1String("restore:"))
            || desktopObservedCaptureSwitchKey->startsWith(QLatin1String("directRestore:")))
        && observedNowMs() < desktopObservedCaptureSwitchDeadline) {
        // The mode is part of the key, so a change of mode during the grace period is logged
        // again.
        logObservedWindowState(QStringLiteral("HomeViewController 低版本观察命中恢复回切宽限，跳过关窗判定 currentWinID:")
                                   + current + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedCloseGrace|") + current + u'|' + mode);
        return;
    }
    // The query takes no window ID, so another window that matches the process, name and title
    // keeps the share alive.
    const bool family = s_.desktop->hasWindowFamily(vm->pid, vm->winName, vm->title, true);
    if (vm->isPlaySwitchMode) {
        if (family)
            return;
        // The show's own window may be gone while the window recorded before the show still
        // exists. The share is kept then, so that a restore stays possible.
        const ShareWindowViewModelPtr earlier = desktopObservedPresentationRestoreVM;
        if (earlier && s_.desktop->hasWindowFamily(earlier->pid, earlier->winName, earlier->title, true))
            return;
        if (isOnScreen || replacementOn)
            return;
        // A hidden source can end a slide show but not an ordinary share, which only "missing" can
        // end.
        if (mode != QLatin1String("missing") && mode != QLatin1String("source_hidden")
            && mode != QLatin1String("replacement_fullscreen"))
            return;
    } else if (mode != QLatin1String("missing") || isOnScreen || replacementOn || family) {
        return;
    }
    if (!passSwitchGuard(QStringLiteral("windowClosed:") + current + QStringLiteral("|mode:") + mode))
        return;
    // The share is ending, so the window to return to must not carry over into the next one.
    clearRestoreContext();
    logDecision(QStringLiteral("HomeViewController 低版本观察判定共享窗口已关闭 currentWinID:") + current
                + QStringLiteral(" activeWindowID:")
                + QString::number(
                    DesktopObservation::integerValue(state, QStringLiteral("activeWindowID")).value_or(-1))
                + QStringLiteral(" replacementWinID:")
                + QString::number(replacementWindow ? replacementWindow->windowID() : -1) + QStringLiteral(" mode:")
                + mode);
    // The watch stops here, so no later tick ends the share again.
    releaseWinTimer();
    // Posted last, when the restore context and the watch are already gone, so a receiver that
    // starts a new share does not have its watch released afterwards.
    rt::NotificationCenter::defaultCenter().post(QStringLiteral("k_End_Share"), {},
                                                 {{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}});
}

// Looks for a reason to move the capture to the replacement window; the first that fits wins. A
// move into a slide show also records where to return to, which the restore handler uses on later
// ticks.
void HomeShareController::handleDesktopObservedCaptureSwitchIfNeeded(
    const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacementWindow,
    std::int64_t activeWindowID)
{
    const ShareWindowViewModelPtr vm = sharedModel();
    if (!vm || vm->isScreen)
        return;
    const QString mode = modeOf(state);
    const bool special = flag(state, QStringLiteral("isSpecialApp"));
    const bool replacementOn = flag(state, QStringLiteral("replacementIsOnScreen"));
    const bool replacementFull = flag(state, QStringLiteral("replacementIsFullscreen"));
    QString reason;
    std::int64_t target = 0;
    if (replacementWindow) {
        const std::int64_t rid = replacementWindow->windowID();
        // Inside a show, follows a further full-screen window once. If the share went from 5 to 10
        // and on to 11, the visited set is {10, 11}, and an offer of 10 no longer passes here.
        // This stops the capture from swinging between the show's windows.
        if (vm->isPlaySwitchMode && special && replacementOn && replacementFull
            && !desktopObservedPresentationVisitedWindowIDs.contains(std::int32_t(rid)) && rid != vm->winID) {
            reason = QStringLiteral("presentation_replacement");
            target = rid;
        } else if (flag(state, QStringLiteral("isOnScreen")) && activeWindowID >= 1 && activeWindowID == rid
                   && activeWindowID != vm->winID) {
            // The shared window is still on screen but the replacement is the active one. This
            // needs no special app and applies in and out of a slide show.
            reason = QStringLiteral("active_replacement");
            target = activeWindowID;
        } else if (!vm->isPlaySwitchMode && special && flag(state, QStringLiteral("sourceIsFullscreen"))
                   && replacementOn && replacementFull && rid != vm->winID) {
            // The way into a slide show from an ordinary share: the source was full-screen and a
            // full-screen replacement is on screen.
            reason = QStringLiteral("fullscreen_replacement");
            target = rid;
        }
    }
    if (reason.isEmpty()) {
        // With no move wanted and the shared window active again, the guard is dropped, so the
        // next move passes at once, even with the same key. This also ends a grace period left by
        // a restore.
        if (activeWindowID == vm->winID) {
            desktopObservedCaptureSwitchKey.reset();
            desktopObservedCaptureSwitchDeadline = 0;
        }
        return;
    }
    // Two of the three reasons do not test that the replacement's ID is positive, so it is checked
    // here for all of them.
    if (target < 1 || target == vm->winID)
        return;
    // Moving to an active replacement counts as a slide show only in mode
    // "replacement_fullscreen"; the other two reasons always do.
    const bool play = reason != QLatin1String("active_replacement") || mode == QLatin1String("replacement_fullscreen");
    // Recorded before the guard: a repeated move renews the context.
    if (play) {
        // Within a show only the visited set grows. The window to return to and its deadline stay
        // as they were recorded on the way in.
        if (vm->isPlaySwitchMode) {
            desktopObservedPresentationVisitedWindowIDs.insert(std::int32_t(target));
        } else {
            desktopObservedPresentationRestoreVM = copyShareWindowViewModel(*vm);
            // Once this deadline is reached, the restore handler no longer moves the share back to
            // the recorded window.
            desktopObservedPresentationRestoreDeadline = observedNowMs() + kRestoreWindow.count();
            desktopObservedPresentationVisitedWindowIDs = {std::int32_t(target)};
            logDecision(QStringLiteral("HomeViewController 低版本记录演示恢复上下文 restoreWinID:")
                        + QString::number(vm->winID) + QStringLiteral(" pid:") + QString::number(vm->pid)
                        + QStringLiteral(" frame:") + WindowGeometry::rectString(vm->winFrame));
        }
    }
    // A move from 5 to 10 gives "5->10|play:true|reason:fullscreen_replacement". The same two
    // windows with another reason make another key, which is not held back.
    if (!passSwitchGuard(QString::number(vm->winID) + QStringLiteral("->") + QString::number(target)
                         + QStringLiteral("|play:") + observedFlag(play) + QStringLiteral("|reason:") + reason))
        return;
    // A reason is set only when there is a replacement, so the optional holds a value here.
    const SharedWindowDescriptor& r = *replacementWindow;
    // Built field by field, not copied. Voice and fluency are not set on it, which is why the old
    // model goes to restartShare() as well.
    auto next = std::make_shared<ShareWindowViewModel>();
    next->isSelected = true;
    next->isPreSelected = false;
    next->winName = vm->winName;
    next->winImage = vm->winImage;
    next->winID = r.windowID();
    next->pid = r.pid();
    // An empty title or a zero frame from the service falls back to the value of the window being
    // left.
    next->title = r.title().isEmpty() ? vm->title : r.title();
    next->winFrame = WindowGeometry::isZero(r.frame()) ? vm->winFrame : r.frame();
    next->isPlaySwitchMode = play;
    logDecision(QStringLiteral("HomeViewController 低版本稳定观察触发抓流切换 fromWinID:") + QString::number(vm->winID)
                + QStringLiteral(" toWinID:") + QString::number(next->winID) + QStringLiteral(" mode:") + mode
                + QStringLiteral(" fullscreen:") + observedFlag(flag(state, QStringLiteral("isFullscreen")))
                + QStringLiteral(" reason:") + reason + QStringLiteral(" rect:")
                + WindowGeometry::rectString(next->winFrame));
    restartShare(next, vm);
}

// Takes the share from the slide show back to the window recorded on the way in, or to a
// replacement for it. It acts only in play mode and before the context's deadline; while nothing
// suitable is on screen, it waits for a later tick.
void HomeShareController::handleDesktopObservedPresentationRestoreIfNeeded(
    const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacementWindow)
{
    const ShareWindowViewModelPtr vm = sharedModel();
    if (!vm || !vm->isPlaySwitchMode || !desktopObservedPresentationRestoreVM
        || !(observedNowMs() < desktopObservedPresentationRestoreDeadline) || !s_.desktop)
        return;
    const QString mode = modeOf(state);
    const bool isOnScreen = flag(state, QStringLiteral("isOnScreen"));
    const bool replacementOn = flag(state, QStringLiteral("replacementIsOnScreen"));
    // "source_hidden" and "missing" are enough alone. "replacement_fullscreen" counts as the end
    // of the show only when neither the shared window nor the replacement is on screen.
    const bool modeFits = mode == QLatin1String("source_hidden") || mode == QLatin1String("missing")
        || (mode == QLatin1String("replacement_fullscreen") && !isOnScreen && !replacementOn);
    if (!modeFits)
        return;
    const QString current = QString::number(vm->winID);
    // Another full-screen window is already up, so the show goes on in it. Going back now would
    // break the handover that the capture switch can make later in this tick.
    if (flag(state, QStringLiteral("isSpecialApp")) && replacementOn
        && flag(state, QStringLiteral("replacementIsFullscreen")) && replacementWindow
        && replacementWindow->windowID() != vm->winID) {
        const QString next = QString::number(replacementWindow->windowID());
        logObservedWindowState(QStringLiteral("HomeViewController 低版本演示恢复等待接力 currentWinID:") + current
                                   + QStringLiteral(" replacementWinID:") + next + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedRestoreHandoff|") + current + u'|' + next + u'|' + mode);
        return;
    }
    const ShareWindowViewModelPtr earlier = desktopObservedPresentationRestoreVM;
    // The recorded window is looked up again, since it may have moved or been hidden during the
    // show. Its recorded frame serves when no rect comes back.
    const QVariantMap info = s_.desktop->getWinFrame(earlier->winID);
    const QRectF earlierRect = DesktopObservation::rectValue(info, QStringLiteral("rect")).value_or(earlier->winFrame);
    const bool earlierOnScreen = flag(info, QStringLiteral("isOnScreen"));
    // The replacement must be of the same kind as the recorded window: full-screen for
    // full-screen, ordinary for ordinary.
    const bool preferFullscreen = isFullscreenFrame(earlierRect);

    std::int32_t targetID = earlier->winID;
    std::int32_t targetPid = earlier->pid;
    QString targetTitle = earlier->title;
    QRectF targetFrame = earlierRect;
    if (!earlierOnScreen) {
        const QVariantMap found = s_.desktop->replacementWindow(earlier->winID, earlier->pid, earlier->winName,
                                                                earlier->title, true, preferFullscreen);
        const auto candidate = DesktopObservation::sharedWindowDescriptor(found);
        const bool candidateOn = DesktopObservation::boolValue(found, QStringLiteral("isOnScreen")).value_or(true);
        // A candidate is refused if it is the show window itself, is off screen or is of the wrong
        // kind. For a recorded window that was not full-screen, this keeps out a full-screen
        // window, which may belong to the show.
        if (!candidate || candidate->windowID() < 1 || candidate->windowID() == vm->winID || !candidateOn
            || isFullscreenFrame(candidate->frame()) != preferFullscreen) {
            const QString id = QString::number(earlier->winID);
            const QString prefer = observedFlag(preferFullscreen);
            logObservedWindowState(
                QStringLiteral("HomeViewController 低版本演示恢复等待中 currentWinID:") + current
                    + QStringLiteral(" restoreWinID:") + id + QStringLiteral(" originalOnScreen:false originalFullscreen:")
                    + prefer + QStringLiteral(" candidateWinID:") + id
                    + QStringLiteral(" candidateOnScreen:false candidateFullscreen:") + prefer
                    + QStringLiteral(" preferFullscreen:") + prefer + QStringLiteral(" mode:") + mode,
                QStringLiteral("desktopObservedRestoreWait|") + current + u'|' + id + u'|' + id + QStringLiteral("|false|")
                    + prefer + u'|' + prefer + u'|' + mode);
            // The context is kept, so later ticks try again until its deadline.
            return;
        }
        targetID = candidate->windowID();
        targetPid = candidate->pid();
        targetTitle = candidate->title().isEmpty() ? earlier->title : candidate->title();
        targetFrame = WindowGeometry::isZero(candidate->frame()) ? earlier->winFrame : candidate->frame();
    }
    // The key names the recorded window, not the target found, so a different candidate on the
    // next tick does not get past the guard. Its "restore:" prefix starts the close handler's
    // grace period.
    if (!passSwitchGuard(QStringLiteral("restore:") + current + QStringLiteral("->") + QString::number(earlier->winID)))
        return;
    // `earlier` holds its own reference, so the model outlives this reset and can still be copied
    // below.
    clearRestoreContext();
    auto next = copyShareWindowViewModel(*earlier);
    next->winID = targetID;
    next->pid = targetPid;
    next->title = targetTitle;
    next->winFrame = targetFrame;
    next->isPlaySwitchMode = false;
    logDecision(QStringLiteral("HomeViewController 低版本稳定观察触发演示恢复回切 fromWinID:") + current
                + QStringLiteral(" toWinID:") + QString::number(next->winID) + QStringLiteral(" mode:") + mode
                + QStringLiteral(" rect:") + WindowGeometry::rectString(next->winFrame));
    restartShare(next, vm);
}

// For a share that began on the slide show window, so that no earlier window was recorded. When
// that window goes, the share moves to an ordinary window the service offers in its place.
void HomeShareController::handleDesktopObservedDirectPresentationRestoreIfNeeded(const QVariantMap& state)
{
    const ShareWindowViewModelPtr vm = sharedModel();
    if (!vm || vm->isScreen || vm->isPlaySwitchMode || desktopObservedPresentationRestoreVM || !s_.desktop)
        return;
    const QString mode = modeOf(state);
    if (mode != QLatin1String("source_hidden") && mode != QLatin1String("missing"))
        return;
    if (flag(state, QStringLiteral("sourceIsOnScreen")))
        return;
    // Either the reported state or the model's own frame may show that the window was full-screen.
    // An ordinary window that is merely hidden is not moved by this handler.
    if (!flag(state, QStringLiteral("sourceIsFullscreen")) && !isFullscreenFrame(vm->winFrame))
        return;
    const QString current = QString::number(vm->winID);
    // The last argument is the full-screen preference, false here because an ordinary window is
    // wanted.
    const QVariantMap found = s_.desktop->replacementWindow(vm->winID, vm->pid, vm->winName, vm->title, true, false);
    const auto candidate = DesktopObservation::sharedWindowDescriptor(found);
    if (!candidate || candidate->windowID() < 1 || candidate->windowID() == vm->winID) {
        logObservedWindowState(QStringLiteral("HomeViewController 低版本直接演示分享恢复等待普通窗口 currentWinID:")
                                   + current + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedDirectRestoreWait|") + current + u'|' + mode);
        return;
    }
    const bool onScreen = DesktopObservation::boolValue(found, QStringLiteral("isOnScreen")).value_or(true);
    const bool full = isFullscreenFrame(candidate->frame());
    const QString id = QString::number(candidate->windowID());
    // A full-screen candidate may be one more window of the show, so it is not taken. There is no
    // deadline here: the wait goes on while the conditions above hold.
    if (!onScreen || full) {
        logObservedWindowState(QStringLiteral("HomeViewController 低版本直接演示分享恢复候选未稳定 currentWinID:")
                                   + current + QStringLiteral(" candidateWinID:") + id
                                   + QStringLiteral(" candidateOnScreen:") + observedFlag(onScreen)
                                   + QStringLiteral(" candidateFullscreen:") + observedFlag(full)
                                   + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedDirectRestoreCandidateWait|") + current + u'|' + id + u'|'
                                   + observedFlag(onScreen) + u'|' + observedFlag(full) + u'|' + mode);
        return;
    }
    // Here the key names the candidate, so a different one passes the guard at once. The
    // "directRestore:" prefix also starts the close handler's grace period.
    if (!passSwitchGuard(QStringLiteral("directRestore:") + current + QStringLiteral("->") + id))
        return;
    auto next = copyShareWindowViewModel(*vm);
    next->winID = candidate->windowID();
    next->pid = candidate->pid();
    next->title = candidate->title().isEmpty() ? vm->title : candidate->title();
    next->winFrame = WindowGeometry::isZero(candidate->frame()) ? vm->winFrame : candidate->frame();
    // From here on the share counts as ordinary, so a new slide show can be followed and recorded
    // again.
    next->isPlaySwitchMode = false;
    logDecision(QStringLiteral("HomeViewController 低版本直接演示分享恢复回切 fromWinID:") + current
                + QStringLiteral(" toWinID:") + QString::number(next->winID) + QStringLiteral(" mode:") + mode
                + QStringLiteral(" rect:") + WindowGeometry::rectString(next->winFrame));
    restartShare(next, vm);
}
