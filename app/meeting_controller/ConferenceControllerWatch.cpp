// The watch of a shared window: five times a second the border and the
// whiteboard overlay follow it, through the screen recorder's tracking or the
// desktop window service; on the desktop road the capture follows a slide
// show and back, and a closed window ends the share.

#include "meeting_controller/ConferenceController.h"
#include "sharing/DesktopObservation.h"
#include "meeting_controller/ObservedWindowPlanner.h"
#include "sharing/PresentationRules.h"
#include "meeting_controller/ShareGeometry.h"

#include "capture/DesktopRecorder.h"
#include "capture/SharedWindowState.h"
#include "capture/WindowServer.h"
#include "core/Log.h"
#include "rtc/RtcClientPort.h"
#include "rtc/ScreenCapturePath.h"
#include "runtime/NotificationCenter.h"

#include <QApplication>

#include <chrono>

namespace {

using DesktopObservation::flag;
using DesktopObservation::textValue;

QString watchBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One interval is also passed as the timer's last argument. The start grace below spans six of
// these ticks (1200 / 200).
constexpr auto kWatchInterval = std::chrono::milliseconds(200);
constexpr auto kStartGrace = std::chrono::milliseconds(1200);
// Counted from the moment the capture first moves into a slide show. Later moves within the same
// show do not extend it, and once it has passed handleDesktopObservedPresentationRestoreIfNeeded
// does nothing.
constexpr auto kRestoreWindow = std::chrono::milliseconds(20000);

} // namespace

// A function supplied in shareServices decides alone when there is one. The OS tag is consulted
// only without it.
bool ConferenceController::usesRecorderRoad()
{
    if (shareServices.recorderRoad)
        return shareServices.recorderRoad();
    return usesRecorderPath(rtc().debugOSTag());
}

// Can be called again while a watch is running, for example after the shared window has changed.
// The grace and the recorder's observation are then renewed, and the running timer is kept.
// Whole-screen shares are not watched.
void ConferenceController::observerWindowsChanged()
{
    if (!shareWinVM || shareWinVM->isScreen)
        return;
    normalizeShareWindowMode(*shareWinVM);
    // applyObservedWindow hands this deadline to the planner through its memory struct and stores
    // back whatever the planner leaves there.
    observedWindowFrontmostGraceDeadline = rt::monotonicNow() + kStartGrace;
    const bool recorderRoad = usesRecorderRoad();
    if (recorderRoad) {
        logInfo(QStringLiteral("😁😁😁-----ConferenceController 开始监听共享窗口 currentWinID:")
                + QString::number(shareWinVM->winID) + QStringLiteral(" isPlaySwitchMode:")
                + watchBool(shareWinVM->isPlaySwitchMode) + QStringLiteral(" frame:")
                + WindowGeometry::rectString(shareWinVM->winFrame));
        // Placed before the timer check on purpose: with a timer already running, the recorder
        // must still be told about the new window's ID, process, title and frame.
        if (shareServices.recorder)
            shareServices.recorder->startObservingSharedWindow(shareWinVM->winID, shareWinVM->pid, shareWinVM->title,
                                                               shareWinVM->winFrame);
    }
    // One timer serves successive windows, because the ticks read shareWinVM afresh each time and
    // capture no window of their own.
    if (windowSizeTimer.isActive())
        return;
    QPointer<ConferenceController> weak(this);
    // The road is fixed when the timer is made.
    windowSizeTimer = rt::every(
        kWatchInterval, this,
        [weak, recorderRoad] {
            // The controller may be gone when the callback runs, so the weak pointer is tested
            // before either tick method is called.
            if (!weak)
                return;
            if (recorderRoad)
                weak->recorderWatchTick();
            else
                weak->pollDesktopObservedWindow();
        },
        kWatchInterval);
}

