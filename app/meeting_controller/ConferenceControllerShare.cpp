// Sharing from the meeting page: the share button, the picker, the layout
// button, the border, the share start and switch, the share control bar and
// the tear-down of a share.

#include "meeting_controller/ConferenceController.h"
#include "meeting_controller/LayoutPlanner.h"
#include "meeting_controller/MeetingMediaPort.h"
#include "sharing/PresentationRules.h"
#include "sharing/ShareListWinController.h"
#include "meeting_controller/ShareGeometry.h"

#include "capture/DesktopRecorder.h"
#include "capture/WindowServer.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/ViewGeometry.h"
#include "l10n/Localizer.h"
#include "meeting_panels/PanelToast.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/ScreenInfo.h"
#include "rtc/RtcClientPort.h"
#include "rtc/ScreenCapturePath.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace {

// Words for the log lines, so that flags read as true or false and not as 1 or 0.
QString shareBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The large tile shows a share that is not the local user's own presentation.
bool isForeignLargeShare(const ConferenceViewModelPtr& large)
{
    // An empty large tile blocks nothing.
    if (!large)
        return false;
    const auto& member = large->member;
    const QString own = Settings::ownNumber().value_or(QString());
    // False only for a presenter with the own number. A tile without a member, or with a member
    // who is not presenting, counts as foreign. A missing number is compared as an empty string.
    return !member || !member->isPresenter || member->number.value_or(QString()) != own;
}

} // namespace

// The first entry matters to callers: setShareSource, the control bar and the whiteboard of a
// screen share all take front(). The window server's list is used as it comes; the Qt fallback is
// reordered to put the primary screen first.
WindowGeometry::Screens ConferenceController::shareScreens() const
{
    if (shareServices.windowServer)
        return shareServices.windowServer->screens();
    WindowGeometry::Screens screens;
    const auto all = QGuiApplication::screens();
    for (QScreen* s : all)
        screens.push_back(QRectF(s->geometry()));
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        const auto it = std::find(screens.begin(), screens.end(), QRectF(primary->geometry()));
        // Moves the primary to the front and keeps the order of the rest: A, B, P, C becomes P, A,
        // B, C.
        if (it != screens.end())
            std::rotate(screens.begin(), it, it + 1);
    }
    return screens;
}

// Sets the source together with the two values derived from it, hasShareWinVM and
// sharedScreenFrame, so they cannot drift apart. Null clears all three.
void ConferenceController::setShareSource(ShareWindowViewModelPtr vm)
{
    shareWinVM = std::move(vm);
    hasShareWinVM = shareWinVM != nullptr;
    if (shareWinVM && shareWinVM->isScreen) {
        // Only a whole-screen share has a screen frame. It is that of the first listed screen, and
        // stays unset if no screen is known.
        const auto screens = shareScreens();
        sharedScreenFrame = screens.empty() ? std::optional<QRect>() : screens.front().toRect();
    } else {
        sharedScreenFrame.reset();
    }
}

// The window is the context object of the connection, so if it is deleted earlier, Qt drops the
// connection and it is not deleted twice.
void ConferenceController::closeWithPage(QWidget* window)
{
    // Our floating windows have no parent: they go with the page.
    connect(this, &QObject::destroyed, window, [window] { delete window; });
}

void ConferenceController::showShareToast(const QString& key)
{
    showPanelToast(toastArea(), key);
}

// The toast goes to the container while that is visible, otherwise to the page itself.
QWidget* ConferenceController::toastArea()
{
    if (containerVC_ && containerVC_->isVisible())
        return containerVC_;
    return this;
}

void ConferenceController::leaveFullScreen()
{
    // Nothing to do when the page is itself the top-level window: the window handling of a share
    // applies only to a window around the page.
    QWidget* win = window();
    if (!win || win == this)
        return;
    // Not the hidden window of a running share.
    if (!shareWinVM && win->isVisible())
        placementBeforeShare_ = placementOf(win);
    // Comes after the placement was noted, so that giveBackWindow can bring back full screen and
    // not the normal size set here.
    if (win->isFullScreen())
        win->showNormal();
}

// --- Share button, picker and layout button ---

