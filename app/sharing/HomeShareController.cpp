/*
 * Takes a share from the choice of a source to its end: the picker hands over a window or screen,
 * the real-time layer is asked to send it, and the answer either opens the menu bar, border and
 * annotation overlay or ends the share with a message. Two kinds of share exist side by side,
 * shareWinVM for one through a meeting or call and shareHighWinVM for a projection, and the bar's
 * actions go to whichever is set. wirelessRequest_ tells which answers belong here: it goes from
 * none to waiting, then to connected, or to cancelled when the share ends first. The listener at
 * the bottom receives the layer's events and runs them on the main thread while the controller
 * lives.
 */
#include "sharing/HomeShareController.h"

#include "sharing/ActivationPolicy.h"
#include "sharing/DesktopService.h"
#include "sharing/DesktopWindowOps.h"
#include "sharing/HomeShareListener.h"
#include "sharing/SharePickerPort.h"
#include "sharing/ShareMenuWindowController.h"
#include "sharing/TouchControlConsent.h"
#include "sharing/TouchControlMark.h"

#include "capture/SharedWindowState.h"
#include "core/Log.h"
#include "core/Tools.h"
#include "kit/AlertPresenter.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "media/CallCodes.h"
#include "media/LoginCodes.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <QDateTime>

namespace {

QString homeShareText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

QString homeFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The code as the result log writes it.
QString codeText(const WirelessShareCode& code)
{
    // Indexed by the variant's index, so the order must follow the order of its alternatives. The
    // assertion below compares the counts only: two names swapped would still compile and log the
    // wrong word.
    static const char* const names[] = {"connectSuccess", "random",  "room",   "p2p",   "shareOnlyJoin",
                                        "captureSuccess", "captureError", "wrong", "block", "logout",
                                        "offline",        "call",    "upgrade", "noExist", "limit",
                                        "lock",           "other"};
    static_assert(std::size(names) == std::variant_size_v<WirelessShareCode::variant>);
    // A valueless variant has variant_npos as its index, which would read far past the table.
    if (code.valueless_by_exception())
        return QString();
    QString text = QString::fromLatin1(names[code.index()]);
    // Only this code carries its values into the log. Both go through one arg() call, so a "%2"
    // inside a room id is not taken for a placeholder.
    if (const auto* c = std::get_if<WirelessShareCode::connectSuccess>(&code))
        text += QStringLiteral("(roomId: \"%1\", roomName: \"%2\")").arg(c->roomId, c->roomName);
    return text;
}

// The home window's message for a failed share to a number, and whether
// its button ends the share once more.
struct Failure {
    const char* key = nullptr;
    bool endOnButton = false;
};

// Maps a failed result to its text key. captureError shares its text with other but also sets
// endOnButton.
Failure failureFor(const WirelessShareCode& code)
{
    if (std::holds_alternative<WirelessShareCode::noExist>(code))
        return {"share_number_error"};
    if (std::holds_alternative<WirelessShareCode::limit>(code))
        return {"share_limit_error"};
    if (std::holds_alternative<WirelessShareCode::lock>(code))
        return {"share_lock_error"};
    if (std::holds_alternative<WirelessShareCode::call>(code))
        return {"device_busy"};
    if (std::holds_alternative<WirelessShareCode::other>(code))
        return {"share_failure"};
    if (std::holds_alternative<WirelessShareCode::captureError>(code))
        return {"share_failure", true};
    // Codes without a text of their own, such as block or offline, give a null key:
    // didWirelessShareStatus then ends the share without an alert.
    return {};
}

} // namespace

HomeShareHost::~HomeShareHost() = default;
SharePickerPort::~SharePickerPort() = default;
DesktopWindowOps::~DesktopWindowOps() = default;
HomeShareHooks::~HomeShareHooks() = default;
HomeShareOverlay::~HomeShareOverlay() = default;

HomeShareController::HomeShareController(HomeShareServices services, HomeShareHost& host, QObject* parent)
    : QObject(parent), s_(std::move(services)), host_(host), listener_(std::make_shared<HomeShareListener>(this))
{
    // The layer gets a listener rather than the controller itself, so the two can have different
    // lifetimes.
    if (s_.rtc)
        s_.rtc->addDelegate(listener_);
    bindProjection();
}

HomeShareController::~HomeShareController()
{
    if (s_.rtc)
        s_.rtc->removeDelegate(listener_);
    // Actions already queued for the main thread hold the listener's target. Emptying it turns
    // them into no-ops instead of calls on a destroyed controller.
    listener_->detach();
    closeBar();
    closeBorderWindow();
    delete touchControlMark;
}

bool HomeShareController::isMultiShare() const { return s_.isMultiShare && s_.isMultiShare(); }

// Null until openBar or adoptCallShare has supplied the window, and again after closeBar.
// changeSource relies on this to tell whether the share has connected.
ShareMenuController* HomeShareController::bar() const
{
    return shareWinMenuVC ? shareWinMenuVC->contentViewController() : nullptr;
}

