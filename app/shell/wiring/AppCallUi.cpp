/*
 * Puts meeting pages and direct-call pages into one lazily made conference window and connects
 * them to the client, the alerts and the home page's share. Opening a page goes through window(),
 * hands the page its services and makes it the window's content; the join or dial follows. Closing
 * the window passes through eventFilter(), which may refuse, and otherwise releases the content on
 * a later turn of the event loop. joinGeneration_ ties that late release to the content it was
 * meant for, so code that installs a page must bump it.
 */
#include "shell/wiring/AppCallUi.h"

#include "shell/wiring/AppMeetingServices.h"
#include "shell/wiring/AppSharing.h"
#include "shell/wiring/RtcMeetingMedia.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "l10n/Localizer.h"
#include "meeting_controller/ConferenceController.h"
#include "meeting_window/ConferenceWindowController.h"
#include "meeting_window/ContainerController.h"
#include "rtc/RTCClient.h"

#include "call_window/ConferenceCallWindowHost.h"
#include "call_window/P2PController.h"
#include "call_window/RtcCallCommands.h"
#include "call_window/X11DesktopWindowOps.h"
#include "sharing/HomeShareController.h"
#include "sharing/HomeShareListener.h"
#include "capture/ScreenRecorder.h"
#include "capture/X11WindowServer.h"
#include "sharing/DesktopWindowService.h"
#include "meeting_panels/FluentUIEmoji.h"
#include "meeting_panels/RecvController.h"
#include "meeting_window/ScreenInfo.h"

#include <QPointer>
#include <QTimer>
#include "webrtc/AudioDeviceModule.h"

#include "kit/AlertPresenter.h"

#include <QCloseEvent>
#include <QEvent>

namespace {

// The meeting page builds its first sources once its meeting is joined; the
// own name and picture follow the account until renamed in the meeting.
class AppConferencePage final : public ConferenceController {
public:
    using ConferenceController::ConferenceController;
    void joinSuccess(bool isRejoin, bool isWirelessScreenJoin, bool isP2PToRoom) override
    {
        // The own source is refreshed before the base class handles the join, and only for the
        // page's first success; a later one on the same page goes straight to the base class.
        if (!handedOver_) {
            handedOver_ = true;
            refreshOwnSource();
        }
        ConferenceController::joinSuccess(isRejoin, isWirelessScreenJoin, isP2PToRoom);
    }

private:
    bool handedOver_ = false;
};

} // namespace

// The screen recorder as the call page's tracker of a shared window.
class AppCallUiRecorderTracker final : public SharedWindowTracker {
public:
    void startObservingSharedWindow(std::int32_t windowID, std::int32_t pid, const QString& title,
                                    const QRectF& frame) override
    {
        ScreenRecorder::shared().startObservingSharedWindow(windowID, pid, title, frame);
    }
    void stopObservingSharedWindow() override { ScreenRecorder::shared().stopObservingSharedWindow(); }
    std::optional<SharedWindowState> sharedWindowState() const override
    {
        return ScreenRecorder::shared().sharedWindowState.value();
    }
};

// Owns the objects behind a direct-call page. services() hands out raw pointers to these members,
// so this struct must outlive each page that was given them.
struct AppCallUi::CallParts {
    CallParts(ConferenceWindowController* window, std::shared_ptr<RTCClient> client, AlertPresenter* alerts)
        : commands(std::move(client)), host(window), picker(wiring::makeCallSharePicker(alerts))
    {
    }
    RtcCallCommands commands;
    ConferenceCallWindowHost host;
    RtcAudioDevices audio;
    X11DesktopWindowOps desktopOps;
    X11WindowServer windowServer;
    AppCallUiRecorderTracker recorder;
    std::unique_ptr<SharePickerPort> picker;

    // What every direct-call page is given.
    P2PController::Services services(RtcClientPort* rtc, const AppCallUi::Hooks& hooks, const ScreenInfo* screens,
                                     const AppCallUi::ClientSource& source)
    {
        P2PController::Services s;
        s.rtc = rtc;
        s.commands = &commands;
        s.audio = &audio;
        s.alerts = hooks.alerts;
        s.host = &host;
        s.screens = screens;
        s.watchCameras = true;
        s.desktopOps = &desktopOps;
        s.windowServer = &windowServer;
        s.recorder = &recorder;
        s.picker = picker.get();
        s.shareBar = wiring::shareBarServices(hooks.alerts, source);
        // The share bar and the call page work on the same audio object.
        s.shareBar.audio = &audio;
        s.desktop = &DesktopService::shareInstance();
        s.isMultiShare = hooks.isMultiShare;
        return s;
    }
};

