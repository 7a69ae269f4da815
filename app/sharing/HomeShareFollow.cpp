// The home share's border, the watch of the shared window, the switch result
// and the follow step that keeps border, overlay and remote-control target on
// the shared window. Main thread.

#include "sharing/HomeShareController.h"

#include "sharing/DesktopWindowOps.h"
#include "sharing/FloatingWindows.h"
#include "sharing/PresentationRules.h"

#include "core/Log.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"

#include <utility>

namespace {

using PresentationRules::Apps;

QString followFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Milliseconds on the monotonic clock. The grace, quiet and transition deadlines in this class are
// sums on this clock, so a change of the system time neither stretches nor cuts them short; don't
// compare them with wall-clock values.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(rt::monotonicNow().time_since_epoch()).count();
}

} // namespace

WindowGeometry::Screens HomeShareController::screenFrames() const
{
    return s_.screens ? s_.screens() : WindowGeometry::Screens{};
}

// Null while no hooks are set, and the hooks may return null as well, so callers test the result
// each time they fetch it instead of keeping the pointer.
HomeShareOverlay* HomeShareController::overlay() const { return s_.hooks ? s_.hooks->overlay() : nullptr; }

void HomeShareController::updateRemoteTarget(const QRectF& rect, std::int64_t windowID)
{
    if (s_.updateRemoteTarget)
        s_.updateRemoteTarget(rect, std::uint32_t(windowID));
}

void HomeShareController::activateSharedApplication(const ShareWindowViewModelPtr& model)
{
    // A model with pid 0 or below names no application, so nothing is activated. A whole-screen
    // share has no window to bring forward and passes 0 in place of its winID.
    if (model && model->pid >= 1 && s_.desktopOps)
        s_.desktopOps->activateApplication(model->pid, model->isScreen ? 0 : model->winID);
}

// Runs the fit once after kFitDelay instead of at once. The hooks are looked up when the timer
// fires, not when it is set, so hooks cleared in the meantime make it do nothing.
void HomeShareController::fitWhiteboardLater()
{
    QPointer<HomeShareController> self(this);
    rt::after(kFitDelay, this, [self] {
        if (self && self->s_.hooks)
            self->s_.hooks->fitWhiteboardToBorder();
    });
}

// --- Border ----------------------------------------------------------------------

void HomeShareController::closeBorderWindow()
{
    // The member is cleared before anything else and the host is told there is no border before
    // the window goes, so neither keeps a pointer to a dying widget. deleteLater() leaves the
    // destruction to the event loop, so this may run while the border is still handling an event.
    // Without a border it does nothing, not even notify the host.
    BorderWindow* border = borderWinVC;
    borderWinVC = nullptr;
    if (!border)
        return;
    host_.setBorderWindow(nullptr);
    border->hide();
    border->close();
    border->deleteLater();
}