void HomeShareController::operate(const ScreenShareOperateType& operation)
{
    if (s_.operateScreenShare)
        s_.operateScreenShare(operation);
}

void HomeShareController::sendProjection(const nlohmann::json& message)
{
    if (s_.hooks)
        s_.hooks->sendProjectionInfo(Tools::jsonString(message));
}

// --- Picker entries and choice ---------------------------------------------------

void HomeShareController::showShareWindowList(const QString& oriNumber, const QString& number, ShareJoinType type,
                                              bool isCloseMic, bool isCloseVideo, bool isRecvAudio)
{
    // Kept in members because didNewShare opens the picker again with the same values while the
    // share runs.
    this->oriNumber = oriNumber;
    this->number = number;
    this->type = type;
    this->isCloseMic = isCloseMic;
    this->isCloseVideo = isCloseVideo;
    this->isRecvAudio = isRecvAudio;
    logProcess(QStringLiteral("进入共享窗口选择界面"), LogProcessType::share);
    QPointer<HomeShareController> self(this);
    // The number is the one captured when the picker opened, while the microphone, video and audio
    // flags are read from the members when the choice is made.
    host_.toShareScreenWindowList(shareWinVM, [self, oriNumber](const ShareWindowViewModelPtr& vm, bool voice,
                                                               bool fluency) {
        if (!self || !vm)
            return;
        if (self->s_.desktop)
            self->s_.desktop->clearFullscreenDic();
        self->showShareWindow(oriNumber, vm, voice, fluency, self->isCloseMic, self->isCloseVideo,
                              self->isRecvAudio);
    });
}

void HomeShareController::showShareWindowList(const QVariant& value)
{
    // The variant must hold exactly a ShareScreenDevice; another type is ignored without opening
    // the picker.
    if (value.metaType() != QMetaType::fromType<ShareScreenDevice>())
        return;
    const ShareScreenDevice target = value.value<ShareScreenDevice>();
    logProcess(QStringLiteral("高速投屏前往选择窗口"), LogProcessType::share);
    QPointer<HomeShareController> self(this);
    host_.toShareScreenWindowList(shareHighWinVM, [self, target](const ShareWindowViewModelPtr& vm, bool voice,
                                                                bool fluency) {
        // A projection is not started here: the choice goes to the highSharePicked callback along
        // with the device captured when the picker opened.
        if (self && vm && self->highSharePicked)
            self->highSharePicked(target, vm, voice, fluency);
    });
}

void HomeShareController::showShareWindow(const QString& number, const ShareWindowViewModelPtr& vm,
                                          bool isShareVoice, bool isFluency, bool isCloseMic, bool isCloseVideo,
                                          bool isRecvAudio, const char* waitKey)
{
    if (!vm)
        return;
    // Read before the new value is written, since the picker was given shareWinVM and may hand the
    // same object back. With true running and false chosen, reading it afterwards would give false
    // on both sides and changeSource would send no change.
    const bool wasFluency = shareWinVM && shareWinVM->isFluency;
    vm->isShareVoice = isShareVoice;
    vm->isFluency = isFluency;
    logProcess(QStringLiteral("选择共享窗口：number:") + number + QStringLiteral(" isCloseMic: ") + homeFlag(isCloseMic) +
                   QStringLiteral(", isCloseVideo: ") + homeFlag(isCloseVideo) + QStringLiteral(", isRecvAudio: ") +
                   homeFlag(isRecvAudio) + QLatin1Char(' ') + vm->description(),
               LogProcessType::share);
    // With no share running this is a start, which returns after the request. With one running,
    // the same choice is a change of source or of its settings.
    if (!shareWinVM) {
        shareWinVM = vm;
        if (s_.desktop)
            s_.desktop->clearObservedState(vm->winID);
        QPointer<HomeShareController> self(this);
        // The button on the waiting alert is the way to give up: it records the attempt with
        // status 2 and ends the share, which marks the request cancelled.
        if (s_.alerts)
            s_.alerts->showProgressAlert(homeShareText(waitKey), std::nullopt, [self, number](AlertClickType) {
                if (!self)
                    return;
                if (self->s_.saveShareRecord)
                    self->s_.saveShareRecord(number, number, 2);
                self->didEndShare();
            });
        logProcess(QStringLiteral("开始投屏"), LogProcessType::share);
        // Set before the request goes out, because didWirelessShareStatus drops an answer that
        // finds the state at none.
        wirelessRequest_ = WirelessRequest::waiting;
        if (s_.rtc)
            s_.rtc->startWirelessShare(s_.ownNumber ? s_.ownNumber().value_or(QString()) : QString(), number,
                                       vm->winID, vm->pid, vm->isScreen, vm->isFluency,
                                       s_.nickName ? s_.nickName() : QString(), listener_, isCloseMic, isCloseVideo,
                                       isRecvAudio, isMultiShare(), type == ShareJoinType::forP2P);
        return;
    }
    changeSource(vm, isShareVoice, wasFluency);
}