// The parameter is moved from at once, so the later initialisers read source_. That works because
// source_ is declared, and therefore initialised, before media_ and meetingServices_.
AppCallUi::AppCallUi(ClientSource source, Hooks hooks)
    : source_(std::move(source)), hooks_(std::move(hooks)), media_(std::make_unique<RtcMeetingMedia>(source_)),
      screens_(std::make_unique<QtScreenInfo>()),
      meetingServices_(std::make_unique<wiring::MeetingServices>(source_))
{
}

AppCallUi::~AppCallUi()
{
    // The window and its page go while media_, screens_, callParts_ and meetingServices_ are still
    // alive; as members they are destroyed only after this body, and the pages hold pointers or
    // references into them.
    if (window_) {
        // The page is held by the window's shared pointer, not by Qt.
        window_->clearContent();
        delete window_.data();
    }
}

ConferenceWindowController* AppCallUi::window()
{
    // window_ is a QPointer, so it turns null if the window is deleted elsewhere, and the next
    // call then makes a new one.
    if (window_)
        return window_;
    // source_() is dereferenced directly, so it must return a client by the time the window is
    // first needed.
    auto* w = new ConferenceWindowController(*source_());
    w->setObjectName(QStringLiteral("ConferenceWindow"));
    w->alerts = hooks_.alerts;
    w->screens = screens_.get();
    w->isMultiShare = hooks_.isMultiShare;
    w->sendRoomLeave = [this] { sendLeave(); };
    // The lambda gets its own copy of the source and asks it for the client at each command, so
    // the window's callback keeps no RTCClient alive.
    ClientSource source = source_;
    w->sendP2PDialCommand = [source](const RTCP2PDialCommandType& command) { source()->sendP2PDialCommand(command); };
    // A meeting joined from the contacts tab answers its own password errors no more.
    w->clearContactJoin = [] { Settings::isJoinFromContacts = false; };
    w->installEventFilter(this);
    window_ = w;
    return w;
}

// Even this const getter creates the window when there is none, hence the cast. To look without
// creating, the other getters test window_ first.
QWidget* AppCallUi::conferenceWindow() const { return const_cast<AppCallUi*>(this)->window(); }

ConferenceController* AppCallUi::meetingPage() const
{
    if (!window_)
        return nullptr;
    return dynamic_cast<ConferenceController*>(window_->meetingPage().get());
}

CallUi::ConferenceContent AppCallUi::conferenceContent() const
{
    // Reports none rather than making a window. A meeting page is looked for before a call page.
    if (!window_)
        return ConferenceContent::none;
    if (window_->meetingPage())
        return ConferenceContent::meeting;
    if (window_->callPage())
        return ConferenceContent::call;
    return ConferenceContent::none;
}

bool AppCallUi::conferenceShareRunning() const
{
    // With a meeting page up its answer is final; the call page is asked only when there is no
    // meeting page.
    if (const ConferenceController* meeting = meetingPage())
        return meeting->hasShareWinVM || meeting->shareWinVM;
    if (const P2PController* call = callPage())
        return call->shareWinVM != nullptr;
    return false;
}

void AppCallUi::hideDesktopToolWindow()
{
    if (P2PController* call = callPage())
        call->hideDesktopToolWindow();
}

