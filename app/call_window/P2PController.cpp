/*
 * Runs a direct call's page from creation to close. Facade events reach it through
 * P2PCallListener, while buttons and application notifications are wired in addObservers. An
 * opener calls startConnectTimer, which counts down and, for an incoming call, sends the accept;
 * connectSuccessed then replaces the countdown with the running clock, and closeCall takes
 * everything down. These paths share isClosed_, which clearStatus sets once, so that a late reply
 * or a second close finds the call finished. Alert and dial callbacks hold the page through a
 * QPointer because it may be gone when they run.
 */
#include "call_window/P2PController.h"

#include "sharing/ShareMenuWindowController.h"

#include "call_window/CallShareWindows.h"
#include "call_window/CallWindowSupport.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/ScrollView.h"
#include "kit/TrackView.h"
#include "l10n/Localizer.h"
#include "media/CaptureDevice.h"
#include "media/RtcRemoteVideoView.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/MeetingImages.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/VoiceView.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

CallCommandPort::~CallCommandPort() = default;
CallWindowHost::~CallWindowHost() = default;

namespace {

// The call window's share of the facade's events; every one hops to the GUI
// thread and does nothing once the page is gone.
class P2PCallListener final : public RTCClientProtocol {
public:
    explicit P2PCallListener(P2PController* page) : page_(page) {}

    // `fn` must own what it needs, since it may run after the facade's call has returned. That is
    // why the overrides below capture their arguments by value, even those passed by reference.
    template <class Fn>
    void hop(Fn fn)
    {
        rt::onMain([page = page_, fn = std::move(fn)]() mutable {
            if (page)
                fn(*page);
        });
    }

    void didCallResult(CallStatusCode code, const QVariantMap& info) override
    {
        hop([code, info](P2PController& p) { p.didCallResult(code, info); });
    }
    void didP2PConnectionStatus(RTCConnectionStatus status, const QString& number) override
    {
        hop([status, number](P2PController& p) { p.didP2PConnectionStatus(status, number); });
    }
    void didCallAnswered(CallMediaType mediaType) override
    {
        hop([mediaType](P2PController& p) { p.didCallAnswered(mediaType); });
    }
    void didHangupCall() override
    {
        hop([](P2PController& p) { p.didHangupCall(); });
    }
    void didRemoteDeviceStatusModify(std::int64_t status) override
    {
        hop([status](P2PController& p) { p.didRemoteDeviceStatusModify(status); });
    }
    void didRemoteVideoViewP2P(const RtcRemoteVideoView& view, const std::optional<QSizeF>& size,
                               const std::optional<QString>&) override
    {
        // The wrapper travels along: an unparented view lives as long as one.
        hop([view, size](P2PController& p) { p.didRemoteVideoView(view, size); });
    }
    void didUpdateRemoteCursor(QPointF position) override
    {
        hop([position](P2PController& p) { p.didUpdateRemoteCursor(position); });
    }
    void didUpdateRemoteCursor(const QByteArray& imageData, QPointF position, QSizeF size) override
    {
        hop([imageData, position, size](P2PController& p) { p.didUpdateRemoteCursor(imageData, position, size); });
    }
    void didChangeLocalAudioLevel(std::int32_t level) override
    {
        hop([level](P2PController& p) { p.didChangeLocalAudioLevel(level); });
    }
    void didChangeRemoteAudioLevel(std::int32_t level) override
    {
        hop([level](P2PController& p) { p.didChangeRemoteAudioLevel(level); });
    }
    void didShareStatus(ScreenShareCode code) override
    {
        hop([code](P2PController& p) { p.didShareStatus(code); });
    }
    void shareSwitchResult(bool success) override
    {
        hop([success](P2PController& p) { p.shareSwitchResult(success); });
    }
    void didUpdateMediaStats(const std::vector<MediaInfo>& stats) override
    {
        hop([stats](P2PController& p) { p.didUpdateMediaStats(stats); });
    }

private:
    QPointer<P2PController> page_;
};

// Shorthand for looking up a text by its key, which must be Latin-1.
QString tr_(const char* key) { return l10n::text(QString::fromLatin1(key)); }

} // namespace