void HomeShareController::changeSource(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool wasFluency)
{
    // What was observed on the old window has to go before a source is taken up; its frames and
    // deadlines would otherwise be applied to the new one.
    releaseWinTimer();
    if (shareViewModel) {
        shareViewModel->setShareVoice(isShareVoice);
        shareViewModel->setFluency(vm->isFluency);
    }
    host_.hideShareWindow();
    // The same window chosen again: the capture goes on, and only the settings, the border and the
    // observation are brought up to date.
    if (vm->winID == shareWinVM->winID) {
        pendingWhiteboardSourceChangeContext.reset();
        shareWinVM = vm;
        // The memory of windows visited for a presentation survives only while the source is in
        // play-switch mode.
        if (!vm->isPlaySwitchMode) {
            desktopObservedPresentationRestoreVM.reset();
            desktopObservedPresentationRestoreDeadline = 0;
            desktopObservedPresentationVisitedWindowIDs.clear();
        }
        // Sent only on a real change, judged against the value saved before the model was
        // overwritten.
        if (vm->isFluency != wasFluency)
            operate(ScreenShareOperateType::fluency{vm->isFluency});
        showWindowBorder(false, vm->winFrame, false, false);
        observerWindowsChanged();
        if (s_.rtc && s_.rtc->isRoomCall()) {
            QPointer<HomeShareController> self(this);
            rt::after(kFitDelay, this, [self] {
                if (self && self->s_.hooks)
                    self->s_.hooks->fitWhiteboardToBorder();
            });
        }
        return;
    }
    // Until the share has connected (its bar exists) the layer shares the
    // first source: following another one here would outline and annotate
    // a window that is not being sent.
    ShareMenuController* menu = bar();
    if (!menu) {
        logProcess(QStringLiteral("共享未连接，忽略切换共享窗口"), LogProcessType::share);
        return;
    }
    // Must be recorded before shareWinVM is replaced below, since the "from" half is read out of
    // it.
    pendingWhiteboardSourceChangeContext =
        ShareSourceChange{shareWinVM->winID, shareWinVM->pid, shareWinVM->isPlaySwitchMode,
                     vm->winID,         vm->pid,         vm->isPlaySwitchMode};
    logInfo(QStringLiteral("😁😁😁-----HomeViewController 记录白板换源上下文 fromWinID:%1 fromPid:%2 fromPlaySwitch:%3 "
                           "toWinID:%4 toPid:%5 toPlaySwitch:%6")
                .arg(shareWinVM->winID)
                .arg(shareWinVM->pid)
                .arg(homeFlag(shareWinVM->isPlaySwitchMode))
                .arg(vm->winID)
                .arg(vm->pid)
                .arg(homeFlag(vm->isPlaySwitchMode)));
    shareWinVM = vm;
    menu->setShareType(vm->isScreen ? ShareMenuType::wifiDesktop() : ShareMenuType::wifiWindow(vm->winID));
    menu->applyShareType();
    menu->needsTimer = true;
    // The bar leaves its paused state here, and the switch request carries the fact that it was
    // paused. Clearing the flag without remembering it would lose that for the layer.
    bool paused = false;
    if (menu->viewModel && menu->viewModel->isPuase) {
        menu->viewModel->setIsPuase(false);
        paused = true;
    }
    logProcess(QStringLiteral("切换共享投屏窗口"), LogProcessType::share);
    logInfo(QStringLiteral("😁😁😁-----===============|| 切换共享投屏窗口  %1 %2")
                .arg(vm->winID)
                .arg(rt::now().toString(Qt::ISODate)));
    // Set ahead of the request so that a captureSuccess coming back is handled as the result of
    // this switch rather than as the first start of a capture.
    switchRequested_ = true;
    operate(ScreenShareOperateType::switchShare{vm->winID, vm->pid, vm->isScreen, vm->isFluency, paused});
}

// Brings up everything that belongs to a connected share. It can run more than once for one share,
// so openBar reuses an existing window. The bar comes first, then the border for a window, then
// the overlay.
void HomeShareController::showScreenShareMenuWindow(const ShareWindowViewModelPtr& vm)
{
    if (!vm)
        return;
    logProcess(QStringLiteral("显示投屏菜单窗口"), LogProcessType::share);
    const bool inMeeting = s_.rtc && s_.rtc->isRoomCall();
    if (s_.rtc)
        s_.rtc->setShareDelegate(listener_);
    ShareMenuController* menu = openBar(vm, inMeeting);
    rt::NotificationCenter::defaultCenter().post(kJoinRoomSuccessNotify);
    // A whole screen gets neither a border nor window observation here; both follow a single
    // window's frame.
    if (!vm->isScreen) {
        showWindowBorder(true, vm->winFrame, false, true);
        observerWindowsChanged();
    }
    if (isMultiShare()) {
        // With several shares at once, no overlay is loaded on either path. When the hook returns
        // true, the projection's state below is left alone as well.
        if (s_.closeCallForShare && s_.closeCallForShare())
            return;
        if (shareWinVM) {
            menu->hideMediaInfo();
            shareHighWinVM.reset();
            device.reset();
        }
        return;
    }
    loadOverlay(vm);
}

