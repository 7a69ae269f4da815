// The own share during a call: start, switch, control bar, border, results,
// end; the statistics lines; the geometry rules that depend on the shared
// application.

#include "call_window/CallShareGeometry.h"
#include "call_window/CallShareWindows.h"
#include "call_window/CallStatsLines.h"
#include "call_window/P2PController.h"

#include "sharing/ShareMenuWindowController.h"

#include "capture/WindowServer.h"
#include "core/AsyncSocketService.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "media/CaptureDevice.h"
#include "meeting_window/ConferenceToolController.h"
#include "runtime/MainThread.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

namespace {

// Runs the page's own screen share through a call. A picked window or screen becomes shareWinVM
// and a start command goes out; the success status then builds the control bar, hides the call
// window and, for a window share, draws the border and starts the size monitor. Picking another
// window later sends a switch command instead, whose answer moves or removes the border.
// shareWinVM marks a share as existing: the status, switch and end handlers do nothing while it is
// null. Ending sends the terminal command, clears that state and puts the call window back where
// it was. The code also reports and displays media statistics and answers geometry questions about
// the shared application.
QString shareText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

} // namespace

// --- statistics ----------------------------------------------------------------

void P2PController::didUpdateMediaStats(const std::vector<MediaInfo>& stats)
{
    watchPeerMedia(stats);
    if (stats.empty()) {
        // An empty update clears the displayed lines and leaves statsCount alone, so empty updates
        // don't shift the reporting rhythm.
        mediaInfos.clear();
    } else {
        ++statsCount;
        // One non-empty update in ten is reported, the one that brings the count to a number
        // ending in 2: 2, 12, 22 and so on.
        if (statsCount % 10 == 2) {
            const double now = double(rt::now().toMSecsSinceEpoch()) / 1000.0;
            // The report is built from the raw stats. Relabelling with the user's number and
            // nickname happens afterwards and only affects what is displayed.
            const nlohmann::json body = callstats::reportBody(stats, sessionId, now);
            const QString type = QString::fromLatin1(callstats::reportDataType);
            if (s_.sendReport)
                s_.sendReport(type, body);
            else
                AsyncSocketService::shared().send(type, body);
        }
        const UserItemPtr user = AppDataCache::shared().userSubject.value();
        mediaInfos = callstats::relabel(stats, Settings::ownNumber().value_or(QString()),
                                        user ? user->nickName.value_or(QString()) : QString(), contactItem);
    }
    showMediaInfos();
    // The bar gets the same relabelled list as the call window, because the call window is hidden
    // during a share.
    if (shareWinVC)
        shareWinVC->contentViewController()->setMediaInfos(mediaInfos);
}

// --- starting and switching ------------------------------------------------------

void P2PController::clickShare()
{
    if (!s_.picker) {
        logInfo(QStringLiteral("没有投屏选择窗口"));
        return;
    }
    // The picker may answer after this page is gone, so the callback holds a guarded pointer and
    // checks it before use.
    QPointer<P2PController> self(this);
    // The picker opens with the running share and its two options preselected; without a share
    // both options are false.
    s_.picker->open(shareWinVM, shareWinVM && shareWinVM->isFluency, shareWinVM && shareWinVM->isShareVoice,
                    [self](const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency) {
                        if (self)
                            self->startShareFromPicker(vm, isShareVoice, isFluency);
                    });
}

void P2PController::startShareFromPicker(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency)
{
    if (!vm)
        return;
    // State observed for an earlier share of the same window must not influence the new one, so it
    // is dropped before the share begins.
    if (s_.desktop) {
        s_.desktop->clearFullscreenDic();
        s_.desktop->clearObservedState(vm->winID);
    }
    if (QWidget* window = s_.host ? s_.host->callWindow() : nullptr) {
        // Not the hidden window of a running share.
        if (!shareWinVM && window->isVisible())
            placementBeforeShare_ = placementOf(window);
        // The placement above has to be taken before this call, otherwise a call window that was
        // full screen would be remembered as a normal one and come back that way after the share.
        if (window->isFullScreen())
            window->showNormal();
    }
    QPointer<P2PController> self(this);
    // The share starts one second later, which leaves time for a full screen window to return to
    // normal. The wait applies even when the window was not full screen.
    rt::after(rt::Millis(1000), this, [self, vm, isShareVoice, isFluency] {
        if (self)
            self->showShareWindow(vm, isShareVoice, isFluency);
    });
}