// --- creation ------------------------------------------------------------------

P2PController::P2PController(const Services& services, QWidget* parent) : QWidget(parent), s_(services)
{
    setObjectName(QStringLiteral("P2PController"));
    // Has to come first: the steps below work on its widgets, addObservers by connecting the
    // buttons and setupTitle by labelling them.
    setupUI();
    // viewDidLoad
    btnHide->setHidden(true);
    // The page keeps its own reference because the same object must be given to removeDelegate
    // later. The listener holds the page only weakly, so the two do not keep each other alive.
    listener_ = std::make_shared<P2PCallListener>(this);
    if (s_.rtc)
        s_.rtc->addDelegate(listener_);
    bindEvent();
    addObservers();
    // Both device lists are filled here, before an opener calls configure, which bans the
    // microphone or camera whose list is empty.
    setupAudioDevices();
    setupVideoDevices();
    setupTitle();
    if (s_.watchCameras)
        watchSystemCameras();
}

P2PController::~P2PController()
{
    // Repeats part of clearStatus on purpose: a page can be destroyed without having been closed,
    // and then nothing else has stopped the timers or removed the listener. The services are plain
    // pointers the page does not own, so `rtc` has to outlive it.
    connectTimer_.cancel();
    timer_.cancel();
    if (s_.rtc && listener_)
        s_.rtc->removeDelegate(listener_);
    hideDesktopToolWindow();
    hideMediaInfoWindow();
    windowSizeTimer.cancel();
    // These are null when no share window or border exists, and deleting null does nothing.
    delete shareWinVC.data();
    delete borderWinVC.data();
    // The own preview is the camera's: it outlives this call's panes.
    takeLocalView(nullptr);
}

std::shared_ptr<P2PController> P2PController::make(const Services& services)
{
    auto* page = new P2PController(services);
    QPointer<P2PController> guard(page);
    // The deleter uses deleteLater so that the last reference may be dropped from inside one of
    // the page's own handlers. The guard covers a page that a Qt parent has already deleted, which
    // must not be deleted again.
    return std::shared_ptr<P2PController>(page, [guard](P2PController*) {
        if (guard)
            guard->deleteLater();
    });
}

void P2PController::setBanVideo(bool value)
{
    // The icons are redrawn only on a real change; setting the same value again costs nothing.
    const bool changed = banVideo_ != value;
    banVideo_ = value;
    if (changed)
        applyButtonIcons();
}

void P2PController::setBanMic(bool value)
{
    const bool changed = banMic_ != value;
    banMic_ = value;
    // Set even when the value is unchanged, so the label is right after the first call too. It
    // names what a click will do: a banned microphone shows the text for opening it.
    btnMic->setTitle(tr_(banMic_ ? "open_mic1" : "close_mic"));
    if (changed)
        applyButtonIcons();
}

void P2PController::setBanVoice(bool value) { banVoice_ = value; }

void P2PController::mirrorBan()
{
    // The share bar keeps its own copy of the bans, so they are copied over whenever this is
    // called; without a share there is nothing to update.
    if (!shareViewModel)
        return;
    shareViewModel->setBanVideo(banVideo_);
    shareViewModel->setBanMic(banMic_);
    shareViewModel->setBanVoice(banVoice_);
}

void P2PController::setupRemoteName()
{
    // A missing contact, a missing name and an empty name all end in the same placeholder, so
    // remoteName is filled before titles use it.
    const std::optional<QString> name = contactItem ? contactItem->name : std::nullopt;
    remoteName = name && !name->isEmpty() ? *name : tr_("unknow");
    remoteShareName = remoteName + tr_("share_name_subfix");
}