ShareMenuController* HomeShareController::openBar(const ShareWindowViewModelPtr& vm, bool isRoomWireless)
{
    const ShareMenuType barType = vm->isScreen ? ShareMenuType::wifiDesktop() : ShareMenuType::wifiWindow(vm->winID);
    // The window is created once and reused until closeBar. Its content, type and model are set
    // afresh on each call.
    if (!shareWinMenuVC)
        shareWinMenuVC = new ShareMenuWindowController(s_.bar, true);
    ShareMenuController* menu = bar();
    menu->needsTimer = true;
    menu->setDelegate(this, this);
    menu->isRoomWireless = isRoomWireless;
    menu->setShareType(barType);
    menu->applyShareType();
    // Shown again for the running share (another of its connections came
    // up): a pause the user chose stays.
    const bool paused = shareViewModel && shareViewModel->isPuase;
    // The model is new on every call, so the pause read above has to be carried over and the bar
    // bound again below; otherwise it would keep showing the previous model.
    shareViewModel = std::make_shared<ShareMenuViewModel>();
    shareViewModel->setIsPuase(paused);
    shareViewModel->setBanMic(true);
    shareViewModel->setBanVideo(true);
    shareViewModel->setBanVoice(true);
    shareViewModel->setShareVoice(vm->isShareVoice);
    shareViewModel->setFluency(vm->isFluency);
    shareViewModel->setMemberCount(0);
    shareViewModel->captureDevice = nullptr;
    menu->viewModel = shareViewModel;
    menu->bindViewModel();
    placeBar(ShareMenuController::barWidth(isRoomWireless, barType, isMultiShare()));
    return menu;
}

void HomeShareController::placeBar(int width)
{
    const QRectF main = s_.mainScreen ? s_.mainScreen() : QRectF();
    // Without a main screen frame the bar is still shown, only not positioned. The greater width
    // wins: a default of 400 with a row of 460 places it at 460. The bar must exist before this is
    // called.
    if (!main.isEmpty()) {
        // Wider when its texts need it: paused, the row would draw them over
        // each other.
        shareWinMenuVC->place(main, std::max(width, bar()->rowWidth()));
        if (s_.desktopOps)
            s_.desktopOps->setSticky(shareWinMenuVC);
    }
    shareWinMenuVC->show();
    shareWinMenuVC->raise();
}

void HomeShareController::loadOverlay(const ShareWindowViewModelPtr& vm)
{
    const std::shared_ptr<XmppJoinRoomItem> room = s_.rtc ? s_.rtc->roomModule() : nullptr;
    // A room can only have come from s_.rtc, so the check on room also covers the pointer used
    // right after it. A share outside a room call gets no annotation overlay.
    if (!room || !s_.rtc->isRoomCall() || !s_.hooks)
        return;
    if (vm->isScreen) {
        s_.hooks->loadWhiteboard(true, s_.mainScreen ? s_.mainScreen() : QRectF(), room);
        return;
    }
    QPointer<HomeShareController> self(this);
    rt::after(kWindowOverlayDelay, this, [self, vm, room] {
        if (!self || !self->s_.desktop || !self->s_.hooks)
            return;
        // The frame is asked for after the delay instead of being taken from vm, as the window may
        // have moved meanwhile. An empty one means there is nothing to lay the overlay over, and
        // none is loaded.
        const QRectF rect = self->s_.desktop->getWinFrame(vm->winID).value(QStringLiteral("rect")).toRectF();
        if (rect.isEmpty())
            return;
        self->s_.hooks->loadWhiteboard(false, rect, room);
        // A second, later step fits the overlay to the border once it has been asked to load. It
        // checks the controller and the hooks again, because either may be gone by then.
        rt::after(kOverlayFitDelay, self, [self] {
            if (self && self->s_.hooks)
                self->s_.hooks->fitWhiteboardToBorder();
        });
    });
}

// --- Results ---------------------------------------------------------------------

void HomeShareController::logWirelessResult(bool isSuccess, const WirelessShareCode& code)
{
    // Uses no controller state, so the listener can log a result as it arrives, including one that
    // the controller then ignores.
    logProcess(QStringLiteral("无限投屏结果 isSuccess:") + homeFlag(isSuccess) + QStringLiteral(" code: ") + codeText(code),
               LogProcessType::share);
}