void AppCallUi::installConferenceController()
{
    ConferenceWindowController* w = window();
    // A release still queued from an earlier close now sees a different generation and leaves the
    // new page alone.
    ++joinGeneration_;
    auto page = std::make_shared<AppConferencePage>(*source_(), *media_);
    page->environment.alerts = hooks_.alerts;
    page->environment.screens = screens_.get();
    page->environment.homeWindowUp = hooks_.homeWindowUp;
    page->environment.isMultiShare = hooks_.isMultiShare;
    page->environment.sendLeave = [this] { sendLeave(); };
    meetingServices_->bind(*page);
    // The page container below the toolbar, reporting back to the page.
    ConferenceController* raw = page.get();
    // These callbacks end up in a container that is handed to the page itself. They capture the
    // raw pointer because a shared pointer could keep the page alive through its own container.
    ContainerCallbacks callbacks;
    callbacks.loadVideoCallback = [raw](const ConferenceSources& shown) { raw->requestVisibleVideo(shown); };
    callbacks.exitGallaryCallback = [raw] { raw->exitGalleryLayout(); };
    callbacks.wbtoolEnableCallback = [raw](const QString& type, bool enabled) {
        raw->setWhiteboardToolButton(type, enabled);
    };
    callbacks.bgColorSwitchCallback = [raw](bool dark) { raw->switchWhiteboardBackground(dark); };
    callbacks.historyDealedCallback = [raw](bool) { raw->whiteboardHistoryDealt(); };
    callbacks.laserActiveCallback = [raw](bool active) { raw->setLaserActive(active); };
    auto* container = new ContainerController(*source_(), std::move(callbacks), raw);
    container->setObjectName(QStringLiteral("ContainerController"));
    container->lower();
    page->setContainerVC(container);
    // From here the window shares ownership of the page; the local pointer ends with this method.
    w->setMeetingPage(page);
    w->noteJoinStarted();
    // Loaded as it becomes the content: it listens to the facade from the join on.
    page->viewDidLoad();
    page->viewDidAppear();
    const auto& order = FluentUIEmoji::panelOrder();
    page->setReactionEmojis({order.begin(), order.end()});
}

void AppCallUi::setJoinFields(const JoinFields& f)
{
    // The window takes all the fields, a meeting page only the six it has a use for here. Without
    // a meeting page the values stay on the window alone, so a page has to be installed first to
    // receive them.
    ConferenceWindowController* w = window();
    w->isP2PToRoom = f.isP2PToRoom;
    w->isFromJoin = f.isFromJoin;
    w->callType = f.callType;
    w->banVideo = f.banVideo;
    w->banMic = f.banMic;
    w->roomNum = f.roomNum;
    w->roomPwd = f.roomPwd;
    w->isStopRecvAudio = f.isStopRecvAudio;
    w->isScreenOnly = f.isScreenOnly;
    w->isWirelessScreenJoin = f.isWirelessScreenJoin;
    w->inviteMain = f.inviteMain;
    w->mainNumber = f.mainNumber;
    if (ConferenceController* page = meetingPage()) {
        page->callType = f.callType;
        page->roomNum = f.roomNum;
        page->roomPwd = f.roomPwd;
        page->banVideo = f.banVideo;
        page->setBanMic(f.banMic);
        page->isP2PToRoom = f.isP2PToRoom;
    }
}

void AppCallUi::openConferencePage(const JoinFields& fields)
{
    // The page comes first: setJoinFields() writes to the page that is current, which would
    // otherwise be the previous one or none.
    installConferenceController();
    setJoinFields(fields);
}

bool AppCallUi::hasRunningCall() const { return window_ && window_->callPage(); }

void AppCallUi::closeCall()
{
    if (!hasRunningCall())
        return;
    // The page ends its call while the window still holds it; only then is the content let go.
    window_->callPage()->closeCall();
    window_->clearContent();
}

void AppCallUi::roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin)
{
    ConferenceWindowController* w = window();
    // An existing meeting page is kept, together with the fields set on it, so a rejoin does not
    // start from a new page. openConferencePage() differs in that it installs a new one each time.
    if (!meetingPage())
        installConferenceController();
    // The window shows itself with the page once the meeting is joined.
    w->roomCall(isRejoin, isScreenOnly, isWirelessScreenJoin);
}

void AppCallUi::sendLeave()
{
    source_()->sendRoomCommand(RTCRoomCommandType(RTCRoomCommandTypeCases::leave{}));
}

void AppCallUi::clean(bool closeChat)
{
    if (window_)
        window_->clean(closeChat);
}

void AppCallUi::closeConferenceWindow()
{
    if (!window_)
        return;
    // The application closes it: no question to the user (the call that
    // asked has ended, or is ending, when this runs).
    closingWithoutAsking_ = true;
    // close() delivers the close event before it returns, so the flag covers just this one event.
    // It skips only the question: eventFilter() still sends the leave and queues the release.
    window_->close();
    closingWithoutAsking_ = false;
}