// --- connect watchdog and clock ------------------------------------------------

void P2PController::startConnectTimer()
{
    // The device command carries the ban and not the on state: false switches the camera on, true
    // switches it off. A banned camera is left alone here.
    if (!banVideo_ && s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::video{false});
    // Cancelled first so that a repeated start does not leave two countdowns running.
    connectTimer_.cancel();
    // The first tick at once, then one a second.
    connectTimer_ = rt::every(rt::Millis(1000), this, [this] { connectTimeout(); }, rt::Millis(1000));
    connectTimeout();
    // A placed call has nothing more to do than wait for the peer. The rest answers an incoming
    // one.
    if (callType != CallType::incoming || !s_.commands)
        return;
    QPointer<P2PController> self(this);
    // The reply may come on another thread and after the page is gone or closed, so it hops and
    // checks both before touching anything. Success without call info counts as a failure, because
    // applyCallInfo needs it. On failure the call is closed from the alert's callback, after the
    // user has been told.
    s_.commands->sendP2PDialCommand(RTCP2PDialCommandTypeCases::accept{
        [self](CallStatusCode code, const std::optional<QVariantMap>& info) {
            rt::onMain([self, code, info] {
                if (!self || self->isClosed_)
                    return;
                if (code == CallStatusCode::success && info) {
                    self->applyCallInfo(*info);
                    self->connectSuccessed();
                    return;
                }
                QPointer<P2PController> page = self;
                if (self->s_.alerts)
                    self->s_.alerts->showTipsAlert(tr_("call_failed"), tr_("call_fail_defaut"), tr_("know_title"),
                                                   QString(), QString(), std::nullopt, std::nullopt, true, 3, 400,
                                                   [page](AlertClickType) {
                                                       if (page)
                                                           page->closeCall();
                                                   });
            });
        }});
    // Runs without waiting for the accept's reply, so the own preview is in the small pane while
    // the call connects. connectSuccessed sends the camera state again.
    s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::video{banVideo_});
    takeLocalView(s_.commands->localVideoView());
    isLocalLarge_ = false;
    placeVideo(localView_, smallScreen);
    // The panes traded places: each takes its own name and state again.
    updateRemoteMediaUI(remoteBanVideo(), remoteBanMic());
    updateLocalMediaUI();
}

void P2PController::connectTimeout()
{
    // With connectExpire at 60, the immediate tick leaves 59 and the tick at 59 s leaves 0; the
    // one at 60 s finds it below 1 and expires the call. The count stays at 0, so a further tick
    // would ask again, which closeCall ignores once the call is closed.
    if (connectExpire < 1) {
        QPointer<P2PController> self(this);
        rt::onMain([self] {
            if (self)
                self->connectExpired();
        });
        return;
    }
    --connectExpire;
}

void P2PController::connectExpired()
{
    // Silent: the peer gets a hang-up and the window closes.
    closeCall();
}

void P2PController::connectSuccessed()
{
    // Acts once per call: a second success report must not restart the clock, and one arriving
    // after the close must not bring the call back.
    if (isConnectSuccess_ || isClosed_)
        return;
    rt::NotificationCenter::defaultCenter().post(QStringLiteral("kJoinRoomSuccessNotify"));
    isConnectSuccess_ = true;
    if (s_.commands)
        s_.commands->setLocalVideoMirror(Settings::mirrorEffect());
    // Needs `screens`; without them the page runs with no tool strip.
    showDesktopToolWindow();
    if (s_.host)
        s_.host->setupTitle(tr_("p2p_title").arg(remoteName), false, false, false);
    // The peer takes the large pane and the own preview the small one. The flag is set before the
    // panes are filled and updated, so that they agree on who is where.
    isLocalLarge_ = false;
    placeVideo(remoteView_, largeScreen);
    updateLocalMediaUI();
    placeVideo(localView_, smallScreen);
    updateRemoteMediaUI(false, false);
    // Set before the clock starts, because time() returns without doing anything while there is no
    // start time.
    startTime = rt::now().toSecsSinceEpoch();
    timer_.cancel();
    timer_ = rt::every(rt::Millis(1000), this, [this] { time(); }, rt::Millis(1000));
    time();
    // The countdown has to stop here, or it would close the connected call when it ran out.
    connectTimer_.cancel();
    if (s_.commands) {
        // Sends the bans as they stand now, since the user may have changed them while waiting.
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::mic{banMic_});
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::video{banVideo_});
    }
    if (s_.rtc)
        s_.rtc->startMediaStats(true);
}