// Takes the recorder's tracked state and feeds it straight into applyObservedWindow. The handlers
// that switch the capture or end the share are not called here. They run only when the recorder
// has no state and the tick falls back to the desktop poll.
void ConferenceController::recorderWatchTick()
{
    const auto state = shareServices.sharedWindowState ? shareServices.sharedWindowState() : std::nullopt;
    if (!state) {
        pollDesktopObservedWindow();
        return;
    }
    // The bar's resume waits while the window is minimised.
    if (shareViewModel)
        shareViewModel->isWinMin = state->isMinimized();
    if (sourceStandIn.replacedBy(state->sourceWindowID(), state->activeWindowID(), state->isPresentationMode()))
        sendWhiteboardMessage(QStringLiteral("ChangeScreenSource"), QString());
    // Visible needs all three conditions, so a window reported on screen but minimised or closed
    // is passed on as not visible.
    applyObservedWindow(state->isOnScreen() && !state->isMinimized() && !state->isClosed(), state->isFullscreen(),
                        state->replacementWindow(), state->activeWindowID(), state->frame());
}

// Ends the watch and forgets what it learned about the window, so that the next share does not
// start from the old window's frame, full-screen flag or transition deadline. It can be called
// with no timer running. The presentation restore context is not touched here; the code that uses
// it up clears it.
void ConferenceController::releaseWinTimer()
{
    if (windowSizeTimer.isActive()) {
        logProcess(QStringLiteral("释放窗口大小变化监听器"), LogProcessType::meeting);
        windowSizeTimer.cancel();
    }
    windowSizeTimer = rt::TimerHandle();
    if (shareServices.recorder && usesRecorderRoad())
        shareServices.recorder->stopObservingSharedWindow();
    if (shareViewModel)
        shareViewModel->isWinMin = false;
    sourceStandIn.reset();
    // Undoes an "away" plan from the last tick. With the watch stopped, no later tick would bring
    // the tool window back.
    setWhiteboardToolAway(false);
    observedWindowFullscreenState = false;
    observedWindowTransitionDeadline = rt::SteadyTime{};
    lastObservedWBFrame = QRectF();
    lastStableObservedContentRect = QRectF();
    // With no key remembered, the first message of the next watch is logged even if it equals the
    // last one of this watch.
    lastObservedWindowLogKey.reset();
    lastSentWhiteboardResizeSize = QSizeF(0, 0);
}

// Keeps a repeating tick from flooding the log: a message is written only when its key differs
// from the previous one. Just the last key is remembered, so keys A, A, B, A give three lines.
// Anything that should cause a new line must therefore be part of the key, not merely of the
// message.
void ConferenceController::logObservedWindowState(const QString& message, const QString& key)
{
    if (lastObservedWindowLogKey && *lastObservedWindowLogKey == key)
        return;
    lastObservedWindowLogKey = key;
    logInfo(QStringLiteral("😁😁😁-----") + message);
}

// Hides the border and the whiteboard window without destroying them, so a later plan can show
// them again. With hideContent the whiteboard's content view is hidden as well, which the "away"
// plan asks for and the "behind" plan does not.
void ConferenceController::takeObservedOverlaysAway(bool hideContent)
{
    if (borderWinVC) {
        FloatingWindows::setLevel(borderWinVC, -1);
        borderWinVC->hide();
    }
    if (screenWBWinVC) {
        FloatingWindows::setLevel(screenWBWinVC, -1);
        screenWBWinVC->hide();
        if (hideContent)
            screenWBWinVC->contentView()->hide();
    }
    // The remembered whiteboard frame is dropped with the overlays, as it no longer describes a
    // window on show.
    lastObservedWBFrame = QRectF();
    ++pendingWhiteboardResizeToken;
}

// keepAway works on the tool window together with whiteboardToolAway, the flag that carries the
// state from one tick to the next.
void ConferenceController::setWhiteboardToolAway(bool away)
{
    FloatingWindows::keepAway(wbToolWindow, whiteboardToolAway, away);
}