// Has two modes, chosen by isOnScreen. Off screen it takes the border away: an empty rect without
// stopShare leaves the overlay as it is, while a non-empty rect or stopShare also hides the
// overlay and forgets its last frame. On screen it creates the border, moves it, or closes it for
// an empty rect. Callers going full screen rely on the first form, because they place the overlay
// themselves right afterwards.
void HomeShareController::showWindowBorder(bool isShow, const QRectF& rect, bool isOnScreen, bool stopShare)
{
    HomeShareOverlay* wb = overlay();
    const bool zero = WindowGeometry::isZero(rect);
    if (!isOnScreen) {
        if (zero && !stopShare) {
            if (borderWinVC) {
                logProcess(QStringLiteral("关闭边框"), LogProcessType::share);
                closeBorderWindow();
            }
            return;
        }
        // Forgetting the frame matters: placeWhiteboardOverlay() skips the host when the target
        // equals this value, so a window coming back at its old position would otherwise not get
        // its overlay moved again.
        lastObservedWBFrame = QRectF();
        ++pendingWhiteboardResizeToken;
        lastSentWhiteboardResizeSize = QSize(0, 0);
        if (wb) {
            wb->setContentVisible(false);
            wb->setLevel(-1);
            wb->orderOut();
        }
        if (borderWinVC) {
            logProcess(QStringLiteral("关闭边框"), LogProcessType::share);
            if (stopShare) {
                logProcess(QStringLiteral("隐藏批注"), LogProcessType::share);
                if (wb)
                    wb->setContentVisible(false);
            }
            closeBorderWindow();
        }
        return;
    }
    if (wb)
        wb->setContentVisible(true);
    const QRect frame = BorderWindow::frameAround(rect);
    // isShow forces a fresh border even when one exists; otherwise one is built only when none is
    // there, and later calls reuse it.
    if (isShow || !borderWinVC) {
        auto* border = new BorderWindow();
        FloatingWindows::setLevel(border, 3);
        FloatingWindows::setSticky(border);
        border->setGeometry(frame);
        // The earlier ring would stay on screen for good.
        closeBorderWindow();
        border->show();
        // Stored and announced only after closeBorderWindow() has run, since that closes whatever
        // borderWinVC holds and hands the host a null border. Done the other way round, the new
        // border would be closed at once.
        borderWinVC = border;
        host_.setBorderWindow(border);
        logProcess(QStringLiteral("显示边框 frame:") + WindowGeometry::rectString(frame), LogProcessType::share);
        return;
    }
    BorderWindow* border = borderWinVC;
    if (zero) {
        logProcess(QStringLiteral("关闭边框"), LogProcessType::share);
        border->hide();
        if (stopShare) {
            logProcess(QStringLiteral("关闭批注"), LogProcessType::share);
            if (s_.hooks) {
                s_.hooks->closeWhiteboard();
                s_.hooks->closeOverlayWindow();
            }
        }
        closeBorderWindow();
        return;
    }
    // orderFollowOut() hides the border without destroying it, so a reused border may be invisible
    // here.
    if (!border->isVisible())
        border->show();
    // A still border drops behind other windows, a moving one floats.
    const bool still = frame == border->geometry();
    FloatingWindows::setLevel(border, still ? -1 : 3);
    // Must stay below the comparison with border->geometry(); once the new frame is set, the
    // border would look still on each call and never be raised here.
    border->setGeometry(frame);
    if (still)
        border->lower();
    else
        border->raise();
    logProcess(QStringLiteral("显示边框 frame:") + WindowGeometry::rectString(frame), LogProcessType::share);
}

// --- Watch -----------------------------------------------------------------------

void HomeShareController::observerWindowsChanged()
{
    // A whole screen neither moves nor gets minimised, so only a window share is watched.
    const ShareWindowViewModelPtr vm = sharedModel();
    if (!vm || vm->isScreen)
        return;
    clearPlaySwitchModeIfWindowed(vm);
    // Gives the window just shared time to reach the front. Until this deadline the follow step
    // shows border and overlay even though another window is in front.
    observedWindowFrontmostGraceDeadline = steadyMs() + kWatchFrontGrace.count();
    QPointer<HomeShareController> self(this);
    if (s_.usesRecorderPath && s_.usesRecorderPath()) {
        logInfo(QStringLiteral("😁😁😁-----HomeViewController 开始监听共享窗口 currentWinID:%1 isPlaySwitchMode:%2 frame:%3")
                    .arg(vm->winID)
                    .arg(followFlag(vm->isPlaySwitchMode), WindowGeometry::rectString(vm->winFrame)));
        if (s_.startObservingSharedWindow)
            s_.startObservingSharedWindow(vm->winID, vm->pid, vm->title, vm->winFrame);
        // A second call while the timer runs keeps that timer and its rhythm, but has already
        // renewed the grace period and the observed window above. The callback reads the current
        // share at each tick, so a switch needs no new timer.
        if (!windowSizeTimer.isActive())
            windowSizeTimer = rt::every(kRecorderWatchPeriod, this, [self] {
                if (self)
                    self->pollSharedWindowState();
            }, kRecorderWatchPeriod);
        return;
    }
    if (!windowSizeTimer.isActive())
        windowSizeTimer = rt::every(kDesktopWatchPeriod, this, [self] {
            if (self)
                self->handleDesktopObservedWindowState();
        }, kDesktopWatchPeriod);
}

void HomeShareController::pollSharedWindowState()
{
    // Without a state from the recorder, because the callback is unset or returns nothing, this
    // tick falls back to the desktop check, so the follow goes on.
    const std::optional<SharedWindowState> state = s_.sharedWindowState ? s_.sharedWindowState() : std::nullopt;
    if (!state) {
        handleDesktopObservedWindowState();
        return;
    }
    // The bar's resume waits while the window is minimised.
    if (shareViewModel)
        shareViewModel->isWinMin = state->isMinimized();
    if (sourceStandIn.replacedBy(state->sourceWindowID(), state->activeWindowID(), state->isPresentationMode()) &&
        s_.hooks)
        s_.hooks->sendWhiteboardMessage(QStringLiteral("ChangeScreenSource"), QString());
    // Minimised and closed both count as off screen here, even if the state still reports the
    // window as on screen, so the follow step has one case for a window that can't be seen.
    applyObservedWindowState(state->isOnScreen() && !state->isMinimized() && !state->isClosed(), state->isFullscreen(),
                             state->replacementWindow(), state->activeWindowID(), state->frame());
}