// Decides by the state of the request first and by the code second: an answer nobody waits for is
// dropped, one to a cancelled request is cleaned up, and only then does success or failure count.
void HomeShareController::didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code)
{
    // Another screen's share (a meeting's, a call's, a share-to-number
    // window's lookup): not this controller's to act on.
    if (wirelessRequest_ == WirelessRequest::none)
        return;
    if (s_.alerts)
        s_.alerts->hideProgressAlert();
    // Both conditions are needed: a success with another code does not mean that something is
    // being sent, so there would be nothing to stop.
    const bool started = isSuccess && (std::holds_alternative<WirelessShareCode::connectSuccess>(code) ||
                                       std::holds_alternative<WirelessShareCode::captureSuccess>(code));
    // The user gave up before the answer came. The state returns to none, so a further answer is
    // ignored, and a share that did start is stopped at the remote side.
    if (wirelessRequest_ == WirelessRequest::cancelled) {
        wirelessRequest_ = WirelessRequest::none;
        if (started)
            dropOrphanShare();
        return;
    }
    if (!shareWinVM) {
        wirelessRequest_ = WirelessRequest::none;
        return;
    }
    // Success with a code other than these two changes nothing and leaves the request in its
    // present state.
    if (isSuccess) {
        if (const auto* c = std::get_if<WirelessShareCode::connectSuccess>(&code)) {
            wirelessRequest_ = WirelessRequest::connected;
            connected(*c);
        }
        else if (std::holds_alternative<WirelessShareCode::captureSuccess>(code)) {
            // A switch made while paused is answered as a start of the capture.
            if (switchRequested_)
                shareSwitchResult(true);
            else
                activateSharedApplication(shareWinVM);
        }
        return;
    }
    // Cleared before didEndShare below. The answer has arrived, so leaving it at waiting would
    // have didEndShare mark the request cancelled and wait for a late answer.
    wirelessRequest_ = WirelessRequest::none;
    const Failure failure = failureFor(code);
    if (failure.key && s_.alerts) {
        QPointer<HomeShareController> self(this);
        AlertClickHandler onButton;
        if (failure.endOnButton)
            onButton = [self](AlertClickType) {
                if (self)
                    self->didEndShare();
            };
        s_.alerts->showTipsAlert(std::nullopt, homeShareText(failure.key), homeShareText("know_title"), QString(), QString(),
                                 std::nullopt, std::nullopt, true, 3, 400, onButton);
    }
    didEndShare();
}

void HomeShareController::connected(const WirelessShareCode::connectSuccess& result)
{
    handleActivationPolicyChange(true);
    if (s_.saveShareRecord)
        s_.saveShareRecord(result.roomId, result.roomName, 1);
    // shareDisconnected ends the share only while this is false; a value left from an earlier stop
    // by hand would make it ignore a dropped connection.
    isManualStop = false;
    showScreenShareMenuWindow(shareWinVM);
    host_.hideShareWindow();
    if (s_.sendDeviceCommand)
        s_.sendDeviceCommand(RTCDeviceCommandType::mic{true});
}

// The local state went with didEndShare, so only the sending and, for a person, the call are
// stopped. This repeats the stop already sent then, because the connection came up after it. The
// type can still be read, as didEndShare does not clear it.
void HomeShareController::dropOrphanShare()
{
    logWarning(QStringLiteral("共享已取消，结束迟到的投屏连接"));
    operate(ScreenShareOperateType::terminal{});
    if (type == ShareJoinType::forP2P && !isMultiShare() && s_.sendP2PDialCommand)
        s_.sendP2PDialCommand(RTCP2PDialCommandType::hangup{});
}

void HomeShareController::wirelessForScreenOnly(const QString& roomId, bool inviteMain, const QString& mainNumber)
{
    logProcess(QStringLiteral("无线投屏进入仅投屏模式"), LogProcessType::share);
    type = ShareJoinType::forRoom;
    // The id may be written in groups: "123 456 789" is passed on as "123456789".
    host_.toScreenOnlyMeeting(QString(roomId).remove(QLatin1Char(' ')), inviteMain, mainNumber);
}

// The call below needs its leading colons: without them the name would find this member instead of
// the free function.
void HomeShareController::handleActivationPolicyChange(bool isShare)
{
    logProcess(QStringLiteral("处理全屏space 切换ActivationPolicy"), LogProcessType::share);
    ::handleActivationPolicyChange(s_.activationPolicy, isShare);
}