// Both roads end here. The method gathers the window's state, the screens and the remembered
// values, lets planObservedWindow decide, and then carries out the plan. The decision lies in the
// planner; this method does the storing, logging, showing and hiding.
void ConferenceController::applyObservedWindow(bool visible, bool isFullscreen,
                                               const std::optional<SharedWindowDescriptor>& replacementWindow,
                                               std::int64_t activeWindowID, const QRectF& rect)
{
    // The planner works on copies of four members and may change them. They are written back right
    // after the call, so a field added to this struct also needs its line there or its value is
    // lost between ticks.
    ObservedWindowMemory memory{lastStableObservedContentRect, observedWindowFullscreenState,
                                observedWindowTransitionDeadline, observedWindowFrontmostGraceDeadline};
    ObservedWindowContext context;
    if (shareWinVM)
        context.shareWinVM = *shareWinVM;
    context.screens = shareScreens();
    context.now = rt::monotonicNow();
    // The lambda below holds raw pointers, which is enough because the context lives only for this
    // call and shareWinVM is not replaced while the planner runs.
    const ShareWindowViewModel* shared = shareWinVM.get();
    WindowServer* server = shareServices.windowServer;
    context.isFrontmost = [shared, server](std::int64_t windowID) {
        // Without a window server, or when it returns no list, no window counts as frontmost. The
        // list is fetched when the planner asks, so each question sees the current window order.
        if (!server)
            return false;
        const auto list = server->windowList();
        return list && PresentationRules::isFrontmostWindow(shared, *list, windowID);
    };
    // True only when the tool bar exists and something other than its mouse button is selected.
    context.drawingToolSelected = toolVC && toolVC->currentSelBtn() != toolVC->mouseButton();

    const ObservedWindowPlan plan = planObservedWindow(
        ObservedWindowInput{visible, isFullscreen, replacementWindow, activeWindowID, rect}, context, memory);
    lastStableObservedContentRect = memory.lastStableObservedContentRect;
    observedWindowFullscreenState = memory.observedWindowFullscreenState;
    observedWindowTransitionDeadline = memory.observedWindowTransitionDeadline;
    observedWindowFrontmostGraceDeadline = memory.observedWindowFrontmostGraceDeadline;
    // This changes the live share model, so the desktop handlers see the cleared flag on the next
    // tick and take their paths for an ordinary window.
    if (plan.clearPlaySwitchMode && shareWinVM)
        shareWinVM->isPlaySwitchMode = false;
    for (const auto& line : plan.logs)
        logObservedWindowState(line.message, line.key);

    using Kind = ObservedWindowPlan::Kind;
    // Set on each tick for every kind of plan, so the tool window returns by itself as soon as the
    // plan is no longer "away".
    setWhiteboardToolAway(plan.kind == Kind::away);
    switch (plan.kind) {
    case Kind::away:
        takeObservedOverlaysAway(true);
        return;
    // Both kinds drop the border and let the whiteboard follow the planned overlay rectangle.
    case Kind::presentation:
    case Kind::fullscreen:
        showWindowBorder(false, QRectF(), false, false);
        applyObservedWhiteboardFrame(plan.overlayRect);
        return;
    case Kind::behind:
        // The border call comes first and the overlays are taken away after it, so a border window
        // shown by that call still ends up hidden.
        showWindowBorder(false, plan.rect, true, false);
        takeObservedOverlaysAway(false);
        return;
    // The shared window is in front. This is the one kind that goes on below the switch; the
    // others have returned.
    case Kind::raised:
        break;
    }
    showWindowBorder(false, plan.rect, true, false);
    if (screenWBWinVC) {
        FloatingWindows::setLevel(screenWBWinVC, 3);
        screenWBWinVC->show();
        screenWBWinVC->raise();
    }
    if (plan.activateApp)
        activateForDrawing();
    // Without a main screen the border and the whiteboard frame are left as they are, although the
    // whiteboard has already been raised above.
    if (!plan.hasMainScreen)
        return;
    if (borderWinVC) {
        // The border can be hidden here while the whiteboard stays on show and still gets its
        // frame below.
        if (plan.borderBelow) {
            FloatingWindows::setLevel(borderWinVC, -1);
            borderWinVC->hide();
        } else {
            FloatingWindows::setLevel(borderWinVC, 3);
            borderWinVC->show();
            borderWinVC->raise();
        }
    }
    applyObservedWhiteboardFrame(plan.overlayRect);
}