// --- Switch result ---------------------------------------------------------------

void HomeShareController::shareSwitchResult(bool success)
{
    // A meeting's or a call's own switch is answered to every listener.
    if (!std::exchange(switchRequested_, false) || !shareWinVM)
        return;
    // A failed switch touches neither border, overlay nor watch: what was set up before stays in
    // place and the user only gets the message. A blank translation shows no alert, though the
    // progress alert is still hidden.
    if (!success) {
        if (!s_.alerts)
            return;
        s_.alerts->hideProgressAlert();
        const QString message = l10n::text(QStringLiteral("switch_share_failure"));
        if (!message.trimmed().isEmpty())
            s_.alerts->showTipsAlert(std::nullopt, message, l10n::text(QStringLiteral("know_title")), QString(),
                                     QString(), std::nullopt, std::nullopt, true, 3, 400, {});
        return;
    }
    const ShareWindowViewModelPtr model = shareWinVM;
    activateSharedApplication(model);
    const bool inMeeting = s_.rtc && s_.rtc->isRoomCall();
    // Asked once and kept, because the call uses up the pending source change and may start a
    // quiet period; a second call could give another answer.
    const bool send = shouldSendWhiteboardSourceChange(model);
    logInfo(QStringLiteral("😁😁😁-----HomeViewController shareSwitchResult ChangeScreenSource decision:") +
            followFlag(send));
    if (send && s_.hooks)
        s_.hooks->sendWhiteboardMessage(QStringLiteral("ChangeScreenSource"), QString());
    const QRectF main = s_.mainScreen ? s_.mainScreen() : QRectF();
    if (model->isScreen) {
        // The empty rect without stopShare closes just the border, so the overlay isn't hidden on
        // its way to covering the screen.
        showWindowBorder(false, QRectF(), false, false);
        releaseWinTimer();
        updateRemoteTarget(main, 0);
        if (inMeeting && !main.isEmpty()) {
            host_.updateWindowFrame(0, 0, main.width(), main.height());
            // The watch of a window shared before may have hidden it.
            if (HomeShareOverlay* wb = overlay()) {
                wb->setContentVisible(true);
                wb->setLevel(25);
                wb->orderFront();
            }
        }
        return;
    }
    const QRectF frame = model->winFrame;
    if (model->isPlaySwitchMode) {
        if (main.isEmpty())
            return;
        // Compares sizes, not positions. With a 1920x1080 main screen, a slide show of 1920x1080
        // at x = 1920 on a second screen passes too, and the overlay goes to its own frame.
        if (frame.size() == main.size()) {
            showWindowBorder(false, QRectF(), false, false);
            placeWhiteboardOverlay(frame);
            updateRemoteTarget(frame, model->winID);
            observerWindowsChanged();
        } else {
            // Off screen with a non-empty frame, this closes the border and hides the overlay
            // instead of drawing around the frame. They come back with the watch started below,
            // whose follow step asks for an on-screen border.
            showWindowBorder(false, frame, false, false);
            fitWhiteboardLater();
            observerWindowsChanged();
        }
        return;
    }
    const WindowGeometry::Screens screens = screenFrames();
    // A window filling a screen gets no border, and its overlay is placed now instead of waiting
    // for the first tick of the watch. Outside a meeting the same window takes the ordinary path
    // at the end.
    if (inMeeting && (WindowGeometry::frameMatchesAnyScreen(screens, frame) ||
                      WindowGeometry::frameNearlyFillsAnyScreen(screens, frame))) {
        showWindowBorder(false, QRectF(), false, false);
        if (s_.hooks)
            s_.hooks->resetWindowResized();
        placeWhiteboardOverlay(frame);
        updateRemoteTarget(frame, model->winID);
        observerWindowsChanged();
        return;
    }
    showWindowBorder(false, frame, false, false);
    observerWindowsChanged();
    fitWhiteboardLater();
}