void P2PController::showShareWindow(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency)
{
    if (!vm)
        return;
    vm->isShareVoice = isShareVoice;
    vm->isFluency = isFluency;
    // With no share running, this only records the choice and sends the start command. The bar,
    // border and monitor wait for didShareStatus to report success.
    if (!shareWinVM) {
        shareWinVM = vm;
        if (s_.commands)
            s_.commands->operateScreenShare(
                ScreenShareOperateTypeCases::startShare{vm->winID, vm->pid, vm->isScreen, vm->isFluency});
        return;
    }
    // An observed decision that leads here keeps its hold: the timer stops,
    // but the same decision (or a close right after a restore) must not act
    // again at once.
    const std::optional<QString> decisionKey = desktopObservedCaptureSwitchKey;
    const qint64 decisionDeadline = desktopObservedCaptureSwitchDeadline;
    // releaseWinTimer also clears the decision key and deadline, hence the copies taken before it
    // and written back after it.
    releaseWinTimer();
    desktopObservedCaptureSwitchKey = decisionKey;
    desktopObservedCaptureSwitchDeadline = decisionDeadline;
    if (shareViewModel) {
        shareViewModel->setShareVoice(isShareVoice);
        shareViewModel->setFluency(isFluency);
    }
    logInfo(QStringLiteral("😁😁😁----开始切换投屏窗口---😁😁😁"));
    closeShareListWindow();
    // The old id has to be read before shareWinVM is replaced, since it decides between a real
    // switch and a mere change of options.
    const std::int32_t oldWinID = shareWinVM->winID;
    const bool wasFluency = shareWinVM->isFluency;
    shareWinVM = vm;
    // A different id needs a switch command, and the border and monitor are handled when its
    // answer reaches shareSwitchResult. The same id skips the command and falls through to the
    // option and border updates below.
    if (vm->winID != oldWinID) {
        if (!shareWinVC)
            return;
        ShareMenuController* bar = shareWinVC->contentViewController();
        bar->setShareType(vm->isScreen ? ShareMenuType::p2pDesktop() : ShareMenuType::p2pWindow(vm->winID));
        // The paused state is read before the bar is reset to running, because the switch command
        // still has to carry the earlier value.
        const bool paused = shareViewModel && shareViewModel->isPuase;
        if (paused && bar->viewModel)
            bar->viewModel->setIsPuase(false);
        // Set before the command goes out, so that an answer arriving immediately is already
        // recognised as belonging to this page.
        switchRequested_ = true;
        if (s_.commands)
            s_.commands->operateScreenShare(ScreenShareOperateTypeCases::switchShare{
                vm->winID, vm->pid, vm->isScreen, vm->isFluency, paused});
        return;
    }
    if (!vm->isPlaySwitchMode)
        clearRestoreContext();
    if (vm->isFluency != wasFluency)
        shareFluencyChanged(vm->isFluency);
    updateBorderWindow(false, true, vm->winFrame);
    // The monitor was stopped by releaseWinTimer above, so it has to be started again even though
    // the window is the same.
    startWindowSizeMonitor();
}

// Reached both from the bar's callback and from picking the same window with another setting. It
// updates the share, an open picker and the media side together so that the three agree.
void P2PController::shareFluencyChanged(bool isFluency)
{
    if (shareWinVM)
        shareWinVM->isFluency = isFluency;
    if (s_.picker && s_.picker->isOpen())
        s_.picker->setChecks(shareWinVM && shareWinVM->isFluency, shareWinVM && shareWinVM->isShareVoice);
    if (s_.commands)
        s_.commands->operateScreenShare(ScreenShareOperateTypeCases::fluency{isFluency});
}