void ConferenceController::shareScreenTapped()
{
    logAction(QStringLiteral("点击屏幕共享"), LogEventType::click);
    // Checked here to spare the user the picker, and again in showShareWindow, because the large
    // tile can change while the picker is open.
    if (isForeignLargeShare(largeVM)) {
        logProcess(QStringLiteral("当前模式不能投屏"), LogProcessType::meeting);
        showShareToast(QStringLiteral("share_disable_tips"));
        return;
    }
    // A permission check supplied by the services decides alone; recorderPathAvailable is asked
    // only when there is none.
    const bool granted = shareServices.screenCapturePermission ? shareServices.screenCapturePermission()
                                                               : recorderPathAvailable();
    if (granted) {
        logProcess(QStringLiteral("有投屏权限 前往窗口选择页"), LogProcessType::meeting);
        btnShareScreen->setChecked(false);
        showShareListWindow();
        return;
    }
    // No privacy pane to open here: the display itself cannot capture.
    logProcess(QStringLiteral("没有投屏权限 前往设置"), LogProcessType::meeting);
    if (environment.alerts)
        environment.alerts->showTipsAlert(l10n::text(QStringLiteral("screen_capture_refused_title")),
                                          l10n::text(QStringLiteral("screen_capture_refused_tips")),
                                          l10n::text(QStringLiteral("know_title")), QString());
}

// The picker is made on first use and kept until hideShareListWindow drops it. If no factory is
// set or it returns null, the call ends with nothing shown.
void ConferenceController::showShareListWindow()
{
    logAction(QStringLiteral("前往共享选择窗口"), LogEventType::enter);
    if (!shareListWinVC) {
        if (!shareServices.makePicker)
            return;
        shareListWinVC = shareServices.makePicker();
        if (!shareListWinVC)
            return;
    }
    QPointer<ConferenceController> weak(this);
    // The picker gets the running share and its sound and fluency choices to start from; with no
    // share both choices are false. The callback passes on only a real source, and only while the
    // page lives.
    shareListWinVC->present(
        shareWinVM,
        [weak](ShareWindowViewModelPtr vm, bool isShareVoice, bool isFluency) {
            if (weak && vm)
                weak->sharePickerStarted(vm, isShareVoice, isFluency);
        },
        shareWinVM && shareWinVM->isFluency, shareWinVM && shareWinVM->isShareVoice);
    QWidget* win = shareListWinVC->window();
    if (!win)
        return;
    std::optional<QRect> avail;
    if (environment.screens)
        avail = environment.screens->firstScreenAvailableGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        avail = screen->availableGeometry();
    if (!avail)
        return;
    // Its decoration too lies on the screen (as the meeting window's, while
    // it has none yet).
    const QRect frame = ShareListWinController::frameIn(avail->marginsRemoved(windowFrameMargins(win, window())));
    // The opening size is also the smallest, so the window can be enlarged but not shrunk below
    // its layout.
    win->setMinimumSize(frame.size());
    win->setGeometry(frame);
    win->show();
    QPointer<QWidget> weakWin(win);
    // Raising waits 10 ms so that it runs after show() has returned to the event loop. The picker
    // may be closed in between, hence the weak pointer.
    rt::after(rt::Millis(10), win, [weakWin] {
        if (weakWin) {
            weakWin->raise();
            weakWin->activateWindow();
        }
    });
}

// Can be called with no picker open. Dropping the controller means that the next opening asks the
// factory for a new one.
void ConferenceController::hideShareListWindow()
{
    logAction(QStringLiteral("隐藏共享选择窗口"), LogEventType::leave);
    if (!shareListWinVC)
        return;
    if (QWidget* win = shareListWinVC->window())
        win->close();
    shareListWinVC.reset();
}