// Decides whether the other side is told that the source changed, and is not a plain query: it
// clears the pending change on each path that finds one and may start the quiet period. Moving
// between windows of one application, such as from an editor to its slide show, isn't a new
// source; moving to another process is.
bool HomeShareController::shouldSendWhiteboardSourceChange(const ShareWindowViewModelPtr& m)
{
    if (!m || !s_.rtc || !s_.rtc->isRoomCall()) {
        pendingWhiteboardSourceChangeContext.reset();
        return false;
    }
    const qint64 now = steadyMs();
    // During the quiet period, further switches within the same process stay silent. The check
    // needs the same pid, so a switch to another application is still judged below.
    if (recentPresentationSwitchContext && recentPresentationSwitchContext->pid == m->pid &&
        now < recentPresentationSwitchContext->deadline) {
        pendingWhiteboardSourceChangeContext.reset();
        return false;
    }
    if (m->isPlaySwitchMode) {
        recentPresentationSwitchContext = PresentationSwitch{m->pid, now + kPresentationSwitchQuiet.count()};
        pendingWhiteboardSourceChangeContext.reset();
        return false;
    }
    if (!pendingWhiteboardSourceChangeContext)
        return true;
    // Copied before the reset, which destroys the stored value. For example, a change from window
    // 41 to 57, both of pid 900, reaches the end and returns false; with pids 900 and 901 it
    // returns true.
    const ShareSourceChange change = *pendingWhiteboardSourceChangeContext;
    pendingWhiteboardSourceChangeContext.reset();
    if (change.fromWinID == change.toWinID)
        return false;
    if (change.fromPid != change.toPid) {
        logInfo(QStringLiteral("HomeViewController 识别为真实换源，发送ChangeScreenSource fromWinID:%1 toWinID:%2")
                    .arg(change.fromWinID)
                    .arg(change.toWinID));
        return true;
    }
    // Entering or leaving a slide show may bring several switches in a row, so the quiet period
    // starts here as well and covers the next ones of this pid.
    if (change.fromPlaySwitch || change.toPlaySwitch)
        recentPresentationSwitchContext = PresentationSwitch{change.toPid, now + kPresentationSwitchQuiet.count()};
    logInfo(QStringLiteral("HomeViewController 识别为同应用换源，不发送ChangeScreenSource fromWinID:%1 toWinID:%2 pid:%3 "
                           "fromPlaySwitch:%4 toPlaySwitch:%5")
                .arg(change.fromWinID)
                .arg(change.toWinID)
                .arg(change.toPid)
                .arg(followFlag(change.fromPlaySwitch), followFlag(change.toPlaySwitch)));
    return false;
}

// Brings the overlay up over the rect. Visibility and level are set on each call, because the
// overlay may have been lowered since, but the host is asked to move it only when the rounded
// target changes. Called on each tick, it would otherwise also resend the canvas size each time.
void HomeShareController::placeWhiteboardOverlay(const QRectF& rect)
{
    const QRectF target = WindowGeometry::integral(rect);
    if (HomeShareOverlay* wb = overlay()) {
        wb->setContentVisible(true);
        const bool wasVisible = wb->isVisible();
        wb->setLevel(25);
        if (!wasVisible)
            wb->orderFront();
    }
    if (WindowGeometry::integral(lastObservedWBFrame) == target)
        return;
    lastObservedWBFrame = target;
    host_.updateWindowFrame(target.x(), target.y(), target.width(), target.height());
}

// --- Follow step -----------------------------------------------------------------

void HomeShareController::orderFollowOut(bool overlayToo, bool hideOverlayContent)
{
    // The border is hidden, not closed, so borderWinVC stays set and the next on-screen
    // showWindowBorder() shows the same window again.
    if (BorderWindow* border = borderWinVC) {
        FloatingWindows::setLevel(border, -1);
        border->lower();
        border->hide();
    }
    if (!overlayToo)
        return;
    if (HomeShareOverlay* wb = overlay()) {
        wb->setLevel(-1);
        wb->orderOut();
        if (hideOverlayContent)
            wb->setContentVisible(false);
    }
    // Emptied so that the next placement reaches the host even if the window returns to exactly
    // the same frame.
    lastObservedWBFrame = QRectF();
    ++pendingWhiteboardResizeToken;
}