void P2PController::clearRestoreContext()
{
    desktopObservedPresentationRestoreVM.reset();
    desktopObservedPresentationRestoreDeadline = 0;
    desktopObservedPresentationVisitedWindowIDs.clear();
}

// --- ending ----------------------------------------------------------------------

void P2PController::didEndShare()
{
    logInfo(QStringLiteral("😁😁😁-- stopCapture --结束投屏捕获---😁😁😁"));
    if (s_.commands)
        s_.commands->operateScreenShare(ScreenShareOperateTypeCases::terminal{});
    if (s_.desktop) {
        s_.desktop->clearFullscreenDic();
        // Needs the window id, so it has to run before shareWinVM is reset below.
        if (shareWinVM)
            s_.desktop->clearObservedState(shareWinVM->winID);
    }
    desktopObservedCaptureSwitchKey.reset();
    desktopObservedCaptureSwitchDeadline = 0;
    clearRestoreContext();
    // From here on a late status or end notice for this share is ignored, because those handlers
    // return when shareWinVM is null.
    shareWinVM.reset();
    // A switch answer still on its way must not be taken for the answer to a switch in a later
    // share.
    switchRequested_ = false;
    // Sends the page's current camera setting again once the share has been terminated.
    if (s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::video{banVideo_});
    hideShareWindow();
}

void P2PController::hideShareWindow()
{
    // In a multi share only the media info and the picker are closed. The call window stays as it
    // is, the remembered placement is kept, and the bar, border and timer are left running.
    const bool multiShare = s_.isMultiShare && s_.isMultiShare();
    if (QWidget* window = s_.host ? s_.host->callWindow() : nullptr; window && !multiShare) {
        showAs(window, placementBeforeShare_);
        placementBeforeShare_.reset();
    }
    if (shareWinVC)
        shareWinVC->contentViewController()->hideMediaInfo();
    closeShareListWindow();
    if (multiShare)
        return;
    if (desktopToolVC)
        desktopToolVC->selfShare = false;
    shareViewModel.reset();
    if (shareWinVC) {
        // The delegates are detached before closing, so that the closing bar can't call back into
        // this page. deleteLater postpones the deletion to the event loop, which matters when the
        // end was triggered from the bar's own handler.
        shareWinVC->contentViewController()->setDelegate(nullptr, nullptr);
        shareWinVC->close();
        shareWinVC->deleteLater();
    }
    shareWinVC = nullptr;
    releaseWinTimer();
    removeBorderWindow();
}

// Stops following the shared window and forgets everything learned about it, including the pending
// switch decision. A caller that wants to keep that decision must save it first, as
// showShareWindow does. Following resumes only with a new startWindowSizeMonitor call.
void P2PController::releaseWinTimer()
{
    windowSizeTimer.cancel();
    windowSizeTimer = {};
    stopRecorderObservation();
    followWithRecorder_ = false;
    observedWindowFullscreenState = false;
    observedWindowTransitionDeadline = 0;
    observedWindowFrontmostGraceDeadline = 0;
    lastStableObservedContentRect = QRectF();
    lastObservedWindowLogKey.reset();
    desktopObservedCaptureSwitchKey.reset();
    desktopObservedCaptureSwitchDeadline = 0;
}

void P2PController::closeShareListWindow()
{
    if (s_.picker)
        s_.picker->close();
}

void P2PController::closeBorderWindow() { removeBorderWindow(); }

// Works when there is no border too. The pointer is cleared at once although the object is deleted
// later, so the next updateBorderWindow call creates a fresh border.
void P2PController::removeBorderWindow()
{
    if (borderWinVC) {
        borderWinVC->hide();
        borderWinVC->close();
        borderWinVC->deleteLater();
    }
    borderWinVC = nullptr;
}

// Clears the windows and the timer but, unlike didEndShare, sends no terminal command and does not
// reset shareWinVM.
void P2PController::closeForHomeShare()
{
    releaseWinTimer();
    removeBorderWindow();
    hideDesktopToolWindow();
    if (s_.host)
        s_.host->closeWindow();
}

