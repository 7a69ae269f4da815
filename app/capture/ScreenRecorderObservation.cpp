// ScreenRecorder: the observation of a shared window, its evaluation, the
// presentation-window rules, the Keynote capture target and the capture
// following the active window.

#include "capture/ScreenRecorder.h"

#include "capture/CaptureLog.h"
#include "capture/WindowGeometry.h"
#include "capture/X11WindowServer.h"

#include "runtime/MainThread.h"
#include "runtime/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

// Watches one shared window and lets the capture react to what becomes of it. A 200 ms timer
// drives updateSharedWindowState, which reads the window list, looks for a presentation window and
// a fallback among the process's other windows, and works out the active window and the minimized
// and closed flags. The result is reduced to a text key, and only a changed key goes further: the
// Keynote rules may pick another capture target, the capture follows or switches to it, and the
// state is published. Without a started observation an evaluation publishes an empty state.
constexpr rt::Millis kObservationPeriod{200};

double observationArea(const QRectF& r) { return r.width() * r.height(); }

} // namespace

// --- observation --------------------------------------------------------------------------------

void ScreenRecorder::startObservingSharedWindow(std::int32_t windowID, std::int32_t pid, const QString& title,
                                                const QRectF& frame)
{
    // observedWindowID stays the shared source even while the capture moves to a presentation
    // window; the frame fields change as the capture follows.
    observedWindowID = windowID;
    observedWindowPID = pid;
    observedWindowTitle = title;
    observedWindowFrame = frame;
    currentCaptureWindowFrame = frame;
    // With the keys empty, the evaluation below publishes even if its state equals the last one of
    // an earlier observation.
    lastPublishedWindowStateLogKey.clear();
    lastPublishedSharedWindowStateKey.clear();
    // A close confirmed in an earlier observation must not mark this window closed on its first
    // evaluation.
    pendingOfficeCloseVerificationWindowIDs.clear();
    confirmedClosedWindowIDs.clear();
    updateSharedWindowState();
    observationTimerCancellable.cancel();
    observationTimerCancellable = rt::every(kObservationPeriod, this, [this] { updateSharedWindowState(); },
                                            kObservationPeriod);
}

void ScreenRecorder::stopObservingSharedWindow()
{
    observationTimerCancellable.cancel();
    observationTimerCancellable = rt::TimerHandle();
    // With the ID gone, a close check still under way finds no observed window and drops its
    // result.
    observedWindowID.reset();
    observedWindowPID = 0;
    observedWindowTitle.clear();
    observedWindowFrame = QRectF();
    lastPublishedWindowStateLogKey.clear();
    lastPublishedSharedWindowStateKey.clear();
    pendingOfficeCloseVerificationWindowIDs.clear();
    confirmedClosedWindowIDs.clear();
    sharedWindowState.accept(std::nullopt);
}

// --- evaluation ---------------------------------------------------------------------------------