void ConferenceController::activateForDrawing()
{
    // The application active: one of its windows that has the keyboard
    // already (the tool bar or the share bar the user works in) keeps it.
    if (QApplication::activeWindow())
        return;
    // A request only: the window manager may keep the focus where it is.
    if (screenWBWinVC && screenWBWinVC->isVisible())
        screenWBWinVC->activateWindow();
}

// --- Desktop road ---

void ConferenceController::pollDesktopObservedWindow()
{
    // One desktop tick: a single state map is read and passed to four handlers, then to the
    // overlays. The two restore handlers go before the closed check, so a finished slide show gets
    // its chance to return to an ordinary window before the share is judged closed. Handlers can
    // replace or end the share, which is why each of them tests shareWinVM again.
    if (!shareWinVM || shareWinVM->isScreen || !shareServices.desktop)
        return;
    const QVariantMap state = shareServices.desktop->observedWindowState(shareWinVM->winID, shareWinVM->pid,
                                                                         shareWinVM->winName, shareWinVM->title);
    const auto rect = DesktopObservation::rectValue(state, QStringLiteral("rect"));
    const auto isOnScreen = DesktopObservation::boolValue(state, QStringLiteral("isOnScreen"));
    // An absent on-screen value is not taken as false. The tick is dropped and the overlays stay
    // as they were.
    if (!rect || !isOnScreen)
        return;
    const bool isFullscreen = flag(state, QStringLiteral("isFullscreen"));
    // Without a reported active window the source counts as active, which also keeps the
    // "active_replacement" switch from firing.
    const std::int64_t activeWindowID =
        DesktopObservation::integerValue(state, QStringLiteral("activeWindowID")).value_or(shareWinVM->winID);
    const auto replacement = DesktopObservation::sharedWindowDescriptor(state.value(QStringLiteral("replacement")));
    const auto summary = textValue(state, QStringLiteral("debugSummary"));
    const auto key = textValue(state, QStringLiteral("debugKey"));
    if (summary && key)
        logObservedWindowState(QStringLiteral("ConferenceController 低版本桌面观察 ") + *summary,
                               QStringLiteral("desktopObserved|") + *key);
    handleDesktopObservedPresentationRestoreIfNeeded(state, replacement);
    handleDesktopObservedDirectPresentationRestoreIfNeeded(state);
    handleDesktopObservedWindowClosedIfNeeded(state, replacement);
    handleDesktopObservedCaptureSwitchIfNeeded(state, replacement, activeWindowID);
    applyObservedWindow(*isOnScreen, isFullscreen, replacement, activeWindowID, *rect);
}

// Decides whether the shared window is really gone. An ordinary share needs the mode "missing" and
// no window of the same family. During a slide show the window we came from must have no family
// left either, but more modes count. With "source_hidden" and no family at all, an ordinary share
// goes on and a slide show share ends.
void ConferenceController::handleDesktopObservedWindowClosedIfNeeded(
    const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacementWindow)
{
    if (!shareWinVM || shareWinVM->isScreen || !shareServices.desktop)
        return;
    const QString mode = textValue(state, QStringLiteral("mode")).value_or(QString());
    // Either window still being on screen is proof enough that the share is alive, and it saves
    // the family lookups.
    if (flag(state, QStringLiteral("isOnScreen")) || flag(state, QStringLiteral("replacementIsOnScreen")))
        return;
    DesktopService& desktop = *shareServices.desktop;
    const bool family = desktop.hasWindowFamily(shareWinVM->pid, shareWinVM->winName, shareWinVM->title, true);
    bool closed = false;
    if (!shareWinVM->isPlaySwitchMode) {
        closed = mode == QLatin1String("missing") && !family;
    } else {
        const bool earlierFamily =
            desktopObservedPresentationRestoreVM
            && desktop.hasWindowFamily(desktopObservedPresentationRestoreVM->pid,
                                       desktopObservedPresentationRestoreVM->winName,
                                       desktopObservedPresentationRestoreVM->title, true);
        closed = !family && !earlierFamily
            && (mode == QLatin1String("missing") || mode == QLatin1String("source_hidden")
                || mode == QLatin1String("replacement_fullscreen"));
    }
    if (!closed)
        return;
    // The service's 1.5 s guard keys are left out: every path from here runs
    // releaseWinTimer(), which clears them, so they never took effect.
    desktopObservedPresentationRestoreVM.reset();
    desktopObservedPresentationRestoreDeadline = rt::SteadyTime{};
    desktopObservedPresentationVisitedWindowIDs.clear();
    logInfo(QStringLiteral("😁😁😁-----ConferenceController 低版本观察判定共享窗口已关闭 currentWinID:")
            + QString::number(shareWinVM->winID) + QStringLiteral(" activeWindowID:")
            + QString::number(DesktopObservation::integerValue(state, QStringLiteral("activeWindowID")).value_or(-1))
            + QStringLiteral(" replacementWinID:")
            + QString::number(replacementWindow ? replacementWindow->windowID() : -1) + QStringLiteral(" mode:") + mode);
    // The timer is cancelled before the notice goes out, so no later tick of this watch posts the
    // end a second time.
    releaseWinTimer();
    rt::NotificationCenter::defaultCenter().post(QStringLiteral("k_End_Share"), {},
                                                 {{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}});
}