bool AppCallUi::eventFilter(QObject* watched, QEvent* event)
{
    // A running call asks before the window closes.
    if (event->type() == QEvent::Close && watched == window_ && !closingWithoutAsking_) {
        // Returning true stops the event here, so the window does not see it and the content
        // stays. This comes before the leave and the release below, which a refused close must not
        // start.
        if (P2PController* call = callPage(); call && !call->windowShouldClose()) {
            event->ignore();
            return true;
        }
    }
    // Closing the window leaves what it holds.
    if (event->type() == QEvent::Close && watched == window_ && window_->hasContent()) {
        // Each close takes a new generation, so of two closes in a row only the later one's
        // release still matches.
        ++joinGeneration_;
        // The leave is sent at once, while the meeting page is still there to be recognised; only
        // the release waits.
        if (window_->meetingPage())
            sendLeave();
        // The page may be closing its own window from inside its teardown:
        // release it once that call has returned.
        QPointer<ConferenceWindowController> closing(window_);
        // If this close makes the generation 5 and a new call page makes it 6 before the timer
        // fires, the lambda compares 5 with 6 and returns, and the new page survives.
        const quint64 generation = joinGeneration_;
        QTimer::singleShot(0, this, [this, closing, generation] {
            // The window may also be gone by now, or already emptied by another path such as
            // closeCall().
            if (!closing || generation != joinGeneration_ || !closing->hasContent())
                return;
            closing->clean(false);
            closing->clearContent();
        });
    }
    // The base class returns false, so an accepted close goes on to the window itself.
    return QObject::eventFilter(watched, event);
}

bool AppCallUi::hasVideoDevices() const { return !source_()->captureDevices().empty(); }

bool AppCallUi::hasInputDevices() const { return !rtc::AudioDeviceModule::shared().captureDevices().empty(); }

std::unique_ptr<IncomingAlert> AppCallUi::makeIncomingAlert(const std::shared_ptr<XmppUserItem>& caller,
                                                            const std::shared_ptr<XmppInviteRoomItem>& invitation)
{
    RecvController::Commands commands;
    // The alert passes to the caller and may outlive this object, so its commands capture a copy
    // of the source and not this.
    ClientSource source = source_;
    commands.refuseCall = [source] {
        source()->sendP2PDialCommand(RTCP2PDialCommandType(RTCP2PDialCommandTypeCases::refuseCall{}));
    };
    commands.refuseJoin = [source](const QString& roomId) {
        source()->sendRoomCommand(RTCRoomCommandType(RTCRoomCommandTypeCases::refuseJoin{roomId}));
    };
    return std::make_unique<RecvAlert>(caller, invitation, std::move(commands));
}

AppCallUi::CallParts& AppCallUi::callParts()
{
    // Made on the first direct call. Since the host needs the window, this creates the window as
    // well when there is none.
    if (!callParts_)
        callParts_ = std::make_unique<CallParts>(window(), source_(), hooks_.alerts);
    return *callParts_;
}

P2PController* AppCallUi::callPage() const
{
    if (!window_)
        return nullptr;
    // Null also when the window holds a call page of another type. hasRunningCall() checks only
    // that some page is there, so the two can differ.
    return dynamic_cast<P2PController*>(window_->callPage().get());
}

void AppCallUi::openCallPage(const CallPage& page)
{
    ConferenceWindowController* w = window();
    const P2PController::Services services = callParts().services(source_().get(), hooks_, screens_.get(), source_);
    // Bumped before the new page is placed, so a release queued by an earlier close cannot clear
    // it.
    ++joinGeneration_;
    // The plain name CallPage means the call description nested in CallUi here; the global
    // ::CallPage is the page object that goes into the window.
    P2PController::openAnsweredCall(services, page,
                                    [w](std::shared_ptr<::CallPage> callPage) { w->setCallPage(std::move(callPage)); });
}