void P2PController::endShareNotified(const QVariantMap& userInfo)
{
    if (!shareWinVM)
        return;
    QPointer<P2PController> self(this);
    // Only a closed shared window is explained to the user first, with the share ending when the
    // alert is answered. For other reasons, including a missing one, the share ends immediately.
    if (userInfo.value(QStringLiteral("shareEndReason")).toString() != QLatin1String("windowClosed")) {
        didEndShare();
        return;
    }
    const QString title = shareText("share_end_title");
    const QString message = shareText("share_window_close");
    if (title.trimmed().isEmpty() && message.trimmed().isEmpty())
        return;
    // Without an alert presenter there is no answer to wait for, so the share ends directly.
    if (!s_.alerts) {
        didEndShare();
        return;
    }
    s_.alerts->showTipsAlert(title, message, shareText("know_title"), QString(), QString(), std::nullopt,
                             std::nullopt, true, 3, 400, [self](AlertClickType) {
                                 if (self)
                                     self->didEndShare();
                             });
}

// --- border ----------------------------------------------------------------------

void P2PController::updateBorderWindow(bool rebuild, bool show, const QRectF& frame)
{
    // The frame is not looked at when show is false, so callers pass an empty one.
    if (!show) {
        removeBorderWindow();
        return;
    }
    // Rebuilding also stops the size monitor, so a caller that passes rebuild must start the
    // monitor after this call, not before.
    if (rebuild && borderWinVC) {
        releaseWinTimer();
        removeBorderWindow();
    }
    if (!borderWinVC) {
        auto* border = new ShareBorderWindow();
        border->setGeometry(ShareBorderWindow::frameAround(frame));
        borderWinVC = border;
        border->setLevel(3);
        if (s_.desktopOps)
            s_.desktopOps->setSticky(border);
        return;
    }
    // For a border that already exists, a zero frame means there is nothing to surround, so it is
    // removed instead of being moved.
    if (WindowGeometry::isZero(frame)) {
        removeBorderWindow();
        return;
    }
    const QRect placed = ShareBorderWindow::frameAround(frame);
    // Compared before setGeometry; afterwards the geometry would match in any case. A visible
    // border already in place gets level 0, a moved or hidden one gets level 3.
    const bool same = borderWinVC->isVisible() && borderWinVC->geometry() == placed;
    borderWinVC->setGeometry(placed);
    borderWinVC->setLevel(same ? 0 : 3);
}

// --- results ---------------------------------------------------------------------

void P2PController::didShareStatus(ScreenShareCode code)
{
    // Every share's status comes here (a meeting's, the home window's): only
    // the share this page started is its to show or end.
    if (!shareWinVM)
        return;
    // Any code except connectSuccess ends the share, after the alert is answered or straight away
    // when there is no presenter.
    if (code != ScreenShareCode::connectSuccess) {
        QPointer<P2PController> self(this);
        if (!s_.alerts) {
            didEndShare();
            return;
        }
        s_.alerts->showTipsAlert(std::nullopt, shareText("share_failure"), shareText("know_title"), QString(),
                                 QString(), std::nullopt, std::nullopt, true, 3, 400, [self](AlertClickType) {
                                     if (self)
                                         self->didEndShare();
                                 });
        return;
    }
    if (!shareWinVM)
        return;
    if (desktopToolVC)
        desktopToolVC->selfShare = true;
    // An existing bar window is reused. Its delegates are set on each success because
    // hideShareWindow detaches them.
    if (!shareWinVC)
        shareWinVC = new ShareMenuWindowController(s_.shareBar);
    ShareMenuController* bar = shareWinVC->contentViewController();
    bar->setDelegate(this, this);
    bar->setShareType(shareWinVM->isScreen ? ShareMenuType::p2pDesktop()
                                           : ShareMenuType::p2pWindow(shareWinVM->winID));
    // Each success gets a new view model, filled from the page's current mute, camera and receive
    // flags so that the bar's buttons start out matching the call. It has to be complete before
    // bindViewModel connects it to the bar.
    shareViewModel = std::make_shared<ShareMenuViewModel>();
    shareViewModel->setIsPuase(false);
    shareViewModel->setBanMic(banMic_);
    shareViewModel->setBanVideo(banVideo_);
    shareViewModel->setBanVoice(banVoice_);
    shareViewModel->setStopReceive(stopReceive_);
    shareViewModel->captureDevice = captureDevice;
    shareViewModel->setShareVoice(shareWinVM->isShareVoice);
    shareViewModel->setFluency(shareWinVM->isFluency);
    bar->viewModel = shareViewModel;
    bar->bindViewModel();
    closeShareListWindow();
    showShareBar();
    // After the call window is out of the way: hiding the focused window
    // makes an X11 window manager focus another one.
    if (shareWinVM->pid >= 1 && s_.desktopOps)
        s_.desktopOps->activateApplication(shareWinVM->pid, shareWinVM->winID);
    // A shared screen gets neither border nor monitor. For a window the border comes first,
    // because rebuilding it would stop a monitor that was already running.
    if (!shareWinVM->isScreen) {
        updateBorderWindow(true, true, shareWinVM->winFrame);
        startWindowSizeMonitor();
    }
}