// Moves one step on from the current view: tile goes to gallery, gallery to tile, or to avatars if
// no camera is on. During a share only a hint appears and the layout stays.
void ConferenceController::switchLayout()
{
    auto* container = containerVC();
    if (sources.empty() || !container || !container->curType)
        return;
    switch (*container->curType) {
    case CurrentViewType::shareScreen:
        btnLayout->setEnabled(true);
        showShareToast(QStringLiteral("layout_tips"));
        break;
    case CurrentViewType::tile:
        btnLayout->setEnabled(true);
        // The emptiness check above guarantees that front() has an element.
        container->setupViewStyle(RoomViewStyles::gallery{sources.front(), sources});
        break;
    case CurrentViewType::gallery: {
        // Entries without a view model or member do not count as a camera, so a list of only those
        // leads to the avatar view.
        const bool anyCamera = std::any_of(sources.begin(), sources.end(), [](const ConferenceViewModelPtr& vm) {
            return vm && vm->member && !vm->member->isCloseVideo;
        });
        if (anyCamera) {
            btnLayout->setEnabled(true);
            container->setupViewStyle(RoomViewStyles::tile{meetingTilePageConfig(), sources});
        } else {
            // Without a camera there is no tile view to switch to, so the button is switched off
            // until a branch that enables it runs.
            btnLayout->setEnabled(false);
            container->setupViewStyle(RoomViewStyles::avatar{sources});
            // Avatars show no video, so an empty list is requested.
            media().requestVideoStreams({});
        }
        break;
    }
    default:
        break;
    }
}

// --- Border ---

void ConferenceController::closeBorder()
{
    // Hidden at once but deleted later from the event loop, so the border may be closed from
    // within its own event handling. The pointer is cleared below, and later calls see no border.
    if (borderWinVC) {
        borderWinVC->hide();
        borderWinVC->deleteLater();
    }
    borderWinVC = nullptr;
    logInfo(QStringLiteral("😁😁😁----窗口边框关闭----😁😁😁"));
}

// Does nothing without a border, which also keeps closeBorder from logging a close that did not
// happen.
void ConferenceController::closeBorderWindow()
{
    if (borderWinVC)
        closeBorder();
}

// Keeps border and whiteboard in line with the shared window. Off screen, the border goes; on
// screen, it is made or moved to rect; on screen with a zero rect, it is closed. isShow forces a
// new border, and stopShare widens the clean-up to the whiteboard.
void ConferenceController::showWindowBorder(bool isShow, const QRectF& rect, bool isOnScreen, bool stopShare)
{
    const bool zero = WindowGeometry::isZero(rect);
    if (!isOnScreen) {
        // Off screen with no frame and no stop: only the border goes, and the whiteboard window
        // and its remembered sizes stay untouched.
        if (zero && !stopShare) {
            if (borderWinVC) {
                logProcess(QStringLiteral("关闭边框"), LogProcessType::share);
                closeBorder();
            }
            return;
        }
        // Forgets the last frame seen and the last size sent and moves the token on, so nothing
        // noted for the earlier position matches later on.
        lastObservedWBFrame = QRectF();
        ++pendingWhiteboardResizeToken;
        lastSentWhiteboardResizeSize = QSizeF(0, 0);
        if (screenWBWinVC) {
            screenWBWinVC->contentView()->hide();
            FloatingWindows::setLevel(screenWBWinVC, -1);
            screenWBWinVC->hide();
        }
        // Stands after the whiteboard part on purpose of order: the whiteboard has to be hidden
        // even when there is no border to close.
        if (!borderWinVC)
            return;
        logProcess(QStringLiteral("关闭边框"), LogProcessType::share);
        borderWinVC->hide();
        if (stopShare) {
            logProcess(QStringLiteral("隐藏白板"), LogProcessType::share);
            if (screenWBWinVC)
                screenWBWinVC->contentView()->hide();
        }
        closeBorder();
        return;
    }

    // Undoes the hiding done by the off-screen branch when the window is back.
    if (screenWBWinVC)
        screenWBWinVC->contentView()->show();
    const auto logShown = [this](const QRectF& frame) {
        logProcess(QStringLiteral("显示边框 frame:") + WindowGeometry::rectString(frame) + QStringLiteral(" winName:")
                       + (shareWinVM ? shareWinVM->winName : QStringLiteral("unknow")),
                   LogProcessType::share);
    };
    // With isShow false an existing border is reused and only moved below; a missing one is made
    // in either case.
    if (isShow || !borderWinVC) {
        // A new border replaces the one kept; an earlier window is not closed here.
        if (borderWinVC)
            borderWinVC->deleteLater();
        auto* border = new BorderWindow();
        // The border has no parent, so this ties its life to the page.
        closeWithPage(border);
        const QRectF frame = ShareGeometry::borderFrame(rect);
        FloatingWindows::setLevel(border, 3);
        border->setGeometry(ShareGeometry::windowRect(frame));
        border->show();
        FloatingWindows::setSticky(border);
        borderWinVC = border;
        logShown(frame);
    }
    if (!borderWinVC)
        return;
    if (!zero) {
        const QRectF frame = ShareGeometry::borderFrame(rect);
        if (!borderWinVC->isVisible())
            borderWinVC->show();
        // Must be compared before setGeometry below, otherwise the two would already agree. A
        // border that has to move gets level 3, one already in place gets -1.
        const bool unchanged = borderWinVC->geometry() == ShareGeometry::windowRect(frame);
        FloatingWindows::setLevel(borderWinVC, unchanged ? -1 : 3);
        FloatingWindows::setSticky(borderWinVC);
        borderWinVC->setGeometry(ShareGeometry::windowRect(frame));
        logShown(frame);
        return;
    }
    logProcess(QStringLiteral("关闭边框"), LogProcessType::share);
    borderWinVC->hide();
    // A zero frame at the end of a share takes the whiteboard down too; without stopShare only the
    // border is closed.
    if (stopShare) {
        logProcess(QStringLiteral("关闭白板"), LogProcessType::share);
        closeContainerWhiteboard();
        closeOverlayWindow();
        isShareWB = false;
    }
    closeBorder();
}