void ScreenRecorder::updateSharedWindowState()
{
    if (!observedWindowID) {
        sharedWindowState.accept(std::nullopt);
        return;
    }
    const std::int32_t W = *observedWindowID;
    const std::int32_t P = observedWindowPID;

    // One read of the window list serves the entries, the source and the name.
    const auto list = windowServer_->windowList();
    std::vector<WindowListEntry> entries;
    // Filled for the source ID whatever its owner or size, while entries holds only windows of P
    // from 80 by 60 up. A source shrunk to 60 by 40 thus has a sourceInfo but no sourceEntry, and
    // does not count as gone.
    std::optional<WindowListInfo> sourceInfo;
    QString listedOwnerName;
    if (list) {
        for (const auto& w : *list) {
            if (w.entry.windowID == W && !sourceInfo)
                sourceInfo = WindowListInfo{w.entry.frame, w.entry.title, w.entry.isOnScreen};
            if (w.ownerPID != P)
                continue;
            // Taken before the size test, so a process with only tiny windows still yields a name.
            if (listedOwnerName.isEmpty())
                listedOwnerName = w.ownerName;
            if (w.entry.frame.width() >= 80 && w.entry.frame.height() >= 60)
                entries.push_back(w.entry);
        }
    }
    std::optional<WindowListEntry> sourceEntry;
    for (const auto& e : entries)
        if (e.windowID == W) {
            sourceEntry = e;
            break;
        }
    std::optional<ShareableWindow> sourceWindow;
    for (const auto& w : availableWindows.value())
        if (std::int32_t(w.windowID) == W) {
            sourceWindow = w;
            break;
        }

    // The application, by its name.
    const bool isAppRunning = isProcessAlive(P);
    // Stays empty when the process has ended and the source is not in availableWindows with a
    // known owner; the application flags below are then all false.
    QString appName;
    if (sourceWindow && sourceWindow->owningApplication)
        appName = sourceWindow->owningApplication->applicationName;
    else if (isAppRunning)
        appName = !listedOwnerName.isEmpty() ? listedOwnerName : X11WindowServer::processCommandName(P);
    const QString lowerName = appName.toLower();
    const bool isChrome = lowerName.contains(QStringLiteral("chrome"));
    const bool isWps = lowerName.contains(QStringLiteral("wps"));
    const bool isKeynote = lowerName.contains(QStringLiteral("keynote"));
    const bool isPresentationApp = isWps || isKeynote || lowerName.contains(QStringLiteral("powerpoint"));

    // The freshest data wins: the list just read, then the last shareable content, then what the
    // observation recorded.
    const QRectF sourceFrame = sourceEntry ? sourceEntry->frame : sourceWindow ? sourceWindow->frame : observedWindowFrame;
    const QString sourceTitle = sourceEntry ? sourceEntry->title : sourceWindow ? sourceWindow->title : observedWindowTitle;

    const WindowGeometry::Screens screenFrames = screens();
    const auto matchesScreen = [&screenFrames](const QRectF& r) {
        return WindowGeometry::frameMatchesAnyScreen(screenFrames, r);
    };

    // Presentation candidates.
    std::vector<WindowListEntry> presentations;
    for (const auto& e : entries) {
        // The source cannot be its own presentation window. Passing isPresentationApp makes those
        // applications' candidates prove a large frame too.
        if (e.windowID == W || !isPresentationWindowCandidate(e, sourceTitle, isPresentationApp))
            continue;
        if (isChrome && WindowGeometry::isAuxiliaryWindowFrame(screenFrames, e.frame, sourceFrame))
            continue;
        if (WindowGeometry::isSmallPopupFrame(lowerName, isPresentationApp, e.frame, sourceFrame))
            continue;
        presentations.push_back(e);
    }
    std::stable_sort(presentations.begin(), presentations.end(),
                     [&](const WindowListEntry& a, const WindowListEntry& b) {
                         // For Chrome, a frame matching a screen outranks the layer. Elsewhere the
                         // layer decides first, so a 400 by 300 window on layer 3 comes before a
                         // 1920 by 1080 one on layer 0. Equal windows keep their list order.
                         if (isChrome) {
                             const bool am = matchesScreen(a.frame), bm = matchesScreen(b.frame);
                             if (am != bm)
                                 return am;
                         }
                         if (a.windowLayer != b.windowLayer)
                             return a.windowLayer > b.windowLayer;
                         return observationArea(a.frame) > observationArea(b.frame);
                     });
    const std::optional<WindowListEntry> presentationEntry =
        presentations.empty() ? std::nullopt : std::optional(presentations.front());

    // Fallback candidates.
    std::vector<WindowListEntry> fallbacks;
    // Fallbacks need no sign of a presentation. Chrome windows only have to pass the auxiliary
    // test, so untitled ones count; other applications need a title, layer 0 and more than popup
    // size.
    for (const auto& e : entries) {
        if (e.windowID == W || !e.isOnScreen)
            continue;
        if (isChrome) {
            if (WindowGeometry::isAuxiliaryWindowFrame(screenFrames, e.frame, sourceFrame))
                continue;
        } else if (WindowGeometry::isSmallPopupFrame(lowerName, isPresentationApp, e.frame, sourceFrame) ||
                   e.title.isEmpty() || e.windowLayer != 0) {
            continue;
        }
        fallbacks.push_back(e);
    }
    // The layer plays no part here: a window matching a screen wins, then the larger area.
    std::stable_sort(fallbacks.begin(), fallbacks.end(), [&](const WindowListEntry& a, const WindowListEntry& b) {
        const bool am = matchesScreen(a.frame), bm = matchesScreen(b.frame);
        if (am != bm)
            return am;
        return observationArea(a.frame) > observationArea(b.frame);
    });
    const std::optional<WindowListEntry> fallbackEntry =
        fallbacks.empty() ? std::nullopt : std::optional(fallbacks.front());

    const bool noOther = !presentationEntry && !fallbackEntry;
    // hasMatchingListedWindow reads the window list again, so it stands last and runs only for a
    // hidden source with no other candidate. It accepts the source's own ID, so a source still
    // listed for P at 80 by 60 or more is not closed here but left to the delayed check.
    const bool wpsClosed = isWps && noOther && sourceInfo && !sourceInfo->isOnScreen &&
                           !hasMatchingListedWindow(P, W, sourceInfo->title);
    // Being absent from the list closes the window at once for these applications; for others
    // goneEverywhere needs isWinClosed as well.
    const bool officeWindowGone = (isWps || isKeynote) && !sourceInfo && !sourceEntry && noOther;
    // Listed but off screen can mean minimized or closed, so the delayed check decides. Until it
    // confirms a close, the state says minimized.
    if ((isWps || isKeynote) && noOther && sourceInfo && !sourceInfo->isOnScreen) {
        scheduleOfficeCloseVerification(W, P, sourceInfo->title);
    } else {
        // An earlier confirmation is withdrawn once the condition ends; otherwise a window brought
        // back on screen would still be reported closed.
        pendingOfficeCloseVerificationWindowIDs.erase(W);
        confirmedClosedWindowIDs.erase(W);
    }
    const bool goneEverywhere = !sourceInfo && !sourceEntry && noOther;
    const bool isClosed = wpsClosed || !isAppRunning || confirmedClosedWindowIDs.count(W) || officeWindowGone ||
                          (goneEverywhere && isWinClosed.value());
    // Closed rules out minimized. A source missing from the list counts as minimized only without
    // a fallback, as when a running application's window vanishes while isWinClosed is still
    // false.
    const bool isMinimized = !isClosed && !presentationEntry &&
                             ((sourceInfo && !sourceInfo->isOnScreen) || (!sourceInfo && !sourceEntry && !fallbackEntry));
    // Keeps a normal on-screen source active although a presentation window was found. The state
    // still reports presentation mode and carries the replacement.
    const bool preferSource =
        isChrome && sourceEntry && sourceEntry->isOnScreen && sourceEntry->windowLayer == 0 && presentationEntry;

    std::int32_t activeWindowID = W;
    QRectF activeFrame = observedWindowFrame;
    QString activeTitle = observedWindowTitle;
    bool activeOnScreen = !isMinimized;
    if (preferSource) {
        activeWindowID = W;
        activeFrame = sourceEntry->frame;
        activeTitle = sourceEntry->title;
        activeOnScreen = sourceEntry->isOnScreen;
    } else {
        // Presentation beats source, and source beats fallback. With source 10 and presentation 14
        // both listed, 14 is active; once 14 goes, 10 is active again.
        const std::optional<WindowListEntry>& first =
            presentationEntry ? presentationEntry : sourceEntry ? sourceEntry : fallbackEntry;
        if (first) {
            activeWindowID = first->windowID;
            activeFrame = first->frame;
            activeTitle = first->title;
            activeOnScreen = first->isOnScreen;
        } else if (sourceInfo) {
            // Reached when the source is listed but too small or owned by another process, so
            // entries lacks it. activeWindowID stays W.
            activeFrame = sourceInfo->frame;
            activeTitle = sourceInfo->title;
            activeOnScreen = sourceInfo->isOnScreen;
        } else if (sourceWindow) {
            // Visibility is not taken from the shareable window, so activeOnScreen keeps the value
            // derived from isMinimized.
            activeFrame = sourceWindow->frame;
            activeTitle = sourceWindow->title;
        }
    }

    std::optional<SharedWindowDescriptor> replacement;
    if (presentationEntry)
        replacement = SharedWindowDescriptor(presentationEntry->windowID, observedWindowPID, presentationEntry->title,
                                             presentationEntry->frame);
    const SharedWindowState state(W, activeWindowID, observedWindowPID, activeTitle, activeFrame, activeOnScreen,
                                  isMinimized, isClosed, matchesScreen(activeFrame), presentationEntry.has_value(),
                                  replacement);
    const QString key = sharedWindowStateKey(state, presentationEntry ? presentationEntry->windowID : -1,
                                             fallbackEntry ? fallbackEntry->windowID : -1);
    // An unchanged key ends the tick before any capture work, so following and switching run only
    // on a change. The title is not part of the key, so a new title alone is not published.
    if (key == lastPublishedSharedWindowStateKey)
        return;
    lastPublishedSharedWindowStateKey = key;
    // Only the capture target may differ from the active window; the state built above keeps its
    // activeWindowID.
    const CaptureTarget target = keynoteCaptureTarget(W, entries, sourceEntry, sourceInfo, fallbackEntry,
                                                      activeWindowID, isKeynote, presentationEntry.has_value(),
                                                      activeFrame);
    // Following goes first and stores the new frame, so the switch step after it sees no size
    // change and does not reconfigure a second time.
    followCaptureWindowFrameIfNeeded(target.windowID, isMinimized, isClosed, target.isPresentationTarget, target.frame);
    switchCaptureWindowIfNeeded(target.windowID, isMinimized, isClosed, target.isPresentationTarget, target.frame);
    sharedWindowState.accept(state);
}