void AppCallUi::startDirectCall(const ContactItem& contact, bool banVideo, bool banMic)
{
    ConferenceWindowController* w = window();
    const P2PController::Services services = callParts().services(source_().get(), hooks_, screens_.get(), source_);
    ++joinGeneration_;
    w->setMinimumSize(950, 620);
    // The new page becomes the window's content before callContact() starts the dial, so the call
    // does not run against an earlier page.
    w->setCallPage(P2PController::make(services));
    w->callContact(contact, CallType::call, banVideo, banMic, false);
}

std::optional<CallUi::CallState> AppCallUi::currentCall() const
{
    const P2PController* page = callPage();
    if (!page)
        return std::nullopt;
    // A copy of the page's state at this moment; later changes on the page do not reach it. The
    // share bar and the share model are reported separately, as either can be there without the
    // other.
    CallState state;
    state.banVideo = page->banVideo();
    state.banMic = page->banMic();
    state.stopReceive = page->stopReceive();
    state.hasShareBar = !page->shareWinVC.isNull();
    state.hasShareModel = page->shareWinVM != nullptr;
    return state;
}

QWidget* AppConferenceSeam::window() const { return ui_->window(); }

void AppConferenceSeam::setJoinFields(const ConferenceJoinFields& f)
{
    // Copies field by field between two separate structs. A field added to the home flow's struct
    // reaches the window only with a line here and another in AppCallUi::setJoinFields().
    CallUi::JoinFields fields;
    fields.isP2PToRoom = f.isP2PToRoom;
    fields.isFromJoin = f.isFromJoin;
    fields.callType = f.callType;
    fields.banVideo = f.banVideo;
    fields.banMic = f.banMic;
    fields.roomNum = f.roomNum;
    fields.roomPwd = f.roomPwd;
    fields.isStopRecvAudio = f.isStopRecvAudio;
    fields.isScreenOnly = f.isScreenOnly;
    fields.isWirelessScreenJoin = f.isWirelessScreenJoin;
    fields.inviteMain = f.inviteMain;
    fields.mainNumber = f.mainNumber;
    ui_->setJoinFields(fields);
}

// --- The home page's share ---------------------------------------------------------

HomeShareController* AppCallUi::homeShareController() const
{
    // An unset hook and a hook that returns null both mean there is no home page, so callers need
    // only one null check.
    return hooks_.homeShare ? hooks_.homeShare() : nullptr;
}

CallUi::HomeShare AppCallUi::homeShare() const
{
    const HomeShareController* share = homeShareController();
    if (!share)
        return {};
    // The leading true says that a home page exists; the others tell which pieces of its share are
    // present.
    return {true, bool(share->shareWinVM), bool(share->shareWinMenuVC), bool(share->shareHighWinVM)};
}

void AppCallUi::moveCallShareToHome()
{
    P2PController* call = callPage();
    HomeShareController* home = homeShareController();
    // Nothing moves unless both pages and both halves of the share exist, so the model and its bar
    // are not split between two owners.
    if (!call || !home || !call->shareWinVM || !call->shareWinVC)
        return;
    // The home page adopts both before the call page drops its pointers.
    home->adoptCallShare(call->shareWinVM, call->shareWinVC);
    // The call page's clean-up must leave them alone now.
    call->shareWinVM.reset();
    call->shareWinVC = nullptr;
}

void AppCallUi::convertHighSpeedProjection()
{
    if (HomeShareController* home = homeShareController())
        home->convertHighSpeedProjection();
}

std::optional<CallUi::ShareSource> AppCallUi::homeShareSource() const
{
    const HomeShareController* share = homeShareController();
    // Having no home page and having no running share give the same empty answer.
    if (!share || !share->shareWinVM)
        return std::nullopt;
    const ShareWindowViewModel& vm = *share->shareWinVM;
    return ShareSource{vm.winID, vm.pid, vm.isScreen, vm.isFluency};
}

void AppCallUi::setHomeShareNumber(const QString& number)
{
    if (HomeShareController* share = homeShareController())
        share->number = number;
}

std::shared_ptr<ShareInputProtocol> AppCallUi::homeShareDelegate() const
{
    HomeShareController* share = homeShareController();
    if (!share)
        return nullptr;
    // More than a getter: each call also puts the home share through awaitWirelessResult() before
    // its listener is handed out.
    share->awaitWirelessResult();
    return share->listener();
}