// --- Tear-down ---

void ConferenceController::giveBackWindow()
{
    // Uses the same test as the hiding in screenShareConnectSuccess: a page that is its own
    // top-level window was not hidden and is not shown here.
    if (QWidget* win = window(); win && win != this)
        showAs(win, placementBeforeShare_);
    // Used up, so an old placement is not applied after a later share.
    placementBeforeShare_.reset();
}

// Brings the meeting window back first and then removes what floated on the desktop: bar,
// whiteboard, border, tool, panels and picker. It leaves shareWinVM alone; clearing that is the
// work of clearShareModels in the share host.
void ConferenceController::hideShareWindow()
{
    logAction(QStringLiteral("关闭共享窗口"), LogEventType::leave);
    giveBackWindow();
    if (shareWinVC)
        shareWinVC->hideMediaInfo();
    shareViewModel.reset();
    isManualStopShare = false;
    if (shareWinVC) {
        // The bar's window is closed while its controller still exists; the reset below then lets
        // the controller go.
        if (QWidget* bar = shareWinVC->window())
            bar->close();
        shareWinVC.reset();
    }
    // While sharing, the desktop tool had the bar as its main window. The bar is gone now, so the
    // meeting window takes that place again.
    setDesktopToolMainWindow(window());
    closeContainerWhiteboard();
    closeOverlayWindow();
    isShareWB = false;
    releaseWinTimer();
    if (borderWinVC)
        borderWinVC->deleteLater();
    borderWinVC = nullptr;
    logInfo(QStringLiteral("😁😁😁----窗口边框关闭----😁😁😁"));
    hideWhiteboardTool();
    closeSidePanels();
    hideShareListWindow();
}

// Corrects the presentation flag of a window that does not fill a screen; it does not set the flag
// for one that does. On a 1920 by 1080 screen, a flagged window of 800 by 600 loses the flag.
void ConferenceController::normalizeShareWindowMode(ShareWindowViewModel& vm)
{
    logInfo(QStringLiteral("ConferenceController normalizeShareWindowMode winID:") + QString::number(vm.winID)
            + QStringLiteral(" before:") + shareBool(vm.isPlaySwitchMode) + QStringLiteral(" frame:")
            + WindowGeometry::rectString(vm.winFrame) + QStringLiteral("😁😁😁-----"));
    if (!vm.isPlaySwitchMode || ShareGeometry::isFullscreenRect(shareScreens(), vm.winFrame))
        return;
    vm.isPlaySwitchMode = false;
    // The running share may be another object for the same window, so its flag is cleared as well;
    // otherwise the two would disagree.
    if (shareWinVM && shareWinVM->winID == vm.winID)
        shareWinVM->isPlaySwitchMode = false;
    logInfo(QStringLiteral("ConferenceController 修正普通窗口的演示态标记 winID:") + QString::number(vm.winID)
            + QStringLiteral(" frame:") + WindowGeometry::rectString(vm.winFrame) + QStringLiteral("😁😁😁-----"));
}