void P2PController::time()
{
    if (!startTime)
        return;
    // Worked out from the wall clock on each tick rather than by counting ticks, so a late or
    // missed tick does not make the call time drift.
    const QString text = callClockText(rt::now().toSecsSinceEpoch() - *startTime);
    if (s_.host)
        s_.host->updateTime(text);
    if (shareWinVC)
        shareWinVC->contentViewController()->lblTime->setText(text);
}

// --- ending --------------------------------------------------------------------

void P2PController::clearStatus(bool closeChat)
{
    // The single gate for ending a call. With `closeChat` the peer gets a hang-up; without it only
    // the call's resources are released, as when the call turns into a room. Either way isClosed_
    // is set, so a later closeCall does nothing, not even close the window.
    if (isClosed_)
        return;
    isClosed_ = true;
    timer_.cancel();
    connectTimer_.cancel();
    mediaInfos.clear();
    // Switches the camera off only if this call had it on. After the peer hung up nothing is sent.
    if (!banVideo_ && s_.commands && !peerHungUp_)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::video{true});
    if (s_.commands && !peerHungUp_) {
        if (closeChat)
            s_.commands->sendP2PDialCommand(RTCP2PDialCommandTypeCases::hangup{});
        else
            s_.commands->clearP2PResource();
    }
    // From here on the facade no longer reports to this page.
    if (s_.rtc && listener_)
        s_.rtc->removeDelegate(listener_);
}

void P2PController::closeCall()
{
    if (isClosed_)
        return;
    rt::NotificationCenter::defaultCenter().post(QStringLiteral("kExitRoomSuccessNotify"));
    // Taken down before the window closes: with its pointers cleared, the hide event of the call
    // window can no longer bring the strip up.
    hideDesktopToolWindow();
    clearStatus(true);
    hideShareWindow();
    hideMediaInfoWindow();
    if (s_.host) {
        // Resets title and clock first, so the frame does not keep this call's texts. By now
        // isClosed_ is set, and windowShouldClose would let the window go without asking.
        s_.host->setupTitle(QString(), false, false, false);
        s_.host->updateTime(QStringLiteral("00:00"));
        s_.host->closeWindow();
    }
}


void P2PController::setupTitle()
{
    btnVideo->setTitle(tr_("video_switch"));
    btnMic->setTitle(tr_(banMic_ ? "open_mic1" : "close_mic"));
    btnShareScreen->setTitle(tr_("share_title"));
    btnQuit->setTitle(tr_("quit_title"));
    btnMicDevice->setAccessibleName(tr_("audio_device_menu"));
    btnVideoDevice->setAccessibleName(tr_("camera_device_menu"));
    if (!s_.host)
        return;
    // Also runs when the language changes, so it has to pick the title by the call's state instead
    // of assuming it is still waiting.
    if (isConnectSuccess_)
        s_.host->setupTitle(tr_("p2p_title").arg(remoteName), false, false, false);
    else
        s_.host->setupTitle(tr_("waiting_pickup"), false, false, false);
}

// --- results -------------------------------------------------------------------

