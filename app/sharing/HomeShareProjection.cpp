// The home share's projection to a room device: start, switch of the
// projected source, the bar once the device shows it, failure and cancel,
// and the mark of the device's touch control.

#include "sharing/HomeShareController.h"

#include "sharing/DesktopService.h"
#include "sharing/HomeShareListener.h"
#include "sharing/ShareMenuWindowController.h"
#include "sharing/TouchControlConsent.h"
#include "sharing/TouchControlMark.h"

#include "core/Log.h"
#include "core/Tools.h"
#include "kit/AlertPresenter.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "media/LoginCodes.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

// Connects the two inputs of the projection: the picker's choice, which starts or switches it, and
// the touch consent, which shows or removes the mark. The connection has this object as its
// context and so ends with it.
void HomeShareController::bindProjection()
{
    highSharePicked = [this](const ShareScreenDevice& target, const ShareWindowViewModelPtr& vm, bool isShareVoice,
                             bool isFluency) {
        if (s_.desktop)
            s_.desktop->clearFullscreenDic();
        host_.hideShareWindow();
        didHighShareChangeMode4Lower(target, vm, isShareVoice, isFluency);
    };
    if (s_.touchConsent)
        connect(s_.touchConsent.get(), &TouchControlConsent::grantedChanged, this,
                [this](bool granted) { showTouchControlMark(granted); });
}

// Starts a projection, or switches the source of the one under way; the window watch also comes
// here through restartShare(). The voice and fluency choices are written into the caller's model,
// which is then kept as the projected one.
void HomeShareController::didHighShareChangeMode4Lower(const ShareScreenDevice& target,
                                                       const ShareWindowViewModelPtr& vm, bool isShareVoice,
                                                       bool isFluency)
{
    if (!vm)
        return;
    // The model is set from the first pick on, so it also covers the time of connecting. Only the
    // bar tells whether the device already shows the projection.
    if (shareHighWinVM) {
        ShareMenuController* menu = bar();
        host_.hideShareWindow();
        if (!menu) {
            // Not connected yet: the module still projects the first pick, so
            // the model stays with it.
            logProcess(QStringLiteral("高速投屏未连接，忽略切换窗口"), LogProcessType::share);
            return;
        }
        // Set only after the check for the bar, so an ignored pick changes neither the device nor
        // the model.
        device = target;
        vm->isShareVoice = isShareVoice;
        vm->isFluency = isFluency;
        if (shareViewModel) {
            shareViewModel->setShareVoice(isShareVoice);
            shareViewModel->setFluency(isFluency);
        }
        shareHighWinVM = vm;
        menu->setShareType(vm->isScreen ? ShareMenuType::wifiDesktop() : ShareMenuType::wifiWindow(vm->winID));
        menu->applyShareType();
        menu->needsTimer = true;
        // A switch ends a pause. The bar is put right here, but the device is told only after the
        // new source has been announced.
        bool wasPaused = false;
        if (menu->viewModel && menu->viewModel->isPuase) {
            menu->viewModel->setIsPuase(false);
            wasPaused = true;
        }
        // Window 42 is sent as WindowId 42. For a whole screen WindowId is 0, and the screen's ID
        // goes as text in ScreenName.
        nlohmann::json message{{"Event", "NewShare"}, {"WindowId", vm->isScreen ? 0 : vm->winID}};
        if (vm->isScreen)
            message["ScreenName"] = QString::number(vm->winID).toStdString();
        sendProjection(message);
        logProcess(QStringLiteral("高速投屏切换窗口") + Tools::jsonString(message), LogProcessType::share);
        if (wasPaused)
            sendProjection({{"Event", "AudioVideoEnable"}, {"Type", "Video"}, {"Enable", true}});
        // Comes after shareHighWinVM was replaced, because the window watch reads that model.
        followProjectedSource(vm);
        return;
    }
    device = target;
    vm->isShareVoice = isShareVoice;
    vm->isFluency = isFluency;
    // Set before anything is sent: a second pick while connecting must find it and take the branch
    // above.
    shareHighWinVM = vm;
    projectionStartedAt_ = rt::monotonicNow();
    if (s_.touchConsent)
        s_.touchConsent->startSession();
    // The alert may outlast this object, so its button goes through a guarded pointer.
    QPointer<HomeShareController> self(this);
    if (s_.alerts)
        s_.alerts->showProgressAlert(l10n::text(QStringLiteral("connecting_tips1")), std::nullopt,
                                     [self](AlertClickType) {
                                         if (self)
                                             self->cancelHighShareConnecting();
                                     });
    // A missing own number or JID is sent as an empty string, so the message has the same keys
    // each time.
    const nlohmann::json message{
        {"Event", "StartScreenShare"},
        {"Sink", (target.ip + QLatin1Char(':') + target.port).toStdString()},
        {"WindowId", vm->isScreen ? 0 : vm->winID},
        {"ZUVANORNum", (s_.ownNumber ? s_.ownNumber().value_or(QString()) : QString()).toStdString()},
        {"OwnJid", (s_.ownJid ? s_.ownJid() : QString()).toStdString()}};
    sendProjection(message);
    logProcess(QStringLiteral("开始高速投屏") + Tools::jsonString(message), LogProcessType::share);
    if (s_.startP2PDesktopShare)
        s_.startP2PDesktopShare(vm->winID, vm->pid, vm->isScreen, false);
}