QString ScreenRecorder::sharedWindowStateKey(const SharedWindowState& s, std::int32_t presentationWindowID,
                                             std::int32_t fallbackWindowID)
{
    const auto flag = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    // The candidate IDs, -1 for none, are included so that a new presentation or fallback window
    // runs the capture rules again even when the state's other fields in the key stay the same.
    return QStringList{QString::number(s.sourceWindowID()),
                       QString::number(s.activeWindowID()),
                       flag(s.isOnScreen()),
                       flag(s.isMinimized()),
                       flag(s.isClosed()),
                       flag(s.isFullscreen()),
                       flag(s.isPresentationMode()),
                       QString::number(presentationWindowID),
                       QString::number(fallbackWindowID),
                       WindowGeometry::rectString(WindowGeometry::integral(s.frame()))}
        .join(QChar('|'));
}

// --- presentation windows -----------------------------------------------------------------------

bool ScreenRecorder::presentationTitleHint(const QString& title)
{
    // No title counts as a hint, so an untitled layer 0 window can become a candidate without
    // covering a screen.
    if (title.isEmpty())
        return true;
    const QString lower = title.toLower();
    for (const char* word : {"slideshow", "slide show", "presenter display", "keynote", "wps", "powerpoint"})
        if (lower.contains(QLatin1String(word)))
            return true;
    return title.contains(QStringLiteral("幻灯片"));
}