void P2PController::didCallResult(CallStatusCode code, const QVariantMap& info)
{
    // Off the GUI thread the whole call is posted again with copies of its arguments, and it is
    // dropped if the page has gone by then.
    if (!rt::isMainThread()) {
        QPointer<P2PController> self(this);
        rt::postToMain([self, code, info] {
            if (self)
                self->didCallResult(code, info);
        });
        return;
    }
    const std::optional<QVariantMap> details = info.isEmpty() ? std::nullopt : std::optional<QVariantMap>(info);
    // A set callback takes over the result completely: neither the preview is reset nor an alert
    // shown.
    if (statusCallback) {
        statusCallback(code, details);
        return;
    }
    if (code == CallStatusCode::success) {
        resetLocalVideoView(details);
        return;
    }
    // A code without a message of its own falls back to the general failure text.
    const std::optional<QString> key = callStatusMessageKey(code);
    showCallAlert(tr_("call_failed"), l10n::text(key.value_or(QStringLiteral("call_fail_defaut"))));
}

void P2PController::showCallAlert(const QString& title, const QString& message)
{
    if (!s_.alerts || (title.trimmed().isEmpty() && message.trimmed().isEmpty()))
        return;
    QPointer<P2PController> self(this);
    // The call is closed from the alert's callback, so the reason stays readable until the alert
    // is done, whichever click type it reports.
    s_.alerts->showTipsAlert(title, message, tr_("know_title"), QString(), QString(), std::nullopt, std::nullopt, true,
                             3, 400, [self](AlertClickType) {
                                 if (self)
                                     self->closeCall();
                             });
}

bool P2PController::windowShouldClose()
{
    if (isClosed_)
        return true;
    // The answer comes later, so the window is told to stay open for now. Confirming leads to
    // closeCall, which closes it through the host.
    showCloseConfirmation(true, true);
    return false;
}

void P2PController::clickQuit() { showCloseConfirmation(false, false); }

void P2PController::showCloseConfirmation(bool countdown, bool withKnowTitle)
{
    if (!s_.alerts)
        return;
    QPointer<P2PController> self(this);
    s_.alerts->showTipsAlert(tr_("call_terminate_title"), tr_("call_terminate_tips"),
                             tr_(withKnowTitle ? "know_title" : "confirm"), tr_("cancel"), QString(), std::nullopt,
                             std::nullopt, countdown, 3, 400, [self](AlertClickType type) {
                                 // The call can end while the question is open, for example when
                                 // the peer hangs up, so the state is checked again here. Other
                                 // answers leave the call running.
                                 if (type == AlertClickType::confirm && self && !self->isClosed_)
                                     self->closeCall();
                             });
}

void P2PController::checkMediaAccess(PopoverType type, const std::function<void(bool)>& completion)
{
    // Here access is granted when the device exists.
    bool granted = true;
    QString message;
    if (type == PopoverType::video) {
        granted = !videoDevices.empty();
        message = tr_("video_access_error");
    } else if (type == PopoverType::mic) {
        granted = !inputDevices.empty();
        message = tr_("voice_access_error");
    }
    if (!granted && s_.alerts)
        s_.alerts->showTipsAlert(std::nullopt, message, tr_("access_confirm_setting"), tr_("confirm"), QString(),
                                 std::nullopt, std::nullopt, false, 3, 400, {});
    // Called for both outcomes, so the caller has to look at the flag. A type other than video or
    // mic passes as granted.
    completion(granted);
}

// --- observers -----------------------------------------------------------------

