// Following the shared window while it is shared: the border kept on it and
// raised only while it is in front, and, on the desktop observation, the
// share moved along presentation windows and back, or ended when the window
// is gone.

#include "call_window/CallShareGeometry.h"
#include "call_window/CallShareWindows.h"
#include "call_window/P2PController.h"

#include "capture/WindowServer.h"
#include "core/Log.h"
#include "data/AppDataCache.h"
#include "runtime/NotificationCenter.h"

namespace {

// Follows the shared window from a 200 ms timer. A tick takes the window's state from the recorder
// or, if that is not in use or has no state, from the desktop observation, and
// followObservedWindow turns it into a border that is shown, hidden, raised or lowered. On the
// desktop path four handlers see the same state first: two go back from a presentation to another
// window, one ends the share, one moves it to a replacement. They share one debounce key and
// deadline, so their order in a tick matters. Entering play mode stores the window to return to,
// which the restore and close handlers read later.
constexpr qint64 kFrontmostGraceMs = 1200;
// Each sighting in front sets the deadline to now plus this value, replacing what was left of the
// longer starting grace.
constexpr qint64 kFrontmostRenewMs = 200;
// How long the border stays hidden after the fullscreen state flips, so that it is not drawn on a
// window still changing size.
constexpr qint64 kTransitionMs = 500;
// How long an identical switch, restore or close decision is refused after it was accepted once.
constexpr qint64 kDecisionHoldMs = 1500;
// How long the remembered window may be returned to, counted from the moment it was stored.
constexpr qint64 kRestoreContextMs = 20000;

qint64 followNowMs() { return rt::now().toMSecsSinceEpoch(); }

// A missing key, or a value of another type such as the integer 1, reads as false. Conditions that
// negate a flag therefore also hold when the observation left it out.
bool stateFlag(const QVariantMap& state, const char* key)
{
    const QVariant v = state.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Returns nothing rather than an empty rectangle when the key is missing or of another type, so
// that callers can skip the step or put in their own fallback.
std::optional<QRectF> stateRect(const QVariantMap& state, const char* key)
{
    const QVariant v = state.value(QLatin1String(key));
    if (v.typeId() == QMetaType::QRectF)
        return v.toRectF();
    if (v.typeId() == QMetaType::QRect)
        return QRectF(v.toRect());
    return std::nullopt;
}

QString followBool(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString followNumber(qint64 v) { return QString::number(v); }

} // namespace

// Both the tick source and the start and stop of the recorder's observation hang on this test.
bool P2PController::usesRecorderObservation() const
{
    return s_.recorder && AppDataCache::shared().debugOSTag;
}

void P2PController::stopRecorderObservation()
{
    if (usesRecorderObservation())
        s_.recorder->stopObservingSharedWindow();
}

// --- the monitor -------------------------------------------------------------------

void P2PController::startWindowSizeMonitor()
{
    // A shared screen has no window to follow, so no timer is started for it.
    if (!shareWinVM || shareWinVM->isScreen)
        return;
    // Done before the first tick, because followObservedWindow hides the border for as long as the
    // play flag is set.
    normalizePlaySwitchMode(shareWinVM);
    // Restarted on each call, even when the timer already runs, so a newly shared window gets its
    // border raised for 1200 ms before it has to be found in front.
    observedWindowFrontmostGraceDeadline = followNowMs() + kFrontmostGraceMs;
    const bool recorder = usesRecorderObservation();
    // Stands before the check for a running timer, so that a call for another window still points
    // the recorder at it.
    if (recorder)
        s_.recorder->startObservingSharedWindow(shareWinVM->winID, shareWinVM->pid, shareWinVM->title,
                                                shareWinVM->winFrame);
    // A running timer is kept together with the source chosen when it was started. Its ticks read
    // shareWinVM afresh and so follow whatever window is shared by then.
    if (windowSizeTimer.isActive())
        return;
    followWithRecorder_ = recorder;
    // The callback holds a QPointer, which turns null when the controller is destroyed, so a late
    // tick returns instead of using a dead object.
    QPointer<P2PController> self(this);
    windowSizeTimer = rt::every(
        rt::Millis(200), this,
        [self] {
            if (!self)
                return;
            if (self->followWithRecorder_)
                self->captureWindowTick();
            else
                self->desktopObservationTick();
        },
        rt::Millis(200));
}

// Drops the play flag from a window whose frame is neither fullscreen nor nearly so on the current
// screens. A model without the flag is left as it is.
void P2PController::normalizePlaySwitchMode(const ShareWindowViewModelPtr& vm)
{
    if (!vm || !vm->isPlaySwitchMode)
        return;
    const std::vector<QRectF> screens = screenFrames();
    if (isFullscreenLikeRect(screens, vm->winFrame) || isNearlyFullscreenRect(screens, vm->winFrame))
        return;
    vm->isPlaySwitchMode = false;
    // The model passed in may be another object for the same window, so the shared one is cleared
    // by window ID as well.
    if (shareWinVM && shareWinVM->winID == vm->winID)
        shareWinVM->isPlaySwitchMode = false;
}

// One tick in recorder mode. While the recorder has no state to give, the tick falls back to the
// desktop observation, including its switch, restore and close decisions.
void P2PController::captureWindowTick()
{
    const std::optional<SharedWindowState> state = s_.recorder ? s_.recorder->sharedWindowState() : std::nullopt;
    if (!state) {
        observeDesktopWindowState();
        return;
    }
    // A window counts as visible when it is on screen and neither minimized nor closed. With a
    // recorder state the share is not moved or ended here; just the border follows.
    followObservedWindow(state->isOnScreen() && !state->isMinimized() && !state->isClosed(), state->isFullscreen(),
                         state->replacementWindow(), state->activeWindowID(), state->frame());
}

void P2PController::desktopObservationTick() { observeDesktopWindowState(); }

// --- one following step ----------------------------------------------------------------

void P2PController::followObservedWindow(bool isVisible, bool isFullscreen,
                                         const std::optional<SharedWindowDescriptor>& replacementWindow,
                                         std::int64_t activeWindowID, const QRectF& reported)
{
    // Sorts one observation into hide, lower or show. The early returns are ordered: auxiliary and
    // invisible windows first, then play mode, fullscreen, presentation and transition, and last
    // the ordinary window that gets a border.
    const std::vector<QRectF> screens = screenFrames();
    const bool aux = isPresentationAuxiliaryRect(reported);
    const bool haveStable = !WindowGeometry::isZero(lastStableObservedContentRect);
    // The small helper windows of a presentation would drag the border to a wrong place, so the
    // last good frame stands in for theirs when there is one.
    QRectF frame = aux && haveStable ? lastStableObservedContentRect : reported;
    std::int64_t windowID = activeWindowID;
    // An auxiliary rectangle says nothing about the shared window, so the front check is made for
    // the shared ID and not for the reported active one. With a stable frame this goes on even
    // while the window is reported invisible.
    if (aux && (isVisible || haveStable)) {
        windowID = shareWinVM ? shareWinVM->winID : activeWindowID;
    } else if (aux || !isVisible) {
        // The border is lowered, not removed, and its frame stays as it was until the window is
        // seen again.
        if (borderWinVC)
            borderWinVC->setLevel(-1);
        return;
    }
    // Auxiliary rectangles are kept out, so the stored frame can stand in for them on later ticks.
    if (!isPresentationAuxiliaryRect(frame))
        lastStableObservedContentRect = WindowGeometry::integral(frame);
    const auto fullscreenSized = [&](const QRectF& r) {
        return isFullscreenLikeRect(screens, r) || isNearlyFullscreenRect(screens, r);
    };
    // Play mode ends as soon as the shared window itself is seen at ordinary size. The ID check
    // stops another active window, for example a small presenter view, from ending it.
    if (shareWinVM && shareWinVM->isPlaySwitchMode && windowID == shareWinVM->winID && !fullscreenSized(frame))
        shareWinVM->isPlaySwitchMode = false;
    if (shareWinVM && shareWinVM->isPlaySwitchMode) {
        updateBorderWindow(false, false, QRectF());
        return;
    }
    if (isFullscreen || isAuxiliaryReplacement(replacementWindow) || isFullscreenLikeRect(screens, frame)) {
        // Called for its side effect: it notes the fullscreen state, so that the first ordinary
        // frame afterwards starts the 500 ms wait. The result is not needed, because the border is
        // hidden here in either case.
        isInObservedTransition(true);
        updateBorderWindow(false, false, QRectF());
        return;
    }
    const bool presentation = isPresentationLikeOnAnyScreen(frame);
    // The call is reached with false, since a true presentation already decides the condition. If
    // the last state was fullscreen and the first ordinary tick comes at 1200 ms, the deadline
    // becomes 1700: ticks at 1200, 1400 and 1600 hide the border, the one at 1800 shows it.
    if (presentation || isInObservedTransition(presentation)) {
        updateBorderWindow(false, false, QRectF());
        return;
    }
    updateBorderWindow(false, true, frame);
    const qint64 now = followNowMs();
    // Read before the renewal below, so this tick is judged by the deadline that earlier ticks
    // left.
    const bool inGrace = now < observedWindowFrontmostGraceDeadline;
    if (!borderWinVC)
        return;
    // In front, the border is raised and the short grace renewed. Otherwise it stays raised until
    // the grace has run out and then drops to -1, so that it does not lie over the window now in
    // front.
    if (isObservedWindowFrontmost(windowID)) {
        observedWindowFrontmostGraceDeadline = now + kFrontmostRenewMs;
        borderWinVC->setLevel(3);
    } else if (inGrace) {
        borderWinVC->setLevel(3);
    } else {
        borderWinVC->setLevel(-1);
    }
}

// Records the given state as well as answering. A change starts a new 500 ms wait, while repeating
// the same state leaves the deadline alone, so the wait does run out under steady ticks.
bool P2PController::isInObservedTransition(bool isFullscreen)
{
    const qint64 now = followNowMs();
    if (isFullscreen != observedWindowFullscreenState) {
        observedWindowFullscreenState = isFullscreen;
        observedWindowTransitionDeadline = now + kTransitionMs;
    }
    return now < observedWindowTransitionDeadline;
}

// Walks the window list and lets the first entry that passes the filters decide. The answer is
// right only if the list runs from front to back.
bool P2PController::isObservedWindowFrontmost(std::int64_t windowID)
{
    const auto list = s_.windowServer ? s_.windowServer->windowList() : std::nullopt;
    // Without a list the window counts as not in front, and the border then stays up only for what
    // is left of the grace.
    if (!list)
        return false;
    const std::int32_t sharedPid = shareWinVM ? shareWinVM->pid : 0;
    const bool special = isSpecialPresentationShare();
    const bool playMode = shareWinVM && shareWinVM->isPlaySwitchMode;
    for (const WindowServerWindow& w : *list) {
        if (!w.entry.isOnScreen)
            continue;
        // Lowercased once, so that the comparisons with the names of system windows ignore case.
        const QString title = w.entry.title.toLower();
        if (title == QLatin1String("window") || title == QLatin1String("dock") ||
            title == QLatin1String("notification center"))
            continue;
        // Untitled windows are passed over, except in play mode, where one may decide the answer.
        if (title.isEmpty() && !playMode)
            continue;
        // Ordinary application windows sit on layer 0; menus, panels and overlays on other layers
        // must not count as being in front.
        if (w.entry.windowLayer != 0 || w.ownerName.isEmpty())
            continue;
        // Small palettes and pop-ups do not count either. A window of 300 by 150 is skipped for
        // its height, one of 300 by 200 is kept.
        if (w.entry.frame.width() < 100 || w.entry.frame.height() < 200)
            continue;
        if (w.entry.windowID == windowID)
            return true;
        // In a special presentation share another window of the same process can stand for the
        // shared one, but just when its owner's name contains "chrome".
        if (special && w.ownerPID == sharedPid)
            return w.ownerName.toLower().contains(QLatin1String("chrome"));
        // The first real window is a different one, so whatever lies behind it no longer matters.
        return false;
    }
    return false;
}

// Writes a message when its key differs from the last one logged, which keeps an unchanged state
// from filling the log five times a second. All callers share the one key, so a message returns
// after another was logged in between.
void P2PController::logObservedWindowState(const QString& message, const QString& key)
{
    if (lastObservedWindowLogKey && *lastObservedWindowLogKey == key)
        return;
    lastObservedWindowLogKey = key;
    logInfo(QStringLiteral("😁😁😁-----") + message);
}

// Accepts a decision and holds its key for 1500 ms. Accepted at 0, the same key is refused at 200
// and at 1400 and passes again at 1500; a refusal does not prolong the hold. A different key
// passes at once and takes the place of the old one. The held key also tells the close handler
// that a restore has just happened.
bool P2PController::passObservedDebounce(const QString& key)
{
    const qint64 now = followNowMs();
    if (desktopObservedCaptureSwitchKey && *desktopObservedCaptureSwitchKey == key &&
        now < desktopObservedCaptureSwitchDeadline)
        return false;
    desktopObservedCaptureSwitchKey = key;
    desktopObservedCaptureSwitchDeadline = now + kDecisionHoldMs;
    return true;
}

// --- the desktop observation -----------------------------------------------------------

void P2PController::observeDesktopWindowState()
{
    // Reads one state map and passes it through the handlers to the border step. It does nothing
    // without a shared window or a desktop service, which the handlers then use without testing it
    // again.
    if (!shareWinVM || shareWinVM->isScreen || !s_.desktop)
        return;
    const QVariantMap state =
        s_.desktop->observedWindowState(shareWinVM->winID, shareWinVM->pid, shareWinVM->winName, shareWinVM->title);
    const std::optional<QRectF> rect = stateRect(state, "rect");
    const QVariant onScreen = state.value(QStringLiteral("isOnScreen"));
    // Without a frame and a real on-screen flag the whole tick is dropped, so an incomplete answer
    // can neither move nor end the share.
    if (!rect || onScreen.typeId() != QMetaType::Bool)
        return;
    const bool isFullscreen = stateFlag(state, "isFullscreen");
    const QVariant active = state.value(QStringLiteral("activeWindowID"));
    // A missing ID, or one given as text, falls back to the shared window. That makes the active
    // window equal to the shared one and so rules out a switch to an active replacement.
    const std::int64_t activeWindowID = active.isValid() && active.canConvert<qlonglong>() &&
                                                active.typeId() != QMetaType::QString
                                            ? active.toLongLong()
                                            : shareWinVM->winID;
    const std::optional<SharedWindowDescriptor> replacement =
        sharedWindowDescriptor(state.value(QStringLiteral("replacement")));
    const QVariant summary = state.value(QStringLiteral("debugSummary"));
    const QVariant debugKey = state.value(QStringLiteral("debugKey"));
    if (summary.typeId() == QMetaType::QString && debugKey.typeId() == QMetaType::QString)
        logObservedWindowState(QStringLiteral("P2PController 低版本桌面观察 ") + summary.toString(),
                               QStringLiteral("desktopObserved|") + debugKey.toString());
    // The restores run before the close check, because the key they leave in the debounce keeps
    // the share from being ended while it goes back. The capture switch may clear that key and
    // therefore comes after the close check. Each handler tests shareWinVM again instead of
    // relying on the test above.
    handleDesktopObservedPresentationRestoreIfNeeded(state, replacement);
    handleDesktopObservedDirectPresentationRestoreIfNeeded(state);
    handleDesktopObservedWindowClosedIfNeeded(state, replacement);
    handleDesktopObservedCaptureSwitchIfNeeded(state, replacement, activeWindowID);
    followObservedWindow(onScreen.toBool(), isFullscreen, replacement, activeWindowID, *rect);
}

// Moves the share to the replacement window if one of three reasons holds. It first names the
// reason, then stores what is needed to come back, passes the debounce and at last shares the new
// window with the old sound and fluency settings.
void P2PController::handleDesktopObservedCaptureSwitchIfNeeded(
    const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacement, std::int64_t activeWindowID)
{
    if (!shareWinVM || shareWinVM->isScreen)
        return;
    const std::int32_t f = shareWinVM->winID;
    const bool play = shareWinVM->isPlaySwitchMode;
    QString reason;
    if (replacement) {
        const std::int32_t r = replacement->windowID();
        // In play mode a fullscreen replacement is taken once. With 10 shared first, then 20 and
        // then 30, the visited set is {20, 30}, so 20 showing up again while 30 is shared does not
        // pull the share back for this reason.
        if (play && stateFlag(state, "isSpecialApp") && stateFlag(state, "replacementIsOnScreen") &&
            stateFlag(state, "replacementIsFullscreen") && !desktopObservedPresentationVisitedWindowIDs.count(r) &&
            r != f)
            reason = QStringLiteral("presentation_replacement");
        else if (stateFlag(state, "isOnScreen") && activeWindowID >= 1 && activeWindowID == r && r != f)
            reason = QStringLiteral("active_replacement");
        else if (!play && stateFlag(state, "isSpecialApp") && stateFlag(state, "sourceIsFullscreen") &&
                 stateFlag(state, "replacementIsOnScreen") && stateFlag(state, "replacementIsFullscreen") && r != f)
            reason = QStringLiteral("fullscreen_replacement");
    }
    if (reason.isEmpty()) {
        // Once the shared window is active again the debounce is emptied, whichever handler set
        // it, so the next switch need not wait out the hold. While some other window is active the
        // hold stays.
        if (activeWindowID == f) {
            desktopObservedCaptureSwitchKey.reset();
            desktopObservedCaptureSwitchDeadline = 0;
        }
        return;
    }
    const SharedWindowDescriptor& target = *replacement;
    const QString mode = state.value(QStringLiteral("mode")).toString();
    // An active replacement enters play mode only when the observation calls it
    // replacement_fullscreen. Otherwise the share moves to it as an ordinary window.
    const bool toPlay = reason == QLatin1String("presentation_replacement") ||
                        mode == QLatin1String("replacement_fullscreen") ||
                        (reason == QLatin1String("fullscreen_replacement") &&
                         stateFlag(state, "replacementIsFullscreen"));
    if (toPlay) {
        // The way back is stored on leaving an ordinary window. Going from one presentation window
        // to the next just adds to the visited set, so the restore still leads to the window
        // shared before the presentation. As this comes before the debounce, a refused repeat from
        // an ordinary window stores the context again with a fresh deadline.
        if (!shareWinVM->isPlaySwitchMode) {
            desktopObservedPresentationRestoreVM = copyShareWindowViewModel(*shareWinVM);
            desktopObservedPresentationRestoreDeadline = followNowMs() + kRestoreContextMs;
            desktopObservedPresentationVisitedWindowIDs = {target.windowID()};
            logInfo(QStringLiteral("😁😁😁-----P2PController 低版本记录演示恢复上下文 restoreWinID:") + followNumber(f) +
                    QStringLiteral(" pid:") + followNumber(shareWinVM->pid) + QStringLiteral(" frame:") +
                    WindowGeometry::rectString(shareWinVM->winFrame));
        } else {
            desktopObservedPresentationVisitedWindowIDs.insert(target.windowID());
        }
    }
    // The key holds both IDs, the mode and the reason, so the same pair of windows passes at once
    // if the reason changes.
    if (!passObservedDebounce(followNumber(f) + QStringLiteral("->") + followNumber(target.windowID()) +
                              QStringLiteral("|play:") + followBool(toPlay) + QStringLiteral("|reason:") + reason))
        return;
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->isSelected = true;
    vm->winName = shareWinVM->winName;
    vm->winImage = shareWinVM->winImage;
    // A replacement may come without title or frame; the present ones stand in, so that the new
    // model is not left blank.
    vm->title = target.title().isEmpty() ? shareWinVM->title : target.title();
    vm->winID = target.windowID();
    vm->pid = target.pid();
    vm->winFrame = WindowGeometry::isZero(target.frame()) ? shareWinVM->winFrame : target.frame();
    vm->isPlaySwitchMode = toPlay;
    logInfo(QStringLiteral("😁😁😁-----P2PController 低版本稳定观察触发抓流切换 fromWinID:") + followNumber(f) +
            QStringLiteral(" toWinID:") + followNumber(vm->winID) + QStringLiteral(" mode:") + mode +
            QStringLiteral(" fullscreen:") + followBool(stateFlag(state, "isFullscreen")) + QStringLiteral(" reason:") +
            reason + QStringLiteral(" rect:") + WindowGeometry::rectString(vm->winFrame));
    showShareWindow(vm, shareWinVM->isShareVoice, shareWinVM->isFluency);
}

// Leaves play mode for the window remembered on entering it. It needs a remembered window within
// its deadline and a state that shows the presentation gone, and it shares again only once a
// fitting target is on screen; until then each tick tries anew.
void P2PController::handleDesktopObservedPresentationRestoreIfNeeded(
    const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacement)
{
    if (!shareWinVM || !shareWinVM->isPlaySwitchMode || !desktopObservedPresentationRestoreVM ||
        followNowMs() >= desktopObservedPresentationRestoreDeadline)
        return;
    const QString mode = state.value(QStringLiteral("mode")).toString();
    // A fullscreen replacement by itself does not mean the end. It counts as gone when neither the
    // source nor the replacement is on screen.
    const bool gone = mode == QLatin1String("source_hidden") || mode == QLatin1String("missing") ||
                      (mode == QLatin1String("replacement_fullscreen") && !stateFlag(state, "isOnScreen") &&
                       !stateFlag(state, "replacementIsOnScreen"));
    if (!gone)
        return;
    const std::int32_t f = shareWinVM->winID;
    // Another fullscreen presentation window is already up, so nothing is restored. The capture
    // switch handler, later in the same tick, may carry the share over to it.
    if (stateFlag(state, "isSpecialApp") && replacement && stateFlag(state, "replacementIsOnScreen") &&
        stateFlag(state, "replacementIsFullscreen") && replacement->windowID() != f) {
        const QString r = followNumber(replacement->windowID());
        logObservedWindowState(QStringLiteral("P2PController 低版本演示恢复等待接力 currentWinID:") + followNumber(f) +
                                   QStringLiteral(" replacementWinID:") + r + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedRestoreHandoff|") + followNumber(f) + QLatin1Char('|') +
                                   r + QLatin1Char('|') + mode);
        return;
    }
    // Held in a local pointer, because clearRestoreContext runs before the copy is made from it.
    const ShareWindowViewModelPtr remembered = desktopObservedPresentationRestoreVM;
    const std::vector<QRectF> screens = screenFrames();
    const auto fullscreenSized = [&](const QRectF& r) {
        return isFullscreenLikeRect(screens, r) || isNearlyFullscreenRect(screens, r);
    };
    const QVariantMap frameInfo = s_.desktop->getWinFrame(remembered->winID);
    // The window may have moved or been resized during the presentation, so its present frame is
    // preferred to the remembered one.
    const QRectF rememberedRect = stateRect(frameInfo, "rect").value_or(remembered->winFrame);
    const bool rememberedOnScreen = stateFlag(frameInfo, "isOnScreen");
    const bool preferFullscreen = fullscreenSized(rememberedRect);
    std::optional<SharedWindowDescriptor> target;
    if (rememberedOnScreen) {
        target = SharedWindowDescriptor(remembered->winID, remembered->pid, remembered->title, rememberedRect);
    } else {
        const QVariantMap candidate = s_.desktop->replacementWindow(
            remembered->winID, remembered->pid, remembered->winName, remembered->title, true, preferFullscreen);
        const std::optional<SharedWindowDescriptor> c = sharedWindowDescriptor(candidate);
        const QVariant on = candidate.value(QStringLiteral("isOnScreen"));
        // Unlike stateFlag, a candidate without this flag counts as being on screen.
        const bool candidateOnScreen = on.typeId() == QMetaType::Bool ? on.toBool() : true;
        // The ID must be real and differ from the window being left, or the restore would share
        // the ended presentation again.
        if (c && c->windowID() >= 1 && c->windowID() != f && candidateOnScreen &&
            fullscreenSized(c->frame()) == preferFullscreen)
            target = SharedWindowDescriptor(c->windowID(), c->pid(),
                                            c->title().isEmpty() ? remembered->title : c->title(),
                                            WindowGeometry::isZero(c->frame()) ? remembered->winFrame : c->frame());
    }
    if (!target) {
        const QString r = followNumber(remembered->winID);
        const QString pf = followBool(preferFullscreen);
        logObservedWindowState(
            QStringLiteral("P2PController 低版本演示恢复等待中 currentWinID:") + followNumber(f) +
                QStringLiteral(" restoreWinID:") + r + QStringLiteral(" originalOnScreen:false originalFullscreen:") +
                pf + QStringLiteral(" candidateWinID:") + r + QStringLiteral(" candidateOnScreen:false") +
                QStringLiteral(" candidateFullscreen:") + pf + QStringLiteral(" preferFullscreen:") + pf +
                QStringLiteral(" mode:") + mode,
            QStringLiteral("desktopObservedRestoreWait|") + followNumber(f) + QLatin1Char('|') + r + QLatin1Char('|') +
                r + QStringLiteral("|false|") + pf + QLatin1Char('|') + pf + QLatin1Char('|') + mode);
        return;
    }
    if (!passObservedDebounce(QStringLiteral("restore:") + followNumber(f) + QStringLiteral("->") +
                              followNumber(remembered->winID)))
        return;
    // Cleared after the debounce has passed, so that a refused attempt keeps its context for a
    // later tick.
    clearRestoreContext();
    ShareWindowViewModelPtr vm = copyShareWindowViewModel(*remembered);
    vm->winID = target->windowID();
    vm->pid = target->pid();
    vm->title = target->title();
    vm->winFrame = target->frame();
    vm->isPlaySwitchMode = false;
    logInfo(QStringLiteral("😁😁😁-----P2PController 低版本稳定观察触发演示恢复回切 fromWinID:") + followNumber(f) +
            QStringLiteral(" toWinID:") + followNumber(vm->winID) + QStringLiteral(" mode:") + mode +
            QStringLiteral(" rect:") + WindowGeometry::rectString(vm->winFrame));
    showShareWindow(vm, shareWinVM->isShareVoice, shareWinVM->isFluency);
}

// Covers a share that began on the presentation window itself, so that no window was remembered.
// When that window leaves the screen, an ordinary window of the application is looked for and
// shared instead.
void P2PController::handleDesktopObservedDirectPresentationRestoreIfNeeded(const QVariantMap& state)
{
    if (!shareWinVM || shareWinVM->isScreen || shareWinVM->isPlaySwitchMode || desktopObservedPresentationRestoreVM)
        return;
    const QString mode = state.value(QStringLiteral("mode")).toString();
    if (mode != QLatin1String("source_hidden") && mode != QLatin1String("missing"))
        return;
    const std::vector<QRectF> screens = screenFrames();
    const auto fullscreenSized = [&](const QRectF& r) {
        return isFullscreenLikeRect(screens, r) || isNearlyFullscreenRect(screens, r);
    };
    // The source must be off screen and must have been fullscreen, by the observation or by its
    // last known frame. An ordinary window that is merely hidden is not replaced.
    if (stateFlag(state, "sourceIsOnScreen") ||
        !(stateFlag(state, "sourceIsFullscreen") || fullscreenSized(shareWinVM->winFrame)))
        return;
    const std::int32_t f = shareWinVM->winID;
    // The last argument is false here, where the other restore passes its preference, because the
    // share should land on a window that is not fullscreen.
    const QVariantMap answer = s_.desktop->replacementWindow(f, shareWinVM->pid, shareWinVM->winName,
                                                             shareWinVM->title, true, false);
    const std::optional<SharedWindowDescriptor> c = sharedWindowDescriptor(answer);
    if (!c || c->windowID() < 1 || c->windowID() == f) {
        logObservedWindowState(QStringLiteral("P2PController 低版本直接演示分享恢复等待普通窗口 currentWinID:") +
                                   followNumber(f) + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedDirectRestoreWait|") + followNumber(f) +
                                   QLatin1Char('|') + mode);
        return;
    }
    const QVariant on = answer.value(QStringLiteral("isOnScreen"));
    const bool onScreen = on.typeId() == QMetaType::Bool ? on.toBool() : true;
    const bool full = fullscreenSized(c->frame());
    const QString cid = followNumber(c->windowID());
    // A candidate that is off screen or still fullscreen is logged and left for a later tick. Both
    // flags are part of the log key, so a change in either is logged again.
    if (!(onScreen && !full)) {
        logObservedWindowState(
            QStringLiteral("P2PController 低版本直接演示分享恢复候选未稳定 currentWinID:") + followNumber(f) +
                QStringLiteral(" candidateWinID:") + cid + QStringLiteral(" candidateOnScreen:") +
                followBool(onScreen) + QStringLiteral(" candidateFullscreen:") + followBool(full) +
                QStringLiteral(" mode:") + mode,
            QStringLiteral("desktopObservedDirectRestoreCandidateWait|") + followNumber(f) + QLatin1Char('|') + cid +
                QLatin1Char('|') + followBool(onScreen) + QLatin1Char('|') + followBool(full) + QLatin1Char('|') +
                mode);
        return;
    }
    // This key contains the candidate's own ID, so a different candidate passes at once. The
    // "directRestore:" prefix gives the close handler its grace.
    if (!passObservedDebounce(QStringLiteral("directRestore:") + followNumber(f) + QStringLiteral("->") + cid))
        return;
    ShareWindowViewModelPtr vm = copyShareWindowViewModel(*shareWinVM);
    vm->winID = c->windowID();
    vm->pid = c->pid();
    vm->title = c->title().isEmpty() ? shareWinVM->title : c->title();
    vm->winFrame = WindowGeometry::isZero(c->frame()) ? shareWinVM->winFrame : c->frame();
    vm->isPlaySwitchMode = false;
    logInfo(QStringLiteral("😁😁😁-----P2PController 低版本直接演示分享恢复回切 fromWinID:") + followNumber(f) +
            QStringLiteral(" toWinID:") + cid + QStringLiteral(" mode:") + mode + QStringLiteral(" rect:") +
            WindowGeometry::rectString(vm->winFrame));
    showShareWindow(vm, shareWinVM->isShareVoice, shareWinVM->isFluency);
}

// Decides that the shared window is gone for good, then stops the monitor and posts the end of the
// share with the reason windowClosed.
void P2PController::handleDesktopObservedWindowClosedIfNeeded(
    const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacement)
{
    if (!shareWinVM || shareWinVM->isScreen)
        return;
    const std::int32_t f = shareWinVM->winID;
    const QString mode = state.value(QStringLiteral("mode")).toString();
    // Just after a restore the old window is expected to be missing. For the 1500 ms of the hold
    // that must not be taken for a close.
    if (desktopObservedCaptureSwitchKey &&
        (desktopObservedCaptureSwitchKey->startsWith(QLatin1String("restore:")) ||
         desktopObservedCaptureSwitchKey->startsWith(QLatin1String("directRestore:"))) &&
        followNowMs() < desktopObservedCaptureSwitchDeadline) {
        logObservedWindowState(QStringLiteral("P2PController 低版本观察命中恢复回切宽限，跳过关窗判定 currentWinID:") +
                                   followNumber(f) + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedCloseGrace|") + followNumber(f) + QLatin1Char('|') +
                                   mode);
        return;
    }
    const bool family = s_.desktop->hasWindowFamily(shareWinVM->pid, shareWinVM->winName, shareWinVM->title, true);
    const bool nothingOnScreen = !stateFlag(state, "isOnScreen") && !stateFlag(state, "replacementIsOnScreen");
    bool closed = false;
    // An ordinary share ends when the window is missing, nothing is on screen and no related
    // window is left. The mode source_hidden alone does not end it.
    if (!shareWinVM->isPlaySwitchMode) {
        closed = mode == QLatin1String("missing") && nothingOnScreen && !family;
    } else {
        // In play mode the window to return to counts too: as long as its family exists, the share
        // goes on. More modes are accepted here, because a finished presentation may be reported
        // as hidden or replaced as well as missing.
        const ShareWindowViewModelPtr r = desktopObservedPresentationRestoreVM;
        const bool rememberedFamily = r && s_.desktop->hasWindowFamily(r->pid, r->winName, r->title, true);
        closed = !family && !rememberedFamily && nothingOnScreen &&
                 (mode == QLatin1String("missing") || mode == QLatin1String("source_hidden") ||
                  mode == QLatin1String("replacement_fullscreen"));
    }
    if (!closed)
        return;
    // Passes on the first sighting and then keeps the same close from being announced again during
    // the hold.
    if (!passObservedDebounce(QStringLiteral("windowClosed:") + followNumber(f) + QStringLiteral("|mode:") + mode))
        return;
    clearRestoreContext();
    const QVariant active = state.value(QStringLiteral("activeWindowID"));
    // The -1 stands for no usable ID and goes into the log line only.
    const qint64 activeID = active.isValid() && active.typeId() != QMetaType::QString ? active.toLongLong() : -1;
    logInfo(QStringLiteral("😁😁😁-----P2PController 低版本观察判定共享窗口已关闭 currentWinID:") + followNumber(f) +
            QStringLiteral(" activeWindowID:") + followNumber(activeID) + QStringLiteral(" replacementWinID:") +
            followNumber(replacement ? replacement->windowID() : -1) + QStringLiteral(" mode:") + mode);
    // The timer is released before the notice goes out. The current tick still runs its remaining
    // steps after this handler returns.
    releaseWinTimer();
    rt::NotificationCenter::defaultCenter().post(QStringLiteral("k_End_Share"), QVariant(),
                                                 {{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}});
}