void P2PController::showShareBar()
{
    QPointer<QWidget> window = s_.host ? s_.host->callWindow() : nullptr;
    if (!window)
        return;
    // A window that isn't full screen can be hidden at once. A full screen one is first returned
    // to normal, the bar appears after 1000 ms, and the window is hidden 500 ms later, 1500 ms in
    // total.
    if (!window->isFullScreen()) {
        window->hide();
        placeShareBar();
        return;
    }
    window->showNormal();
    QPointer<P2PController> self(this);
    rt::after(rt::Millis(1000), this, [self, window] {
        // Both objects can disappear during the waits, so each step checks them again.
        if (!self || !window)
            return;
        self->placeShareBar();
        rt::after(rt::Millis(500), self, [self, window] {
            if (self && window)
                window->hide();
        });
    });
}

void P2PController::placeShareBar()
{
    if (!shareWinVC)
        return;
    const std::vector<QRectF> screens = screenFrames();
    // screenFrames lists the main screen first. Without any screen the bar is placed against an
    // empty rectangle.
    const QRectF main = screens.empty() ? QRectF() : screens.front();
    // Its bottom edge 82 below the main screen's top.
    shareWinVC->place(main, ShareMenuController::barWidth(false, ShareMenuType::p2pDesktop(), false));
    shareWinVC->show();
    shareWinVC->raise();
    if (s_.desktopOps)
        s_.desktopOps->setSticky(shareWinVC);
}

void P2PController::shareSwitchResult(bool success)
{
    // Only the answer to this page's own switch.
    if (!std::exchange(switchRequested_, false) || !shareWinVM)
        return;
    // A failed switch only swaps the progress alert for a message; the share itself is not ended
    // here.
    if (!success) {
        if (s_.alerts) {
            s_.alerts->hideProgressAlert();
            s_.alerts->showTipsAlert(std::nullopt, shareText("switch_share_failure"), shareText("know_title"),
                                     QString(), QString(), std::nullopt, std::nullopt, true, 3, 400, {});
        }
        return;
    }
    if (shareWinVM->pid >= 1 && s_.desktopOps)
        s_.desktopOps->activateApplication(shareWinVM->pid, shareWinVM->winID);
    const QRectF frame = shareWinVM->winFrame;
    // After switching to a whole screen there is no window to surround or follow, so both border
    // and monitor go.
    if (shareWinVM->isScreen) {
        updateBorderWindow(false, false, QRectF());
        releaseWinTimer();
        return;
    }
    const std::vector<QRectF> screens = screenFrames();
    if (shareWinVM->isPlaySwitchMode) {
        if (screens.empty())
            return;
        // Only the size is compared, not the position: on a 1920x1080 main screen, a 1920x1080
        // frame loses its border wherever it lies, while a 1280x720 frame keeps one.
        if (screens.front().size() == frame.size())
            updateBorderWindow(false, false, QRectF());
        else
            updateBorderWindow(false, true, frame);
        startWindowSizeMonitor();
        return;
    }
    // A window that fills or nearly fills a screen gets no border, but it is still monitored, so a
    // later change of size can be noticed.
    if (isFullscreenLikeRect(screens, frame) || isNearlyFullscreenRect(screens, frame))
        updateBorderWindow(false, false, QRectF());
    else
        updateBorderWindow(false, true, frame);
    startWindowSizeMonitor();
}