// Moves the capture to the replacement window when one of three cases holds, tested in order, the
// first match winning. It also records the way back when the move enters a slide show.
void ConferenceController::handleDesktopObservedCaptureSwitchIfNeeded(
    const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacementWindow,
    std::int64_t activeWindowID)
{
    if (!shareWinVM || shareWinVM->isScreen || !replacementWindow)
        return;
    const SharedWindowDescriptor& r = *replacementWindow;
    const bool special = flag(state, QStringLiteral("isSpecialApp"));
    const bool replacementOn = flag(state, QStringLiteral("replacementIsOnScreen"));
    const bool replacementFull = flag(state, QStringLiteral("replacementIsFullscreen"));
    QString reason;
    std::int64_t target = 0;
    // Within a slide show, this case takes a full-screen replacement only if it was not visited
    // before, which stops it from bouncing between two show windows. With visited {20} and
    // replacement 30 it switches; if 20 is offered again later, it does not.
    if (shareWinVM->isPlaySwitchMode && special && replacementOn && replacementFull
        && !desktopObservedPresentationVisitedWindowIDs.contains(r.windowID()) && r.windowID() != shareWinVM->winID) {
        reason = QStringLiteral("presentation_replacement");
        target = r.windowID();
    } else if (flag(state, QStringLiteral("isOnScreen")) && activeWindowID >= 1 && activeWindowID == r.windowID()
               && activeWindowID != shareWinVM->winID) {
        // The replacement itself is the active window. This case needs neither a special app nor
        // full screen.
        reason = QStringLiteral("active_replacement");
        target = activeWindowID;
    } else if (!shareWinVM->isPlaySwitchMode && special && flag(state, QStringLiteral("sourceIsFullscreen"))
               && replacementOn && replacementFull && r.windowID() != shareWinVM->winID) {
        // An ordinary share whose full-screen source is joined by another full-screen window: the
        // entry into a slide show.
        reason = QStringLiteral("fullscreen_replacement");
        target = r.windowID();
    }
    // The first and third cases do not test the lower bound of the ID, so a replacement with ID 0
    // is stopped here.
    if (reason.isEmpty() || target < 1 || target == shareWinVM->winID)
        return;
    const QString mode = textValue(state, QStringLiteral("mode")).value_or(QString());
    // Two of the reasons always mean a slide show, as their cases already require a full-screen
    // replacement. "active_replacement" does so only in the mode "replacement_fullscreen";
    // otherwise the new window is shared as an ordinary one.
    const bool play = reason == QLatin1String("presentation_replacement")
        || mode == QLatin1String("replacement_fullscreen")
        || (reason == QLatin1String("fullscreen_replacement") && replacementFull);
    if (play) {
        // Only the first step into a show saves the way back; later steps just add to the visited
        // set. Going from document 10 to show window 20 and then 30 leaves 10 as the window to
        // restore and {20, 30} as visited.
        if (shareWinVM->isPlaySwitchMode) {
            desktopObservedPresentationVisitedWindowIDs.insert(std::int32_t(target));
        } else {
            desktopObservedPresentationRestoreVM = copyShareWindowViewModel(*shareWinVM);
            desktopObservedPresentationRestoreDeadline = rt::monotonicNow() + kRestoreWindow;
            desktopObservedPresentationVisitedWindowIDs = {std::int32_t(target)};
            logInfo(QStringLiteral("ConferenceController 低版本记录演示恢复上下文 restoreWinID:")
                    + QString::number(shareWinVM->winID) + QStringLiteral(" pid:") + QString::number(shareWinVM->pid)
                    + QStringLiteral(" frame:") + WindowGeometry::rectString(shareWinVM->winFrame));
        }
    }
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->isSelected = true;
    vm->winName = shareWinVM->winName;
    vm->winImage = shareWinVM->winImage;
    // The title and the frame fall back to the current share when the replacement has none, while
    // the ID and process always come from the replacement. The name and image are carried over.
    vm->title = r.title().isEmpty() ? shareWinVM->title : r.title();
    vm->winID = r.windowID();
    vm->pid = r.pid();
    vm->winFrame = WindowGeometry::isZero(r.frame()) ? shareWinVM->winFrame : r.frame();
    vm->isPlaySwitchMode = play;
    logInfo(QStringLiteral("😁😁😁-----ConferenceController 低版本稳定观察触发抓流切换 fromWinID:")
            + QString::number(shareWinVM->winID) + QStringLiteral(" toWinID:") + QString::number(vm->winID)
            + QStringLiteral(" mode:") + mode + QStringLiteral(" fullscreen:")
            + watchBool(flag(state, QStringLiteral("isFullscreen"))) + QStringLiteral(" reason:") + reason
            + QStringLiteral(" rect:") + WindowGeometry::rectString(vm->winFrame));
    showShareWindow(vm, shareWinVM->isShareVoice, shareWinVM->isFluency);
}