bool ScreenRecorder::isPresentationWindowCandidate(const WindowListEntry& entry, const QString& sourceTitle,
                                                   bool requiresLargeFrame) const
{
    const bool hint = presentationTitleHint(entry.title);
    const bool coversScreen = frameMatchesAnyScreen(entry.frame);
    if (!entry.isOnScreen)
        return false;
    // One sign is enough: covering a screen, a layer above 0 or a title hint. A layer 0 window
    // titled Notes that covers no screen fails here.
    if (!coversScreen && entry.windowLayer <= 0 && !hint)
        return false;
    // For presentation applications a hint or a raised layer is not enough; the window must also
    // cover a screen or pass isLargeOnScreenFrame.
    if (requiresLargeFrame && !coversScreen && !isLargeOnScreenFrame(entry.frame))
        return false;
    // With the source's title unknown, a layer 0 window without a hint is turned down even if it
    // covers a screen.
    if (sourceTitle.isEmpty() && !hint && entry.windowLayer == 0)
        return false;
    return true;
}

bool ScreenRecorder::isLargeOnScreenFrame(const QRectF& frame) const
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return false;
    const auto screen = bestScreenFrame(frame);
    if (!screen)
        return false;
    // QRectF's right is left plus width, so plain differences give the overlap. The clamp at 0
    // matters for frames apart on both axes, where two negative sides would multiply to a positive
    // area.
    const double ow = std::max(0.0, std::min(frame.right(), screen->right()) - std::max(frame.left(), screen->left()));
    const double oh = std::max(0.0, std::min(frame.bottom(), screen->bottom()) - std::max(frame.top(), screen->top()));
    const double overlap = ow * oh;
    const double screenArea = observationArea(*screen);
    // A 1920 by 1080 screen has an area of 2073600. A 960 by 720 window has 691200, a third of
    // that, and stops here.
    if (observationArea(frame) < 0.35 * screenArea)
        return false;
    // On the same screen a 1280 by 720 window has 44.4 percent and stops here, while 1440 by 810
    // has 56.25 percent and, lying fully on screen, passes all the tests.
    if (overlap < 0.45 * screenArea)
        return false;
    // Turns down a window hanging too far off the screen. One of 1920 by 1080 starting at x 960
    // covers half the screen, but only half of its own area is on it, under the 55 percent asked.
    return overlap >= 0.55 * observationArea(frame);
}