// --- Start and switch ---

void ConferenceController::sharePickerStarted(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency)
{
    // Drops what was observed earlier, in general and for this window, before the share of it
    // begins.
    if (shareServices.desktop) {
        shareServices.desktop->clearFullscreenDic();
        if (vm)
            shareServices.desktop->clearObservedState(vm->winID);
    }
    // Done before the wait, so that the change out of full screen has a second to finish before
    // capture starts.
    leaveFullScreen();
    // The picker's start keeps the page until the share goes on.
    QPointer<ConferenceController> weak(this);
    // The lambda holds vm by shared pointer, so the source survives even if the picker is gone
    // within the second.
    rt::after(rt::Millis(1000), this, [weak, vm, isShareVoice, isFluency] {
        if (weak)
            weak->showShareWindow(vm, isShareVoice, isFluency);
    });
}

// Only the bar changes here. Without a bar the method just logs, and showShareWindow still sends
// the switch to the capture side.
void ConferenceController::applyShareMenuType(const ShareWindowViewModel& vm)
{
    if (!shareWinVC) {
        logInfo(QStringLiteral("ConferenceController 切换投屏时未拿到 ShareMenuController，继续直接下发抓流切换 winID:")
                + QString::number(vm.winID) + QStringLiteral(" pid:") + QString::number(vm.pid));
        return;
    }
    // The screen-only case is tested first because it overrides the choice between desktop and
    // window.
    if (isScreenOnlyWindow())
        shareWinVC->setShareType(ShareMenuType::screenOnly(vm.isScreen));
    else if (vm.isScreen)
        shareWinVC->setShareType(ShareMenuType::roomDesktop());
    else
        shareWinVC->setShareType(ShareMenuType::roomWindow(vm.winID));
    shareWinVC->applyShareType();
}