void HomeShareController::didHighShareChangeMode(const SharedWindowState& state)
{
    logDebug(rt::now().toString(Qt::ISODate) + QStringLiteral(" ScreenRecorder 共享窗口状态 ") + state.description());
    ShareMenuController* menu = bar();
    if (!shareHighWinVM || !menu || shareHighWinVM->isScreen)
        return;
    // A reference of its own keeps this model for the delayed resume, even if the projection ends
    // or changes its source in between.
    const ShareWindowViewModelPtr vm = shareHighWinVM;
    // The first report that matches the known window id and frame only fills in the window's
    // modes. Nothing is sent, since the device already shows this source. Once isInited is set,
    // later reports go on to the switch below.
    if (state.activeWindowID() == vm->winID && state.frame() == vm->winFrame && !vm->isInited) {
        vm->isInited = true;
        vm->isFullscreen = state.isFullscreen();
        vm->isPresentationMode = state.isPresentationMode();
        return;
    }
    vm->isFullscreen = state.isFullscreen();
    vm->isPresentationMode = state.isPresentationMode();
    vm->winName = state.title();
    vm->winFrame = state.frame();
    vm->winID = state.activeWindowID();
    // The new source starts unpaused, so the bar must not go on showing a pause.
    if (menu->viewModel && menu->viewModel->isPuase)
        menu->viewModel->setIsPuase(false);
    const nlohmann::json message{{"Event", "NewShare"}, {"WindowId", vm->winID}};
    sendProjection(message);
    logProcess(QStringLiteral("高速投屏切换窗口") + Tools::jsonString(message), LogProcessType::share);
    QPointer<HomeShareController> self(this);
    rt::after(kResumeDelay, this, [self, vm] {
        if (self && self->s_.hooks)
            self->s_.hooks->resumeHighShareVideo(vm);
    });
}

// --- Ending ----------------------------------------------------------------------

void HomeShareController::didEndShare()
{
    AlertPresenter* alerts = s_.alerts;
    // Captures the alert pointer instead of the controller, so the action does not depend on the
    // controller still being there when it runs.
    Tools::runOnMain([alerts] {
        if (alerts)
            alerts->hideProgressAlert();
    });
    // Ended before its answer came: a late success of it stops the share.
    wirelessRequest_ = wirelessRequest_ == WirelessRequest::waiting ? WirelessRequest::cancelled
                                                                    : WirelessRequest::none;
    switchRequested_ = false;
    pendingWhiteboardSourceChangeContext.reset();
    recentPresentationSwitchContext.reset();
    desktopObservedCaptureSwitchKey.reset();
    desktopObservedCaptureSwitchDeadline = 0;
    desktopObservedPresentationRestoreVM.reset();
    desktopObservedPresentationRestoreDeadline = 0;
    desktopObservedPresentationVisitedWindowIDs.clear();
    if (shareWinVM) {
        handleActivationPolicyChange(false);
        if (s_.desktop) {
            s_.desktop->clearFullscreenDic();
            s_.desktop->clearObservedState(shareWinVM->winID);
        }
        // Dropped before the notification and the commands go out: if one of them leads back here,
        // this share is not ended twice. The window id needed above had to be read first.
        shareWinVM.reset();
        rt::NotificationCenter::defaultCenter().post(kExitRoomSuccessNotify);
        // A projection's fall-back that the real-time layer took to the
        // device as a person is a call of its own: hanging it up frees the
        // user for the next join, call or share.
        const bool toPerson = type != ShareJoinType::forRoom ||
                              (isProjectionFallback_ && s_.rtc && s_.rtc->callType() == RTCCallType::p2p);
        // Reset only after toPerson has used it, so that the next share does not inherit it.
        isProjectionFallback_ = false;
        if (toPerson && !isMultiShare() && s_.sendP2PDialCommand)
            s_.sendP2PDialCommand(RTCP2PDialCommandType::hangup{});
        operate(ScreenShareOperateType::terminal{});
        number.clear();
        if (ShareMenuController* menu = bar())
            menu->hideMediaInfo();
        if (s_.hooks)
            s_.hooks->closeWhiteboard();
    } else if (shareHighWinVM) {
        // A projection is told to stop before its own state is taken down, and no terminal or
        // hang-up command is sent for it.
        sendProjection({{"Event", "StopScreenShare"}});
        endProjection();
        if (s_.rtc)
            s_.rtc->setPresence(RTCPresenceStatus::online, false);
        device.reset();
    } else {
        // With no share of either kind, the bar, the border and the multi-share setting stay as
        // they are, so calling this again after an end does no harm to them.
        return;
    }
    // Has to follow the hang-up decision above, which still asks isMultiShare().
    if (s_.setMultiShare)
        s_.setMultiShare(false);
    closeBar();
    releaseWinTimer();
    closeBorderWindow();
}

// Takes over a share that is already running, without a request of its own. The state is set
// straight to connected so that later results, such as that of a switch, are accepted.
void HomeShareController::adoptCallShare(const ShareWindowViewModelPtr& vm, ShareMenuWindowController* bar)
{
    if (!vm || !bar)
        return;
    shareWinVM = vm;
    wirelessRequest_ = WirelessRequest::connected;
    // From here on the bar belongs to this controller: closeBar closes and deletes it.
    shareWinMenuVC = bar;
    ShareMenuController* menu = bar->contentViewController();
    menu->setDelegate(this, this);
    shareViewModel = menu->viewModel;
}