// One follow step. It first swaps a presentation's control window for the last real content rect,
// then orders everything out if nothing is visible. Slide show and full-screen frames get the
// overlay without a border; other frames get a border, and stay up only while the window is
// frontmost or within its grace period. The early returns depend on this order, so a new case has
// to go in at the right place.
void HomeShareController::applyObservedWindowState(bool isOnScreen, bool isFullscreen,
                                                   const std::optional<SharedWindowDescriptor>& replacementWindow,
                                                   std::int64_t activeWindowID, QRectF frame)
{
    const ShareWindowViewModelPtr vm = sharedModel();
    const WindowGeometry::Screens screens = screenFrames();
    const bool auxiliary = isPresentationAuxiliaryRect(frame);
    const QRectF stable = lastStableObservedContentRect;
    const bool hasStable = !WindowGeometry::isZero(stable);
    // A small control window may be reported in place of the slides. With a stable rect of
    // 1920x1080 and a control frame of 300x60, the step goes on with 1920x1080, so the overlay
    // doesn't shrink onto the controls.
    if (auxiliary && hasStable)
        frame = stable;

    std::int64_t windowID = activeWindowID;
    const bool away = !isOnScreen && !(auxiliary && hasStable);
    if (HomeShareOverlay* wb = overlay())
        wb->setToolBarAway(away);
    if (auxiliary && (isOnScreen || hasStable)) {
        // Keeps the remote target on the shared window rather than on the control window now
        // active. An off-screen control window counts as present only if a stable rect is known;
        // without one the step orders out below.
        windowID = vm ? vm->winID : activeWindowID;
    } else if (!isOnScreen) {
        orderFollowOut(true, true);
        return;
    }
    // Off-screen content has returned by now and control windows are excluded, so the stable rect
    // holds only frames of content seen on screen.
    if (!auxiliary)
        lastStableObservedContentRect = WindowGeometry::integral(frame);

    const auto fullscreenish = [&](const QRectF& r) {
        return WindowGeometry::frameMatchesAnyScreen(screens, r) || WindowGeometry::frameNearlyFillsAnyScreen(screens, r);
    };
    // Only the shared window's own frame can end slide show mode. While another window is the
    // active one, its size says nothing about the shared window, and the flag stays.
    if (vm && vm->isPlaySwitchMode && windowID == vm->winID && !fullscreenish(frame))
        vm->isPlaySwitchMode = false;

    const auto place = [&](const QRectF& r) {
        placeWhiteboardOverlay(r);
        updateRemoteTarget(r, windowID);
    };
    if (vm && vm->isPlaySwitchMode) {
        showWindowBorder(false, QRectF(), false, false);
        place(frame);
        return;
    }
    // Full screen (or a slide show): no border, the overlay on the
    // presentation's rectangle.
    const auto placeFullscreen = [&](bool force) {
        showWindowBorder(false, QRectF(), false, false);
        const QRectF adjusted = adjustedShareRect(frame, force);
        if (adjusted != frame)
            frame = adjusted;
        else if (auxiliary && hasStable && !isPresentationAuxiliaryRect(stable))
            frame = stable;
        place(frame);
    };
    const bool auxiliaryWindow = isPresentationAuxiliaryWindow(replacementWindow);
    if (isFullscreen || auxiliaryWindow || WindowGeometry::frameMatchesAnyScreen(screens, frame)) {
        // Called for its side effect; the result isn't needed. It records full screen, so that the
        // first smaller frame afterwards counts as a change and opens the transition period used
        // below.
        isInFullscreenTransition(true);
        placeFullscreen(auxiliaryWindow);
        return;
    }
    const bool sized = isPresentationSizedRect(frame);
    // Kept as a separate call before the test: inside the || it would be skipped for a sized frame
    // and the state not recorded. When a window leaves full screen at 5000 ms, the deadline
    // becomes 5000 plus kFullscreenTransition, and until then smaller frames are still treated as
    // full screen, so the border doesn't flash up mid-animation.
    const bool transition = isInFullscreenTransition(sized);
    if (sized || transition) {
        placeFullscreen(false);
        return;
    }

    showWindowBorder(false, frame, true, false);
    const qint64 now = steadyMs();
    if (isSharedWindowFrontmost(windowID)) {
        // Each step that finds the window in front pushes the deadline on, so border and overlay
        // go only after it has been behind for the whole of kFrontGrace, not at a brief change of
        // focus.
        observedWindowFrontmostGraceDeadline = now + kFrontGrace.count();
    } else if (now >= observedWindowFrontmostGraceDeadline) {
        orderFollowOut(true, false);
        return;
    }
    if (HomeShareOverlay* wb = overlay()) {
        wb->setLevel(3);
        wb->orderFront();
    }
    if (s_.hooks && s_.hooks->isDrawingToolSelected() && vm)
        activateSharedApplication(vm);
    const QRectF main = s_.mainScreen ? s_.mainScreen() : QRectF();
    if (main.isEmpty())
        return;
    // Takes a window that differs from the main screen only at its top edge as the full main
    // screen. With a main screen of 1920x1080 at 0,0, a window at 0,25 of 1920x1055 has the same
    // left edge, width and bottom (25 + 1055 = 1080), so the overlay covers the screen and the
    // border is hidden.
    if (frame.x() == main.x() && frame.width() == main.width() && frame.bottom() == main.bottom())
        frame = main;
    if (BorderWindow* border = borderWinVC) {
        // A window as big as the main screen shows no border.
        if (frame == main) {
            FloatingWindows::setLevel(border, -1);
            border->hide();
        } else {
            // Undoes the lowering that showWindowBorder() applied above to a border that hadn't
            // moved; here the shared window is in front or in its grace period, so the border
            // belongs on top.
            FloatingWindows::setLevel(border, 3);
            border->show();
            border->raise();
        }
    }
    updateRemoteTarget(frame, windowID);
    placeWhiteboardOverlay(frame);
}

