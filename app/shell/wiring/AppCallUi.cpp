#include "shell/wiring/AppCallUi.h"

#include "shell/wiring/AppMeetingServices.h"
#include "shell/wiring/RtcMeetingMedia.h"

#include "core/Log.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "l10n/Localizer.h"
#include "meeting_controller/ConferenceController.h"
#include "meeting_window/ConferenceWindowController.h"
#include "meeting_window/ContainerController.h"
#include "rtc/RTCClient.h"

#include <QPointer>
#include <QTimer>
#include "webrtc/AudioDeviceModule.h"

#include "kit/AlertPresenter.h"

#include <QCloseEvent>
#include <QEvent>

AppCallUi::AppCallUi(ClientSource source, Hooks hooks)
    : source_(std::move(source)), hooks_(std::move(hooks)), media_(std::make_unique<RtcMeetingMedia>(source_)),
      meetingServices_(std::make_unique<wiring::MeetingServices>(source_))
{
}

AppCallUi::~AppCallUi()
{
    if (window_) {
        // The page is held by the window's shared pointer, not by Qt.
        window_->clearContent();
        delete window_.data();
    }
}

ConferenceWindowController* AppCallUi::window()
{
    if (window_)
        return window_;
    auto* w = new ConferenceWindowController(*source_());
    w->setObjectName(QStringLiteral("ConferenceWindow"));
    w->alerts = hooks_.alerts;
    w->isMultiShare = hooks_.isMultiShare;
    w->sendRoomLeave = [this] { sendLeave(); };
    ClientSource source = source_;
    w->sendP2PDialCommand = [source](const RTCP2PDialCommandType& command) { source()->sendP2PDialCommand(command); };
    w->installEventFilter(this);
    window_ = w;
    return w;
}

QWidget* AppCallUi::conferenceWindow() const { return const_cast<AppCallUi*>(this)->window(); }

ConferenceController* AppCallUi::meetingPage() const
{
    if (!window_)
        return nullptr;
    return dynamic_cast<ConferenceController*>(window_->meetingPage().get());
}

CallUi::ConferenceContent AppCallUi::conferenceContent() const
{
    if (!window_)
        return ConferenceContent::none;
    if (window_->meetingPage())
        return ConferenceContent::meeting;
    if (window_->callPage())
        return ConferenceContent::call;
    return ConferenceContent::none;
}

void AppCallUi::installConferenceController()
{
    ConferenceWindowController* w = window();
    ++joinGeneration_;
    auto page = std::make_shared<ConferenceController>(*source_(), *media_);
    page->environment.alerts = hooks_.alerts;
    page->environment.homeWindowUp = hooks_.homeWindowUp;
    page->environment.isMultiShare = hooks_.isMultiShare;
    page->environment.sendLeave = [this] { sendLeave(); };
    meetingServices_->bind(*page);
    // The page container below the toolbar, reporting back to the page.
    ConferenceController* raw = page.get();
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
    w->setMeetingPage(page);
    w->noteJoinStarted();
}

void AppCallUi::setJoinFields(const JoinFields& f)
{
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
    installConferenceController();
    setJoinFields(fields);
}

bool AppCallUi::hasRunningCall() const { return window_ && window_->callPage(); }

void AppCallUi::closeCall()
{
    if (!hasRunningCall())
        return;
    window_->callPage()->closeCall();
    window_->clearContent();
}

void AppCallUi::roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin)
{
    ConferenceWindowController* w = window();
    if (!meetingPage())
        installConferenceController();
    w->isRejoin = isRejoin;
    const quint64 generation = joinGeneration_;
    const QString nickName = AppDataCache::shared().effectiveNickName();
    logInfo(QStringLiteral("加入会议 ") + w->roomNum);
    w->show();
    w->raise();
    w->activateWindow();
    QPointer<AppCallUi> self(this);
    auto completion = [self, generation, isRejoin, isWirelessScreenJoin](RoomStatusCode code) {
        Tools::runOnMain([self, generation, isRejoin, isWirelessScreenJoin, code] {
            if (self)
                self->joined(generation, isRejoin, isWirelessScreenJoin, int(code));
        });
    };
    auto client = source_();
    if (isRejoin)
        client->rejoinRoom(w->roomNum, nickName, w->roomPwd, w->banVideo, w->banMic, w->isStopRecvAudio, isScreenOnly,
                           isWirelessScreenJoin, completion);
    else
        client->joinRoom(w->roomNum, nickName, w->roomPwd, w->banVideo, w->banMic, w->isStopRecvAudio, isScreenOnly,
                         isWirelessScreenJoin, completion);
}

void AppCallUi::joined(quint64 generation, bool isRejoin, bool isWirelessScreenJoin, int code)
{
    ConferenceController* page = meetingPage();
    if (generation != joinGeneration_ || !page || !window_)
        return;
    if (code != int(RoomStatusCode::success)) {
        logError(QStringLiteral("加入会议失败 code:%1").arg(code));
        window_->clearContent();
        window_->hide();
        if (hooks_.alerts)
            hooks_.alerts->showTipsAlert(std::nullopt, l10n::text(QStringLiteral("req_error")));
        return;
    }
    page->viewDidLoad();
    page->viewDidAppear();
    // Builds the first sources and lays them out.
    page->setTempNickName(AppDataCache::shared().effectiveNickName());
    page->joinSuccess(isRejoin, isWirelessScreenJoin, window_->isP2PToRoom);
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
    if (window_)
        window_->close();
}

bool AppCallUi::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the window leaves what it holds.
    if (watched == window_ && event->type() == QEvent::Close && window_->hasContent()) {
        ++joinGeneration_;
        if (window_->meetingPage())
            sendLeave();
        // The page may be closing its own window from inside its teardown:
        // release it once that call has returned.
        QPointer<ConferenceWindowController> closing(window_);
        const quint64 generation = joinGeneration_;
        QTimer::singleShot(0, this, [this, closing, generation] {
            if (!closing || generation != joinGeneration_ || !closing->hasContent())
                return;
            closing->clean(false);
            closing->clearContent();
        });
    }
    return QObject::eventFilter(watched, event);
}

bool AppCallUi::hasVideoDevices() const { return !source_()->captureDevices().empty(); }

bool AppCallUi::hasInputDevices() const { return !rtc::AudioDeviceModule::shared().captureDevices().empty(); }

std::unique_ptr<IncomingAlert> AppCallUi::makeIncomingAlert(const std::shared_ptr<XmppUserItem>&,
                                                            const std::shared_ptr<XmppInviteRoomItem>&)
{
    logInfo(QStringLiteral("来电提醒窗口尚不可用"));
    return nullptr;
}

void AppCallUi::openCallPage(const CallPage&) { logInfo(QStringLiteral("通话窗口尚不可用")); }

std::optional<CallUi::CallState> AppCallUi::currentCall() const
{
    if (!hasRunningCall())
        return std::nullopt;
    return CallState{};
}

QWidget* AppConferenceSeam::window() const { return ui_->window(); }

void AppConferenceSeam::setJoinFields(const ConferenceJoinFields& f)
{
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