// Three outcomes: with a share running, another winID switches the source and the same winID only
// refreshes border and whiteboard; with none running, a new share is started. The voice and
// fluency choices are written to vm first, since all three read them from there or pass it on.
void ConferenceController::showShareWindow(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency)
{
    if (!vm)
        return;
    vm->isShareVoice = isShareVoice;
    vm->isFluency = isFluency;

    if (shareWinVM) {
        releaseWinTimer();
        // Each value is written twice, to the plain field and to the rx one, so that readers and
        // subscribers see the same.
        if (shareViewModel) {
            shareViewModel->shareVoice = isShareVoice;
            shareViewModel->rxShareVoice.accept(isShareVoice);
            shareViewModel->fluency = isFluency;
            shareViewModel->rxFluency.accept(isFluency);
        }
        hideShareListWindow();
        if (vm->winID != shareWinVM->winID) {
            // Has to be noted before setShareSource below, which replaces shareWinVM and with it
            // the old winID, pid and mode.
            pendingWhiteboardSourceChangeContext = ShareSourceChange{shareWinVM->winID, shareWinVM->pid,
                                                                          shareWinVM->isPlaySwitchMode, vm->winID,
                                                                          vm->pid, vm->isPlaySwitchMode};
            logInfo(QStringLiteral("ConferenceController 记录白板换源上下文 fromWinID:%1 fromPid:%2 fromPlaySwitch:%3 "
                                   "toWinID:%4 toPid:%5 toPlaySwitch:%6😁😁😁-----")
                        .arg(shareWinVM->winID)
                        .arg(shareWinVM->pid)
                        .arg(shareBool(shareWinVM->isPlaySwitchMode))
                        .arg(vm->winID)
                        .arg(vm->pid)
                        .arg(shareBool(vm->isPlaySwitchMode)));
            setShareSource(vm);
            applyShareMenuType(*vm);
            bool shouldResume = false;
            // Picking another source ends a pause: the bar is set back to running, and
            // shouldResume carries the same wish in the switch command.
            if (shareViewModel && shareViewModel->isPuase) {
                shouldResume = true;
                if (shareWinVC) {
                    if (auto barModel = shareWinVC->viewModel()) {
                        barModel->isPuase = false;
                        barModel->rxIsPuase.accept(false);
                    }
                }
            }
            logProcess(QStringLiteral("切换投屏 ") + vm->description(), LogProcessType::share);
            logInfo(QStringLiteral("😁😁😁-----开始切换投屏窗口---winid:%1 pid:%2 isScreen:%3 frame:%4")
                        .arg(vm->winID)
                        .arg(vm->pid)
                        .arg(shareBool(vm->isScreen), WindowGeometry::rectString(vm->winFrame)));
            // Set before the command goes out, so whatever answers it already finds the flag.
            shareSwitchRequested = true;
            media().operateScreenShare(ScreenShareOperateTypeCases::switchShare{vm->winID, vm->pid, vm->isScreen,
                                                                                 isFluency, shouldResume});
            return;
        }
        // The source already shared, picked again: no command.
        pendingWhiteboardSourceChangeContext.reset();
        setShareSource(vm);
        // Outside presentation mode there is no presentation to return to, so the restore target
        // and its deadline are dropped.
        if (!vm->isPlaySwitchMode) {
            desktopObservedPresentationRestoreVM.reset();
            desktopObservedPresentationRestoreDeadline = rt::SteadyTime{};
        }
        // Passed as off screen, this takes the old border down; with a non-zero frame it also
        // hides the whiteboard window and resets its remembered sizes. The observer is called
        // next, with the new source already set.
        showWindowBorder(false, vm->winFrame, false, false);
        observerWindowsChanged();
        QPointer<ConferenceController> weak(this);
        // The whiteboard is fitted half a second later, to give the border time to settle first.
        rt::after(rt::Millis(500), this, [weak] {
            if (weak)
                weak->fitWhiteboardToBorder();
        });
        return;
    }

    // Repeated from the button, since someone else's share may have taken the large tile while the
    // picker was open or during the one-second wait. The window left full screen in that time,
    // hence giveBackWindow.
    if (isForeignLargeShare(largeVM)) {
        showShareToast(QStringLiteral("share_disable_tips"));
        hideShareListWindow();
        giveBackWindow();
        return;
    }
    if (environment.alerts)
        environment.alerts->showProgressAlert(l10n::text(QStringLiteral("connecting_tips1")));
    logProcess(QStringLiteral("开始投屏 ") + vm->description(), LogProcessType::share);
    // Context from an earlier share must not leak into this one, so switch notes, restore target,
    // flags and the last stable rect are all cleared before the source is set.
    pendingWhiteboardSourceChangeContext.reset();
    recentPresentationSwitchContext.reset();
    desktopObservedPresentationRestoreVM.reset();
    desktopObservedPresentationRestoreDeadline = rt::SteadyTime{};
    isManualStopShare = false;
    shareSwitchRequested = false;
    lastStableObservedContentRect = QRectF();
    // The source is set before the command, so an answer finds shareWinVM in place; from now on a
    // further pick counts as a switch.
    setShareSource(vm);
    media().operateScreenShare(
        ScreenShareOperateTypeCases::startShare{vm->winID, vm->pid, vm->isScreen, isFluency});
}

// --- Share control bar ---