// --- Keynote capture target -----------------------------------------------------------------------

ScreenRecorder::CaptureTarget ScreenRecorder::keynoteCaptureTarget(
    std::int32_t sourceWindowID, const std::vector<WindowListEntry>& entries,
    const std::optional<WindowListEntry>& sourceEntry, const std::optional<WindowListInfo>& sourceInfo,
    const std::optional<WindowListEntry>& fallbackEntry, std::int32_t activeWindowID, bool isKeynote,
    bool hasPresentationCandidate, const QRectF& frame) const
{
    // Outside a Keynote presentation the active window is the target as it stands.
    if (!isKeynote || !hasPresentationCandidate)
        return {activeWindowID, frame, hasPresentationCandidate};
    if (activeWindowID != sourceWindowID && frameFillsBestScreen(frame))
        return {activeWindowID, frame, true};

    // The active window is the source or does not fill its screen, so another on-screen window
    // that does is looked for. Among several, the higher layer and then the larger area wins.
    std::vector<WindowListEntry> stable;
    for (const auto& e : entries)
        if (e.windowID != sourceWindowID && e.isOnScreen && frameFillsBestScreen(e.frame))
            stable.push_back(e);
    std::stable_sort(stable.begin(), stable.end(), [activeWindowID](const WindowListEntry& a, const WindowListEntry& b) {
        const bool aa = a.windowID == activeWindowID, ba = b.windowID == activeWindowID;
        if (aa != ba)
            return aa;
        if (a.windowLayer != b.windowLayer)
            return a.windowLayer > b.windowLayer;
        return observationArea(a.frame) > observationArea(b.frame);
    });
    if (!stable.empty()) {
        const auto& e = stable.front();
        if (e.windowID != activeWindowID)
            CaptureLog::print(QStringLiteral("😁😁😁-----ScreenRecorder Keynote抓流忽略过渡窗口 active:%1 capture:%2 frame:%3")
                                  .arg(activeWindowID)
                                  .arg(e.windowID)
                                  .arg(WindowGeometry::rectString(WindowGeometry::integral(e.frame))));
        return {e.windowID, e.frame, true};
    }

    // No other window fills the screen now, so the selected one is kept if it belongs to the
    // observed process, is not the source and is still listed. Being selected already and flagged
    // as a presentation target, it makes neither the follow nor the switch step change the
    // capture.
    if (selectedWindow_ && selectedWindow_->owningApplication &&
        selectedWindow_->owningApplication->processID == observedWindowPID &&
        std::int32_t(selectedWindow_->windowID) != sourceWindowID &&
        std::any_of(entries.begin(), entries.end(),
                    [this](const WindowListEntry& e) { return e.windowID == std::int32_t(selectedWindow_->windowID); })) {
        const std::int32_t id = std::int32_t(selectedWindow_->windowID);
        QRectF chosen = selectedWindow_->frame;
        if (const auto info = windowListInfo(id))
            chosen = info->frame;
        // A frame that does not fill the screen is replaced by the last capture frame, or by the
        // selection's own frame if none is recorded.
        if (!frameFillsBestScreen(chosen))
            chosen = !WindowGeometry::isZero(currentCaptureWindowFrame) ? currentCaptureWindowFrame : selectedWindow_->frame;
        CaptureLog::print(QStringLiteral("😁😁😁-----ScreenRecorder Keynote抓流保持稳定演示窗口 active:%1 capture:%2 frame:%3")
                              .arg(activeWindowID)
                              .arg(id)
                              .arg(WindowGeometry::rectString(WindowGeometry::integral(chosen))));
        return {id, chosen, true};
    }

    // The target falls back to the source, with the best frame at hand. The false flag makes the
    // next steps treat it as an ordinary window, so the capture can move back to it from another
    // selection.
    const QRectF kept = sourceEntry ? sourceEntry->frame
                        : sourceInfo ? sourceInfo->frame
                        : fallbackEntry ? fallbackEntry->frame
                                        : frame;
    CaptureLog::print(
        QStringLiteral("😁😁😁-----ScreenRecorder Keynote抓流未命中稳定演示窗口，保持当前目标 active:%1 source:%2 frame:%3")
            .arg(activeWindowID)
            .arg(sourceWindowID)
            .arg(WindowGeometry::rectString(WindowGeometry::integral(kept))));
    return {sourceWindowID, kept, false};
}