// --- the bar's callbacks ---------------------------------------------------------

void P2PController::didPauseShare()
{
    if (s_.commands)
        s_.commands->operateScreenShare(ScreenShareOperateTypeCases::puase{});
}

void P2PController::didResumeShare()
{
    if (s_.commands)
        s_.commands->operateScreenShare(ScreenShareOperateTypeCases::resume{});
}

// Goes through the page's own share button, so a new share from the bar takes the same path as one
// started in the call window.
void P2PController::didNewShare() { btnShareScreen->click(); }

// The value passed by the bar is ignored; the page's microphone button does the change.
void P2PController::didClickMic(bool) { btnMic->click(); }

void P2PController::didSelectSpeaker(const AudioDevice& device)
{
    outputDevice = device;
    if (s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::speakerSwitch{device.id});
}

// Flips the receive flag and then carries the new value to the page, the bar and the media side.
// The flag has to change first because the three calls all read it.
void P2PController::didStopReceiveAudio()
{
    stopReceive_ = !stopReceive_;
    setBanVoice(stopReceive_);
    if (shareViewModel)
        shareViewModel->setBanVoice(stopReceive_);
    if (s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::receiveAudio{stopReceive_});
}

void P2PController::didSelectMic(const AudioDevice& device)
{
    inputDevice = device;
    if (s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::micSwitch{device.id});
}

void P2PController::didSelectCamera(const std::shared_ptr<CaptureDevice>& device)
{
    // The choice is kept even while the camera is off, and the next share's view model starts with
    // it. The switch command is sent only when video is allowed and a device was given.
    captureDevice = device;
    if (!banVideo_ && device && s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::videoSwitch{device});
}

void P2PController::didChangeFluency(bool isFluency) { shareFluencyChanged(isFluency); }

// --- geometry of the shared application -----------------------------------------

std::vector<QRectF> P2PController::screenFrames() const
{
    // Both sources return full screen frames, and callers rely on the first entry being the main
    // screen.
    if (s_.windowServer)
        return s_.windowServer->screens();
    std::vector<QRectF> frames;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        frames.push_back(primary->geometry());
    // The primary screen was added above and is skipped here, so it stays first and isn't listed
    // twice.
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            frames.push_back(screen->geometry());
    return frames;
}

// Decided by the shared window's winName. A true result also guarantees that shareWinVM is set,
// which isAuxiliaryReplacement relies on.
bool P2PController::isSpecialPresentationShare() const
{
    return shareWinVM && isSpecialPresentationOwner(shareWinVM->winName);
}

bool P2PController::isPresentationTopStripRect(const QRectF& r) const
{
    return isSpecialPresentationShare() && isPresentationTopStripFrame(screenFrames(), r);
}

bool P2PController::isPresentationAuxiliaryRect(const QRectF& r) const
{
    return isSpecialPresentationShare() && isPresentationAuxiliaryFrame(screenFrames(), r);
}

// True for a window of the shared process whose frame looks like a presentation's auxiliary
// window. The order of the checks matters: the first one ensures shareWinVM exists before its pid
// is read, and the second that the window has a value.
bool P2PController::isAuxiliaryReplacement(const std::optional<SharedWindowDescriptor>& window) const
{
    return isSpecialPresentationShare() && window && window->pid() == shareWinVM->pid &&
           isPresentationAuxiliaryRect(window->frame());
}

bool P2PController::isPresentationLikeOnAnyScreen(const QRectF& r) const
{
    // Other applications are ruled out before the screens are queried, so even a frame that covers
    // a whole screen gives false for them.
    if (!isSpecialPresentationShare())
        return false;
    for (const QRectF& screen : screenFrames())
        if (isPresentationLikeRect(r, screen))
            return true;
    return false;
}