// Returns the capture from a slide show to the window saved by the capture switch. It acts only in
// play mode, with a saved window and before the deadline. When no suitable window is ready it logs
// and leaves the context in place, so the next tick tries again.
void ConferenceController::handleDesktopObservedPresentationRestoreIfNeeded(
    const QVariantMap& state, const std::optional<SharedWindowDescriptor>& replacementWindow)
{
    if (!shareWinVM || !shareWinVM->isPlaySwitchMode || !desktopObservedPresentationRestoreVM
        || !(rt::monotonicNow() < desktopObservedPresentationRestoreDeadline) || !shareServices.desktop)
        return;
    const QString mode = textValue(state, QStringLiteral("mode")).value_or(QString());
    // "replacement_fullscreen" fits only when neither window is on screen any more, because until
    // then the show is still running.
    const bool modeFits = mode == QLatin1String("source_hidden") || mode == QLatin1String("missing")
        || (mode == QLatin1String("replacement_fullscreen") && !flag(state, QStringLiteral("isOnScreen"))
            && !flag(state, QStringLiteral("replacementIsOnScreen")));
    if (!modeFits)
        return;
    const QString current = QString::number(shareWinVM->winID);
    // Another full-screen show window is already up, so the show is being handed on and not ended.
    // Returning early leaves that window to the capture switch handler later in the same tick.
    if (flag(state, QStringLiteral("isSpecialApp")) && replacementWindow
        && flag(state, QStringLiteral("replacementIsOnScreen")) && flag(state, QStringLiteral("replacementIsFullscreen"))
        && replacementWindow->windowID() != shareWinVM->winID) {
        const QString next = QString::number(replacementWindow->windowID());
        logObservedWindowState(QStringLiteral("ConferenceController 低版本演示恢复等待接力 currentWinID:") + current
                                   + QStringLiteral(" replacementWinID:") + next + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedRestoreHandoff|") + current + u'|' + next + u'|' + mode);
        return;
    }
    // This shared pointer keeps the saved model alive after the member is reset further down.
    const ShareWindowViewModelPtr earlier = desktopObservedPresentationRestoreVM;
    DesktopService& desktop = *shareServices.desktop;
    const QVariantMap info = desktop.getWinFrame(earlier->winID);
    // The window's present frame is preferred; the one saved when the show began serves if the
    // service gives none.
    const QRectF earlierRect =
        DesktopObservation::rectValue(info, QStringLiteral("rect")).value_or(earlier->winFrame);
    const bool earlierOnScreen = flag(info, QStringLiteral("isOnScreen"));
    const bool earlierFull = ShareGeometry::isFullscreenRect(shareScreens(), earlierRect);

    std::int32_t targetID = earlier->winID;
    std::int32_t targetPid = earlier->pid;
    QString targetTitle = earlier->title;
    QRectF targetFrame = earlierRect;
    // If the saved window is on screen, the targets set above stand. Otherwise the service is
    // asked for a substitute, because the application may show its document in a window with a new
    // ID.
    if (!earlierOnScreen) {
        const QVariantMap found = desktop.replacementWindow(earlier->winID, earlier->pid, earlier->winName,
                                                            earlier->title, true, earlierFull);
        const auto candidate = DesktopObservation::sharedWindowDescriptor(found);
        // Here a missing value counts as on screen, unlike in the poll, where it drops the tick.
        const bool candidateOn = DesktopObservation::boolValue(found, QStringLiteral("isOnScreen")).value_or(true);
        // A substitute must have a valid ID, differ from the window now captured, be on screen and
        // match the saved window's full-screen state. If the saved window was an ordinary one, a
        // candidate that fills a screen is refused.
        if (!candidate || candidate->windowID() < 1 || candidate->windowID() == shareWinVM->winID || !candidateOn
            || ShareGeometry::isFullscreenRect(shareScreens(), candidate->frame()) != earlierFull) {
            const QString id = QString::number(earlier->winID);
            const QString verdict = watchBool(earlierFull);
            logObservedWindowState(
                QStringLiteral("ConferenceController 低版本演示恢复等待中 currentWinID:") + current
                    + QStringLiteral(" restoreWinID:") + id + QStringLiteral(" originalOnScreen:false originalFullscreen:")
                    + verdict + QStringLiteral(" candidateWinID:") + id
                    + QStringLiteral(" candidateOnScreen:false candidateFullscreen:") + verdict
                    + QStringLiteral(" preferFullscreen:") + verdict + QStringLiteral(" mode:") + mode,
                QStringLiteral("desktopObservedRestoreWait|") + current + u'|' + id + u'|' + id + QStringLiteral("|false|")
                    + verdict + u'|' + verdict + u'|' + mode);
            return;
        }
        targetID = candidate->windowID();
        targetPid = candidate->pid();
        targetTitle = candidate->title().isEmpty() ? earlier->title : candidate->title();
        targetFrame = WindowGeometry::isZero(candidate->frame()) ? earlier->winFrame : candidate->frame();
    }
    // The context is used up before the switch, so one show leads to one return and the next show
    // starts with an empty visited set.
    desktopObservedPresentationRestoreVM.reset();
    desktopObservedPresentationRestoreDeadline = rt::SteadyTime{};
    desktopObservedPresentationVisitedWindowIDs.clear();
    auto vm = copyShareWindowViewModel(*earlier);
    vm->winID = targetID;
    vm->pid = targetPid;
    vm->title = targetTitle;
    vm->winFrame = targetFrame;
    vm->isPlaySwitchMode = false;
    logInfo(QStringLiteral("😁😁😁-----ConferenceController 低版本稳定观察触发演示恢复回切 fromWinID:") + current
            + QStringLiteral(" toWinID:") + QString::number(vm->winID) + QStringLiteral(" mode:") + mode
            + QStringLiteral(" rect:") + WindowGeometry::rectString(vm->winFrame));
    // The window comes from the saved model, but the voice and fluency settings come from the
    // current share, so changes made during the show are kept.
    showShareWindow(vm, shareWinVM->isShareVoice, shareWinVM->isFluency);
}

// Covers a share with no saved window to return to, such as one started directly on a running
// slide show. When the full-screen source disappears, it looks for an ordinary window of the same
// application. A saved restore window or play mode rules this path out and leaves the work to the
// other restore handler.
void ConferenceController::handleDesktopObservedDirectPresentationRestoreIfNeeded(const QVariantMap& state)
{
    if (!shareWinVM || shareWinVM->isScreen || shareWinVM->isPlaySwitchMode || desktopObservedPresentationRestoreVM
        || !shareServices.desktop)
        return;
    const QString mode = textValue(state, QStringLiteral("mode")).value_or(QString());
    if (mode != QLatin1String("source_hidden") && mode != QLatin1String("missing"))
        return;
    if (flag(state, QStringLiteral("sourceIsOnScreen")))
        return;
    // Either sign is enough. If the service no longer reports the vanished source as full screen,
    // the frame kept in the share model can still show that it filled a screen.
    if (!flag(state, QStringLiteral("sourceIsFullscreen"))
        && !ShareGeometry::isFullscreenRect(shareScreens(), shareWinVM->winFrame))
        return;
    const QString current = QString::number(shareWinVM->winID);
    // The last argument, the full-screen preference, is false because an ordinary window is wanted
    // here. The other restore handler passes the saved window's own state instead.
    const QVariantMap found = shareServices.desktop->replacementWindow(shareWinVM->winID, shareWinVM->pid,
                                                                       shareWinVM->winName, shareWinVM->title, true, false);
    const auto candidate = DesktopObservation::sharedWindowDescriptor(found);
    if (!candidate || candidate->windowID() < 1 || candidate->windowID() == shareWinVM->winID) {
        logObservedWindowState(QStringLiteral("ConferenceController 低版本直接演示分享恢复等待普通窗口 currentWinID:")
                                   + current + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedDirectRestoreWait|") + current + u'|' + mode);
        return;
    }
    const bool onScreen = DesktopObservation::boolValue(found, QStringLiteral("isOnScreen")).value_or(true);
    const bool full = ShareGeometry::isFullscreenRect(shareScreens(), candidate->frame());
    // A candidate that is off screen or still fills a screen is only logged. Nothing is stored
    // about it, and the next tick asks the service anew. Both verdicts are part of the log key, so
    // a change in either gives a new line.
    if (!onScreen || full) {
        const QString id = QString::number(candidate->windowID());
        logObservedWindowState(QStringLiteral("ConferenceController 低版本直接演示分享恢复候选未稳定 currentWinID:")
                                   + current + QStringLiteral(" candidateWinID:") + id
                                   + QStringLiteral(" candidateOnScreen:") + watchBool(onScreen)
                                   + QStringLiteral(" candidateFullscreen:") + watchBool(full)
                                   + QStringLiteral(" mode:") + mode,
                               QStringLiteral("desktopObservedDirectRestoreCandidateWait|") + current + u'|' + id + u'|'
                                   + watchBool(onScreen) + u'|' + watchBool(full) + u'|' + mode);
        return;
    }
    // Starting from a copy keeps the name and image of the share. The model in use stays unchanged
    // until showShareWindow receives the new one.
    auto vm = copyShareWindowViewModel(*shareWinVM);
    vm->winID = candidate->windowID();
    vm->pid = candidate->pid();
    vm->title = candidate->title().isEmpty() ? shareWinVM->title : candidate->title();
    vm->winFrame = WindowGeometry::isZero(candidate->frame()) ? shareWinVM->winFrame : candidate->frame();
    vm->isPlaySwitchMode = false;
    logInfo(QStringLiteral("😁😁😁-----ConferenceController 低版本直接演示分享恢复回切 fromWinID:") + current
            + QStringLiteral(" toWinID:") + QString::number(vm->winID) + QStringLiteral(" mode:") + mode
            + QStringLiteral(" rect:") + WindowGeometry::rectString(vm->winFrame));
    showShareWindow(vm, shareWinVM->isShareVoice, shareWinVM->isFluency);
}