void ConferenceController::screenShareConnectSuccess(const ShareWindowViewModelPtr& vm)
{
    // Can run several times for one share: the bar is kept if it exists, while its view model is
    // built anew from the page's state.
    const auto room = rtc().roomModule();
    if (!room || !vm)
        return;
    logProcess(QStringLiteral("显示投屏菜单窗口"), LogProcessType::share);
    const bool screenOnly = isScreenOnlyWindow();
    const double barWidth = screenOnly ? 543 : 707;
    if (!shareWinVC && shareServices.makeShareMenu)
        shareWinVC = shareServices.makeShareMenu();
    if (shareWinVC) {
        shareWinVC->setDelegate(shareMenuDelegate(), this);
        shareWinVC->setShareType(screenOnly     ? ShareMenuType::screenOnly(vm->isScreen)
                                 : vm->isScreen ? ShareMenuType::roomDesktop()
                                                : ShareMenuType::roomWindow(vm->winID));
        shareWinVC->applyShareType();
    }
    // Every connection of the meeting that comes up reports the share again:
    // a pause the user chose stays.
    const bool paused = shareViewModel && shareViewModel->isPuase;
    auto model = std::make_shared<ShareMenuViewModel>();
    model->isPuase = paused;
    model->rxIsPuase.accept(paused);
    // The new model starts from the page's current switches, so the bar does not show default
    // states while the microphone or camera is off.
    model->banMic = banMic();
    model->rxIsCloseMic.accept(banMic());
    model->banVideo = banVideo;
    model->rxIsCloseVideo.accept(banVideo);
    model->banVoice = banVoice;
    model->rxIsCloseVoice.accept(banVoice);
    model->stopReceive = stopReceive;
    model->rxIsStopReceive.accept(stopReceive);
    model->captureDevice = captureDevice;
    model->shareVoice = vm->isShareVoice;
    model->rxShareVoice.accept(vm->isShareVoice);
    model->fluency = vm->isFluency;
    model->rxFluency.accept(vm->isFluency);
    // Counts people, not tiles: the large tile is taken off unless its member has the type
    // "normal". With five sources and a large tile of another type, or none given, the count is 4;
    // without a large tile it stays 5.
    int count = int(sources.size());
    if (largeVM && largeVM->member && largeVM->member->stType.value_or(QString()) != QStringLiteral("normal"))
        --count;
    else if (largeVM && !largeVM->member)
        --count;
    model->memberCount = count;
    model->rxMemberCount.accept(count);
    shareViewModel = model;
    if (shareWinVC) {
        shareWinVC->setViewModel(model);
        shareWinVC->bindViewModel();
    }
    hideShareListWindow();

    // The meeting window makes room for the shared content and the bar takes over; giveBackWindow
    // shows it again.
    if (QWidget* win = window(); win && win != this)
        win->hide();
    if (QWidget* bar = shareWinVC ? shareWinVC->window() : nullptr) {
        const auto screens = shareScreens();
        const QRectF first = screens.empty() ? QRectF() : screens.front();
        // Needed for the height only: the width is fixed by barWidth, while the height comes from
        // the bar's own layout and goes into the origin.
        bar->adjustSize();
        const double barHeight = bar->height();
        const QPointF origin = ShareGeometry::shareBarOrigin(first, barWidth, barHeight);
        bar->setGeometry(ShareGeometry::windowRect(QRectF(origin, QSizeF(barWidth, barHeight))));
        FloatingWindows::setLevel(bar, 1000);
        bar->show();
        FloatingWindows::setSticky(bar);
        bar->raise();
        // The meeting window is hidden now, so the desktop tool is attached to the visible bar.
        setDesktopToolMainWindow(bar);
    }
    setDesktopToolSelfShare(shareWinVM != nullptr);
    isShareWB = true;

    // A whole screen has a known, fixed area and gets its whiteboard at once. A window gets its
    // border first, and the whiteboard follows once its frame has been asked again.
    if (vm->isScreen) {
        const auto screens = shareScreens();
        if (!screens.empty())
            loadWhiteboard(true, screens.front(), whiteboardJoinParams());
    } else {
        showWindowBorder(true, vm->winFrame, true, true);
        observerWindowsChanged();
        QPointer<ConferenceController> weak(this);
        // Taken now and not in the timer, so the whiteboard joins with the parameters of this
        // connection.
        const QString params = whiteboardJoinParams();
        rt::after(rt::Millis(300), this, [weak, vm, params] {
            if (!weak || !weak->shareServices.desktop)
                return;
            // The frame is asked again instead of using vm->winFrame, because the window may have
            // moved since it was picked.
            const QVariant rect = weak->shareServices.desktop->getWinFrame(vm->winID).value(QStringLiteral("rect"));
            // The type has to be exactly QRectF: a QRect would pass canConvert but is turned away
            // by the second test, and a missing entry fails the first.
            if (!rect.canConvert<QRectF>() || rect.typeId() != QMetaType::QRectF)
                return;
            weak->loadWhiteboard(false, rect.toRectF(), params);
            // Runs about 1.3 seconds after the connection, when the whiteboard has had a second to
            // load.
            rt::after(rt::Millis(1000), weak.data(), [weak] {
                if (weak)
                    weak->fitWhiteboardToBorder();
            });
        });
    }
    // With the meeting window hidden, no member video is needed, so the list is empty.
    media().requestVideoStreams({});
}