void HomeShareController::clearPlaySwitchModeIfWindowed(const ShareWindowViewModelPtr& model)
{
    if (!model || !model->isPlaySwitchMode)
        return;
    const WindowGeometry::Screens screens = screenFrames();
    if (WindowGeometry::frameMatchesAnyScreen(screens, model->winFrame) ||
        WindowGeometry::frameNearlyFillsAnyScreen(screens, model->winFrame))
        return;
    model->isPlaySwitchMode = false;
    // The model passed in may be a different object from the current one for the same window, so
    // the flag is cleared on both; otherwise the follow step would still see slide show mode.
    const ShareWindowViewModelPtr current = sharedModel();
    if (current && current->winID == model->winID)
        current->isPlaySwitchMode = false;
}

// --- Questions about the shared window --------------------------------------------

bool HomeShareController::isPresentationAppShare() const
{
    // This and the queries below pass the current model as a raw pointer for the length of the
    // call only, and it may be null when nothing is shared. The application set Apps::home must
    // stay the same in all of them, or they would disagree about which shares are presentations.
    return PresentationRules::isPresentationApp(sharedModel().get(), Apps::home);
}

bool HomeShareController::isPresentationToolbarRect(const QRectF& rect) const
{
    return PresentationRules::isPresentationToolbarRect(sharedModel().get(), screenFrames(), rect, Apps::home);
}

bool HomeShareController::isPresentationAuxiliaryRect(const QRectF& rect) const
{
    return PresentationRules::isPresentationControlRect(sharedModel().get(), screenFrames(), rect, Apps::home);
}

bool HomeShareController::isPresentationAuxiliaryWindow(const std::optional<SharedWindowDescriptor>& window) const
{
    return PresentationRules::isPresentationControlWindow(sharedModel().get(), screenFrames(), window, Apps::home);
}

bool HomeShareController::isPresentationSizedRect(const QRectF& rect) const
{
    return PresentationRules::coversPresentationScreen(sharedModel().get(), screenFrames(), rect, Apps::home);
}

// Records the state given and tells whether the last change is still recent. Only a change sets
// the deadline, so repeated calls with the same value let it run out; callers must therefore pass
// what they really observed, since a wrong value restarts the period.
bool HomeShareController::isInFullscreenTransition(bool isFullscreen)
{
    const qint64 now = steadyMs();
    if (isFullscreen != observedWindowFullscreenState) {
        observedWindowFullscreenState = isFullscreen;
        observedWindowTransitionDeadline = now + kFullscreenTransition.count();
    }
    return now < observedWindowTransitionDeadline;
}

bool HomeShareController::isSharedWindowFrontmost(std::int64_t windowID) const
{
    // Without a window list the answer is no, so once the grace period is over the follow step
    // orders border and overlay out.
    const auto list = s_.windowList ? s_.windowList() : std::nullopt;
    return list && PresentationRules::isFrontmostWindow(sharedModel().get(), *list, windowID, Apps::home);
}

QRectF HomeShareController::adjustedShareRect(const QRectF& rect, bool force) const
{
    return PresentationRules::presentationOverlayRect(sharedModel().get(), screenFrames(), force, rect, Apps::home);
}