void HomeShareController::convertHighSpeedProjection()
{
    if (!shareHighWinVM)
        return;
    // A copy, so that resetting isInited does not alter the model the projection is still using
    // while it ends.
    auto vm = std::make_shared<ShareWindowViewModel>(*shareHighWinVM);
    vm->isInited = false;
    didEndShare();
    device.reset();
    // Assigned only now: had it been set earlier, didEndShare would have taken the branch for a
    // meeting share and dropped it instead of ending the projection.
    shareWinVM = vm;
}

void HomeShareController::closeBar()
{
    shareViewModel.reset();
    if (!shareWinMenuVC)
        return;
    // The delegates go first, so that closing the window cannot call back into a share that is
    // being ended.
    shareWinMenuVC->contentViewController()->setDelegate(nullptr, nullptr);
    shareWinMenuVC->close();
    // Deletion waits for the event loop, so a call that began in one of the bar's own handlers can
    // still return through it.
    shareWinMenuVC->deleteLater();
    shareWinMenuVC = nullptr;
}

// Cleans up after a failed or ended connection. With toMeeting, a projection that failed is tried
// again as a wireless share to the same device's number.
void HomeShareController::clearStatus(bool toMeeting, bool behangup)
{
    if (behangup)
        didEndShare();
    if (s_.rtc)
        s_.rtc->setPresence(RTCPresenceStatus::online, false);
    // If the hang-up above ended the projection, its device is gone and there is no fall-back.
    if (toMeeting && shareHighWinVM && device) {
        logProcess(QStringLiteral("高速投屏失败 转无线投屏"), LogProcessType::share);
        // The projection ends whole (its capture before the meeting share
        // starts its own); the same source goes to the device's number, and
        // the wait says so.
        const ShareWindowViewModelPtr vm = shareHighWinVM;
        const QString target = device->num;
        endProjection();
        // The fall-back sends no sound of the source and keeps microphone and camera closed;
        // fluency and receiving audio are on.
        showShareWindow(target, vm, false, true, true, true, true, "high_to_meeting");
        // True only if the source was really taken up. didEndShare uses it to hang up when the
        // layer reached the device as a person.
        isProjectionFallback_ = shareWinVM == vm;
        // A device that takes no media by a meeting either: the share ends
        // with a notice, as the projection's other failures do, within the
        // projection's bound counted from its start.
        QPointer<HomeShareController> self(this);
        const auto spent = std::chrono::duration_cast<rt::Millis>(rt::monotonicNow() - projectionStartedAt_);
        // The time already spent counts. With a bound of 20 s, 8 s spent leaves 12 s, while 25 s
        // would give minus 5 and is raised to 0, so the timer fires at once.
        const rt::Millis wait = std::clamp(kMeetingFallbackWait - spent, rt::Millis(0), kMeetingFallbackWait);
        meetingFallbackWait_ = rt::after(wait, this, [self, vm] {
            // Guards against acting on a newer share: the source must be the same object and its
            // request still unanswered.
            if (!self || self->shareWinVM != vm || self->wirelessRequest_ != WirelessRequest::waiting)
                return;
            logProcess(QStringLiteral("高速投屏转无线投屏超时"), LogProcessType::share);
            // Turns the waiting request into a cancelled one, so a connection that comes up after
            // the notice is stopped again.
            self->didEndShare();
            if (self->s_.alerts)
                self->s_.alerts->showTipsAlert(std::nullopt, l10n::text(QStringLiteral("projection_no_answer")),
                                               l10n::text(QStringLiteral("know_title")), QString(), QString());
        });
    }
    device.reset();
}

// Used both when the source changes and when the share ends. It stops the observation and returns
// every value measured on the old window to its starting point, so the next window is not compared
// with them.
void HomeShareController::releaseWinTimer()
{
    windowSizeTimer.cancel();
    windowSizeTimer = {};
    if (s_.stopObservingSharedWindow)
        s_.stopObservingSharedWindow();
    if (shareViewModel)
        shareViewModel->isWinMin = false;
    sourceStandIn.reset();
    // The tool bar may have been put away on account of the observed window; with the observation
    // over, nothing else here would bring it back.
    if (HomeShareOverlay* wb = overlay())
        wb->setToolBarAway(false);
    observedWindowFullscreenState = false;
    observedWindowTransitionDeadline = 0;
    observedWindowFrontmostGraceDeadline = 0;
    lastObservedWBFrame = QRectF();
    lastStableObservedContentRect = QRectF();
    lastObservedWindowLogKey.reset();
    lastSentWhiteboardResizeSize = QSize(0, 0);
    desktopObservedCaptureSwitchKey.reset();
    desktopObservedCaptureSwitchDeadline = 0;
}

// --- The bar's actions -----------------------------------------------------------

void HomeShareController::didManualEndShare() { isManualStop = true; }