// The device now shows the projection. If it was ended before this call came, the model is gone
// and nothing opens. A window also gets its border and watch, and its application is activated; a
// whole screen needs none of these.
void HomeShareController::showHighScreenShareMenuWindow()
{
    const ShareWindowViewModelPtr vm = shareHighWinVM;
    if (!vm)
        return;
    logProcess(QStringLiteral("高速投屏显示菜单窗口"), LogProcessType::share);
    if (device && s_.saveShareRecord)
        s_.saveShareRecord(device->num, device->nick, 0);
    openBar(vm, false);
    if (!vm->isScreen) {
        showWindowBorder(true, vm->winFrame, true, true);
        observerWindowsChanged();
        activateSharedApplication(vm);
    }
    // The whole main screen until the window follow narrows it.
    updateRemoteTarget(s_.mainScreen ? s_.mainScreen() : QRectF(), 0);
    if (s_.rtc)
        s_.rtc->setPresence(RTCPresenceStatus::call, false);
    rt::NotificationCenter::defaultCenter().post(kJoinRoomSuccessNotify);
    if (s_.touchConsent)
        s_.touchConsent->setProjecting();
}

// Moves the border, the remote control target and the watch to the new source after a switch.
void HomeShareController::followProjectedSource(const ShareWindowViewModelPtr& vm)
{
    if (vm->isScreen) {
        // No window to watch any more: the old one's watch and ring go.
        releaseWinTimer();
        showWindowBorder(false, QRectF(), false, false);
        const QRectF main = s_.mainScreen ? s_.mainScreen() : QRectF();
        // A screen model without a frame falls back to the main screen. The 0 stands in place of a
        // window ID, as there is none to follow.
        updateRemoteTarget(WindowGeometry::isZero(vm->winFrame) ? main : vm->winFrame, 0);
        return;
    }
    // The ring moves to the new window now (a full-screen one has none); the
    // watch, which reads the projected model on every tick, follows it.
    const bool fills = isFullscreenFrame(vm->winFrame);
    showWindowBorder(false, fills ? QRectF() : vm->winFrame, !fills, false);
    updateRemoteTarget(vm->winFrame, vm->winID);
    observerWindowsChanged();
    activateSharedApplication(vm);
}

// endProjection() leaves `device` set, so it is reset here. Otherwise restartShare() would still
// send a later window move down the projection path.
void HomeShareController::highShareError()
{
    logProcess(QStringLiteral("高速投屏错误"), LogProcessType::share);
    endProjection();
    if (s_.rtc)
        s_.rtc->setPresence(RTCPresenceStatus::online, false);
    device.reset();
}

// Takes down all that a projection set up. The model is reset last and tested first, so a second
// call does nothing. The bar is asked for before closeBar(), since both the notification and the
// media info depend on it.
void HomeShareController::endProjection()
{
    if (!shareHighWinVM)
        return;
    // Only a projection whose bar showed has hidden the home window.
    if (bar())
        rt::NotificationCenter::defaultCenter().post(kExitRoomSuccessNotify);
    if (s_.desktop)
        s_.desktop->clearFullscreenDic();
    if (ShareMenuController* menu = bar())
        menu->hideMediaInfo();
    closeBar();
    releaseWinTimer();
    closeBorderWindow();
    endProjectionCapture();
    shareHighWinVM.reset();
}

void HomeShareController::cancelHighShareConnecting()
{
    // The record names the device the projection went to.
    if (device && s_.saveShareRecord)
        s_.saveShareRecord(device->num, device->nick, 2);
    didEndShare();
}

// Control ends before the picture: first the touch consent, then remote control, then the
// projection itself.
void HomeShareController::endProjectionCapture()
{
    if (s_.touchConsent)
        s_.touchConsent->endSession();
    if (s_.hooks) {
        s_.hooks->endRemoteControl();
        s_.hooks->stopProjection();
    }
}

// The mark exists only while control is granted. A repeated grant keeps the same mark and just
// places and raises it again.
void HomeShareController::showTouchControlMark(bool granted)
{
    if (!granted) {
        delete touchControlMark;
        return;
    }
    if (!touchControlMark) {
        // Held weakly, so the mark does not keep the consent alive; once that is gone, using the
        // mark does nothing.
        std::weak_ptr<TouchControlConsent> consent = s_.touchConsent;
        touchControlMark = new TouchControlMark([consent] {
            if (const auto c = consent.lock())
                c->withdraw();
        });
    }
    // Without the bar the mark is still shown, only not placed under it.
    if (shareWinMenuVC)
        touchControlMark->placeUnder(shareWinMenuVC->frameGeometry());
    if (s_.desktopOps)
        s_.desktopOps->setSticky(touchControlMark);
    touchControlMark->show();
    touchControlMark->raise();
}

// --- The listener ----------------------------------------------------------------

void HomeShareListener::showHighScreenShareMenuWindow()
{
    // The model is tested when the queued call runs, not here, because the projection may have
    // ended in between.
    onShare([](HomeShareController& share) { share.showHighScreenShareMenuWindow(); });
}

void HomeShareListener::highShareError()
{
    onShare([](HomeShareController& share) { share.highShareError(); });
}