void P2PController::addObservers()
{
    connect(btnMicDevice, &QAbstractButton::clicked, this, [this] { clickMicArrow(); });
    connect(btnVideoDevice, &QAbstractButton::clicked, this, [this] { clickVideoArrow(); });
    connect(btnVideo, &QAbstractButton::clicked, this, [this] { clickVideo(); });
    connect(btnMic, &QAbstractButton::clicked, this, [this] { clickMic(); });
    connect(btnQuit, &QAbstractButton::clicked, this, [this] { clickQuit(); });
    connect(btnShareScreen, &QAbstractButton::clicked, this, [this] { clickShare(); });
    smallScreen->mouseEnterHandler = [this](QEvent*) { btnHide->setHidden(false); };
    // With the small pane collapsed the button stays visible, as it is the way to bring the pane
    // back.
    smallScreen->mouseExitHandler = [this](QEvent*) {
        if (!isSmallHide_)
            btnHide->setHidden(true);
    };
    smallScreen->mouseDownHandler = [this](QMouseEvent*) { swapPanes(); };
    connect(btnHide, &QAbstractButton::clicked, this, [this] { toggleSmallPane(); });

    // Notifications arrive on the GUI thread.
    auto& center = rt::NotificationCenter::defaultCenter();
    QPointer<P2PController> self(this);
    // Wraps handlers that need no data from the notification. Each is registered in bag_, which
    // ends the subscriptions with the page, and also checks the page before running.
    const auto observe = [&](const QString& name, std::function<void()> fn) {
        center.observe(name, this, [self, fn = std::move(fn)](const rt::Notification&) {
                  if (self)
                      fn();
              })
            .disposed(bag_);
    };
    observe(QStringLiteral("audioDeviceListDidChange"), [this] { setupAudioDevices(); });
    // A new default microphone changes the local state as well as the list, so the local panes are
    // refreshed too.
    observe(QStringLiteral("defaultInputDeviceDidChange"), [this] {
        setupAudioDevices();
        updateLocalMediaUI();
    });
    observe(QStringLiteral("defaultOutputDeviceDidChange"), [this] { setupAudioDevices(); });
    observe(QStringLiteral("logout_notify"), [this] { closeCall(); });
    observe(QStringLiteral("app_terminal_notify"), [this] { closeCall(); });
    // The call goes on as a room: its resources are released without hanging up, and the window
    // stays open.
    observe(QStringLiteral("kP2PToRoomNotify"), [this] { clearStatus(false); });
    // Registered directly because it needs the notification's userInfo, which the helper above
    // drops.
    center
        .observe(QStringLiteral("k_End_Share"), this,
                 [self](const rt::Notification& n) {
                     if (self)
                         self->endShareNotified(n.userInfo);
                 })
        .disposed(bag_);
    observe(QStringLiteral("nickname_change_notify"), [this] { updateLocalInfo(); });
    observe(QStringLiteral("avatar_change_notify"), [this] { updateLocalInfo(); });
    observe(QStringLiteral("didCaptureVideoFrameNotify"), [this] {
        // Guards the view that is current now. Within the 200 ms it may be destroyed, and then
        // nothing is done.
        QPointer<QWidget> view = localView_;
        rt::after(rt::Millis(200), this, [view] {
            if (view)
                view->updateGeometry();
        });
    });
    center
        .observe(QStringLiteral("k_Setup_Mirror_Effect_Notify_Name"), this,
                 [commands = s_.commands](const rt::Notification&) {
                     if (commands)
                         commands->setLocalVideoMirror(Settings::mirrorEffect());
                 })
        .disposed(bag_);
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [this] { setupTitle(); });

    // Audio levels can arrive far more often than the panes need repainting, so both sides go
    // through a 100 ms throttle before the level views are updated.
    localThrottle_ = std::make_unique<LevelThrottle>(rt::Millis(100), this, [this](qint32 l) { updateLocalLevel(l); });
    remoteThrottle_ =
        std::make_unique<LevelThrottle>(rt::Millis(100), this, [this](qint32 l) { updateRemoteLevel(l); });
}

void P2PController::pushLocalLevel(qint32 level)
{
    // The throttles are made in addObservers, after the listener is registered; a level pushed
    // earlier is dropped.
    if (localThrottle_)
        localThrottle_->push(level);
}

void P2PController::pushRemoteLevel(qint32 level)
{
    if (remoteThrottle_)
        remoteThrottle_->push(level);
}