// A meeting or call share is paused at the real-time layer. A projection has no such command, so
// its device is told to disable the video; the message leaves the sound out.
void HomeShareController::didPauseShare()
{
    if (shareWinVM)
        operate(ScreenShareOperateType::puase{});
    else if (shareHighWinVM)
        sendProjection({{"Event", "AudioVideoEnable"}, {"Type", "Video"}, {"Enable", false}});
}

void HomeShareController::didResumeShare()
{
    if (shareWinVM)
        operate(ScreenShareOperateType::resume{});
    else if (shareHighWinVM)
        sendProjection({{"Event", "AudioVideoEnable"}, {"Type", "Video"}, {"Enable", true}});
}

// During a share this reopens the picker with the remembered arguments, and the choice then goes
// through changeSource. A projection needs its device for this; without one nothing opens.
void HomeShareController::didNewShare()
{
    if (shareWinVM)
        showShareWindowList(oriNumber, number, type, isCloseMic, isCloseVideo, isRecvAudio);
    else if (shareHighWinVM && device)
        showShareWindowList(QVariant::fromValue(*device));
}

void HomeShareController::showWhiteboardTool()
{
    if (s_.hooks)
        s_.hooks->showWhiteboardTool();
}

void HomeShareController::didChangeFluency(bool isFluency)
{
    // Kept in step with the command, because showShareWindow compares the next choice with this
    // value.
    if (shareWinVM)
        shareWinVM->isFluency = isFluency;
    operate(ScreenShareOperateType::fluency{isFluency});
}

void HomeShareController::didShowShareMenu() { switchLaser(false); }

void HomeShareController::didHideShareMenu() { switchLaser(true); }

// The laser is off while the share menu is open and on again once it closes. The chosen tool is
// checked when the menu changes, not after the delay.
void HomeShareController::switchLaser(bool enable)
{
    if (!s_.hooks || !s_.hooks->isLaserToolSelected())
        return;
    QPointer<HomeShareController> self(this);
    rt::after(kLaserDelay, this, [self, enable] {
        if (!self || !self->s_.hooks)
            return;
        // The laser needs the overlay to receive the pointer. Switching it off only tells the
        // engine and leaves the overlay's input as it was.
        if (enable)
            self->s_.hooks->setOverlayIgnoresMouse(false);
        self->s_.hooks->sendWhiteboardMessage(QStringLiteral("tool_laserpen"),
                                              Tools::jsonString(nlohmann::json{{"enable", enable}}));
    });
}

// --- The listener ----------------------------------------------------------------

HomeShareListener::HomeShareListener(HomeShareController* share) : target_(std::make_shared<Target>())
{
    target_->share = share;
}

HomeShareListener::~HomeShareListener() = default;

void HomeShareListener::detach() { target_->share = nullptr; }

// Carries an event to the main thread. The action holds the shared target rather than the
// listener, so it can still run after the listener is released.
void HomeShareListener::onShare(std::function<void(HomeShareController&)> action)
{
    Tools::runOnMain([target = target_, action = std::move(action)] {
        // Checked when the action runs, not when it is queued, as the controller may have detached
        // in between.
        if (target->share)
            action(*target->share);
    });
}

void HomeShareListener::didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code)
{
    HomeShareController::logWirelessResult(isSuccess, code);
    // The code is captured by value: the reference is good only during this call, while the action
    // may run later.
    onShare([isSuccess, code](HomeShareController& share) { share.didWirelessShareStatus(isSuccess, code); });
}

void HomeShareListener::wirelessForScreenOnly(const QString& roomId, bool inviteMain, const QString& mainNumber)
{
    onShare([=](HomeShareController& share) { share.wirelessForScreenOnly(roomId, inviteMain, mainNumber); });
}

void HomeShareListener::showShareWindowList(const QString& oriNumber, const QString& number, ShareJoinType type,
                                            bool isCloseMic, bool isCloseVideo, bool isRecvAudio)
{
    onShare([=](HomeShareController& share) {
        share.showShareWindowList(oriNumber, number, type, isCloseMic, isCloseVideo, isRecvAudio);
    });
}

void HomeShareListener::showShareWindowList(const QVariant& device)
{
    onShare([device](HomeShareController& share) { share.showShareWindowList(device); });
}

void HomeShareListener::clearStatus(bool toMeeting, bool behangup)
{
    // The default capture copies both flags, so the action does not depend on this call's frame.
    onShare([=](HomeShareController& share) { share.clearStatus(toMeeting, behangup); });
}

void HomeShareListener::shareSwitchResult(bool success)
{
    // Logged on arrival, before the hop to the main thread, so the result is on record even when
    // no controller is left to take it.
    logProcess(QStringLiteral("切换投屏结果 ") + homeFlag(success), LogProcessType::share);
    onShare([success](HomeShareController& share) { share.shareSwitchResult(success); });
}