// --- following the captured window ----------------------------------------------------------------

bool ScreenRecorder::isCaptureFrameChangeSignificant(const QRectF& frame) const
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return false;
    // With no capture frame recorded yet, a non-empty frame always counts as a change.
    if (WindowGeometry::isZero(currentCaptureWindowFrame))
        return true;
    // Only the size counts, so moving a window does not reconfigure the capture. From a width of
    // 1280, 1282 is ignored and 1283 counts.
    return std::abs(frame.width() - currentCaptureWindowFrame.width()) > 2.0 ||
           std::abs(frame.height() - currentCaptureWindowFrame.height()) > 2.0;
}

void ScreenRecorder::followCaptureWindowFrameIfNeeded(std::int32_t windowID, bool isMinimized, bool isClosed,
                                                      bool isPresentationTarget, const QRectF& frame)
{
    if (captureType != CaptureType::window || !isRunning || isMinimized || isClosed || isPresentationTarget)
        return;
    // Acts only on the window already selected; a different one is left to
    // switchCaptureWindowIfNeeded.
    if (!selectedWindow_ || std::int32_t(selectedWindow_->windowID) != windowID || !isCaptureFrameChangeSignificant(frame))
        return;
    currentCaptureWindowFrame = frame;
    observedWindowFrame = frame;
    updateCaptureConfiguration();
}

void ScreenRecorder::switchCaptureWindowIfNeeded(std::int32_t windowID, bool isMinimized, bool isClosed,
                                                 bool isPresentationTarget, const QRectF& frame)
{
    if (captureType != CaptureType::window || !isRunning || windowID <= 0 || isMinimized || isClosed)
        return;
    // Only a presentation target or the observed source gets through. With source 10 gone and
    // fallback 12 active, the target is 12 without the presentation flag, and the capture is not
    // switched.
    if (!isPresentationTarget && (!observedWindowID || *observedWindowID != windowID))
        return;
    if (selectedWindow_ && std::int32_t(selectedWindow_->windowID) == windowID) {
        if (!isPresentationTarget && isCaptureFrameChangeSignificant(frame)) {
            currentCaptureWindowFrame = frame;
            observedWindowFrame = frame;
            updateCaptureConfiguration();
        }
        return;
    }
    if (pendingCaptureWindowSwitchID == windowID)
        return;
    // The last request wins: if 21 is asked for while 20 is being looked up, the result for 20
    // finds 21 here and is dropped.
    pendingCaptureWindowSwitchID = windowID;
    std::weak_ptr<int> alive = alive_;
    auto server = windowServer_;
    contentStrand_->async([this, alive, server, windowID, frame] {
        QString error;
        // The target is known only by ID and frame, while setSelectedWindow takes a
        // ShareableWindow, so the content is read again to find it.
        const auto content = server->shareableContent(&error);
        std::optional<ShareableWindow> found;
        if (content)
            for (const auto& w : content->windows)
                if (std::int32_t(w.windowID) == windowID) {
                    found = w;
                    break;
                }
        rt::postToMain([this, alive, found, windowID, frame] {
            if (!alive.lock() || pendingCaptureWindowSwitchID != windowID)
                return; // a later request took over
            // Cleared even when the window was not found, so a later request for the same ID is
            // not held back.
            pendingCaptureWindowSwitchID.reset();
            // The selection may have reached this window some other way during the read; it is
            // then not selected a second time.
            if (!found || (selectedWindow_ && std::int32_t(selectedWindow_->windowID) == windowID))
                return;
            // Both frames are set before setSelectedWindow runs, so they already describe the new
            // window by then.
            currentCaptureWindowFrame = frame;
            observedWindowFrame = frame;
            setSelectedWindow(*found);
            // Converting NaN or infinity to int is undefined in C++, so such sizes are logged as
            // 0.
            CaptureLog::report(QStringLiteral("sck 观察窗口切换捕获源"),
                               nlohmann::json{{"windowID", windowID},
                                              {"width", std::isfinite(frame.width()) ? int(frame.width()) : 0},
                                              {"height", std::isfinite(frame.height()) ? int(frame.height()) : 0}});
        });
    });
}