// --- auxiliary windows ---------------------------------------------------------

void P2PController::showDesktopToolWindow()
{
    if (isDesktopToolShow || !s_.screens)
        return;
    isDesktopToolShow = true;
    if (!desktopToolWinVC)
        desktopToolWinVC = new ConferenceToolWindowController();
    desktopToolVC = new ConferenceToolController(*s_.screens);
    desktopToolVC->mainWindow = s_.host ? s_.host->callWindow() : nullptr;
    desktopToolWinVC->setContentViewController(desktopToolVC);
    desktopToolWinVC->placeOnFirstScreen(*s_.screens);
    // The strip follows the call window's state through eventFilter. Qt drops the filter by itself
    // when this page is destroyed.
    if (QWidget* window = s_.host ? s_.host->callWindow() : nullptr)
        window->installEventFilter(this);
    updateDesktopToolVisibility();
}

void P2PController::showSpeaker(const QString& name, qint32 level)
{
    if (!desktopToolVC)
        return;
    desktopToolVC->updateVoiceLevel(name, level);
}

void P2PController::updateDesktopToolVisibility()
{
    if (!desktopToolWinVC || !desktopToolVC)
        return;
    // It stands in for the call window while that is out of sight (hidden
    // for a share, minimised), whoever speaks: over it, it would cover the
    // call's own view.
    QWidget* window = s_.host ? s_.host->callWindow() : nullptr;
    // Qt still reports a minimised window as visible, so that case is tested separately. With no
    // call window at all the strip is shown.
    desktopToolWinVC->setVisible(!window || !window->isVisible() || window->isMinimized());
}

bool P2PController::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    // Compares with the host's current window, so events of other watched objects do not move the
    // strip. The event is passed on and never swallowed here.
    if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange) && s_.host &&
        watched == s_.host->callWindow())
        updateDesktopToolVisibility();
    return QWidget::eventFilter(watched, event);
}

void P2PController::hideDesktopToolWindow()
{
    if (desktopToolWinVC) {
        desktopToolWinVC->close();
        // Deleted later, since this can run while the window is still handling an event. Safe to
        // call twice: the pointers are cleared below and the second call finds nothing.
        desktopToolWinVC->deleteLater();
    }
    desktopToolWinVC = nullptr;
    desktopToolVC = nullptr;
}

void P2PController::showMediaInfoWindow()
{
    if (!mediaWinVC) {
        auto* window = new CallStatsWindow();
        const std::optional<QRect> visible = s_.screens ? s_.screens->firstScreenAvailableGeometry() : std::nullopt;
        const QRect area = visible.value_or(QRect(0, 0, 1440, 900));
        // Leaves 200 above and below, but is never lower than 200. The fallback area of 1440 by
        // 900 gives a window 960 by 500 at x 240, y 200; an area 500 high would leave 100 and so
        // gets 200.
        const int height = std::max(200, area.height() - 400);
        window->setGeometry(area.x() + (area.width() - 960) / 2, area.y() + 200, 960, height);
        window->setMinimumSize(960, height);
        mediaWinVC = window;
    }
    // Works as a toggle: a second request while the statistics are shown hides them.
    if (isShowMediaInfo) {
        hideMediaInfoWindow();
        return;
    }
    isShowMediaInfo = true;
    mediaWinVC->show();
    showMediaInfos();
}

void P2PController::showMediaInfos()
{
    // Does nothing while the window is closed. The rows are handed over before the height is
    // updated, so the height can follow the new rows.
    if (!mediaWinVC)
        return;
    mediaWinVC->setMediaInfos(mediaInfos);
    mediaWinVC->updateTableHeight();
}

void P2PController::hideMediaInfoWindow()
{
    isShowMediaInfo = false;
    if (mediaWinVC)
        mediaWinVC->close();
    // Cleared so that the next request builds a new window, placed by the screen's size at that
    // time.
    mediaWinVC = nullptr;
}
