/*
 * Runs an automatic call partner: it signs in, places calls on command, answers incoming ones
 * after a delay, sends a test pattern and a tone, and prints what it hears. RtcManager does the
 * call work and reports through the delegate methods, which go through onMain() before they touch
 * the peer's state. There phase_ decides what an event or command may do: signingIn, idle, ringing
 * or dialling, inCall, and back to idle through endCall(). signIn() has to succeed first, since
 * calls start only from idle. A peer comes from create() and lives in a shared_ptr, as its
 * callbacks hold weak references to it.
 */
#include "DemoPeer.h"

#include "call/RtcManager.h"
#include "kit/base/VersionInfo.h"
#include "media/CaptureDevice.h"
#include "media/CaptureDeviceProvider.h"
#include "media/RtcCaptureController.h"
#include "rtc/GstRtcMediaEngine.h"
#include "rtc/XMPPClientAdapter.h"
#include "runtime/MainThread.h"
#include "signalling/BaseRequest.h"
#include "signalling/LoginRequest.h"
#include "signalling/PresenceRequest.h"
#include "signalling/QueryUserRequest.h"
#include "signalling/models/XmppUserItem.h"
#include "tool-support/ToneMeter.h"

#include "webrtc/AudioDeviceModule.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QTimer>

namespace {

// The user-query callback is registered and removed under this key, so both calls must use the
// same one.
const QString kPeerOwner = QStringLiteral("zt-demo-peer");

// Lists only the test pattern, so that no device monitor is started.
class PeerCameraList final : public CaptureDeviceProvider {
public:
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override { return {DemoPeer::testPatternCamera()}; }
};

QString peerPhaseBusyText(const QString& number)
{
    return number.isEmpty() ? QStringLiteral("busy: a call is in progress")
                            : QStringLiteral("busy: in a call with %1").arg(number);
}

} // namespace

// Makes a new object on each call, but with a fixed uniqueID, so the listed camera and the one
// given to startCapture() describe the same device.
std::shared_ptr<CaptureDevice> DemoPeer::testPatternCamera()
{
    auto device = std::make_shared<CaptureDevice>();
    device->uniqueID = QStringLiteral("demo-peer-test-pattern");
    device->localizedName = QStringLiteral("Test pattern");
    device->position = CaptureDevice::positionFront;
    device->formats.push_back(
        {kVideoWidth, kVideoHeight, QStringLiteral("I420"), {{1.0, double(kVideoFps)}}});
    // A GStreamer source. As a live source it produces frames at the pace of the clock instead of
    // as fast as they are taken, and the sideways scroll makes a frozen picture visible.
    device->sourceFactory = QStringLiteral("videotestsrc");
    device->sourceProperties = {{QStringLiteral("is-live"), QStringLiteral("true")},
                                {QStringLiteral("pattern"), QStringLiteral("smpte")},
                                {QStringLiteral("horizontal-speed"), QStringLiteral("4")}};
    return device;
}

std::shared_ptr<DemoPeer> DemoPeer::create(Options options, Print print)
{
    // The shared_ptr has to exist before the wiring below, which takes weak references to the peer
    // and hands it to the manager as environment and delegate. That is why none of it is in the
    // constructor.
    std::shared_ptr<DemoPeer> peer(new DemoPeer(std::move(options), std::move(print)));
    // The tone as the microphone, and no sound device for playout: what the
    // call plays is listened to instead.
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    // Captures the meter and not the peer: the audio module is shared, and its callback may still
    // run when the peer is gone.
    rtc::AudioDeviceModule::shared().setPlayoutCallback(
        [meter = peer->heard_](const std::int16_t* samples, std::size_t frames, int, int channels) {
            meter->add(samples, frames, channels);
        });

    // Weak, because the peer owns the manager, which is given the capture controller: a strong
    // reference here would close a ring that is never freed.
    std::weak_ptr<DemoPeer> weak = peer;
    auto controller = RtcCaptureController::create(
        [weak](const nlohmann::json& record) {
            if (auto self = weak.lock())
                self->report(record);
        },
        {std::make_shared<PeerCameraList>(), {}, {}});
    rtc::RtcConfiguration loopback;
    // Media is gathered on loopback alone, so the other end of a call has to be on the same
    // machine.
    loopback.localAddresses = {"127.0.0.1"};
    RtcManager::Collaborators parts;
    parts.engine = std::make_shared<GstRtcMediaEngine>(rtc::FactoryOptions{}, loopback);
    parts.capture = std::make_shared<GstRtcCameraCapture>(std::move(controller));
    // The manager's trace lines are not wanted here.
    parts.console = [](const QString&) {};
    peer->manager_ = RtcManager::create(std::move(parts));
    peer->port_ = std::make_shared<XMPPClientAdapter>();
    peer->manager_->setXmppClient(peer->port_);
    peer->manager_->setEnvironment(peer);
    // Comes after setXmppClient(), so that the manager has a client to register its callbacks
    // with.
    peer->manager_->registerXmppCallbacks();
    peer->manager_->addDelegate(peer);
    return peer;
}

DemoPeer::DemoPeer(Options options, Print print)
    : options_(std::move(options)),
      print_(std::move(print)),
      ringTimer_(std::make_unique<QTimer>()),
      watchTimer_(std::make_unique<QTimer>()),
      hearTimer_(std::make_unique<QTimer>()),
      heard_(std::make_shared<ToneMeter>())
{
    ringTimer_->setSingleShot(true);
    watchTimer_->setSingleShot(true);
    hearTimer_->setInterval(1000);
    // This timer has one meaning and is connected once. watchTimer_ is left unconnected here,
    // because it serves two purposes: "no answer" while dialling and "connection lost" during a
    // call, each of which connects its own action.
    QObject::connect(ringTimer_.get(), &QTimer::timeout, [this] { answer(); });
    QObject::connect(hearTimer_.get(), &QTimer::timeout, [this] { printHeard(); });
}

DemoPeer::~DemoPeer()
{
    // Ends the subscription first, so that no presence is published while the rest is taken down.
    presence_.dispose();
    if (manager_)
        manager_->removeXmppCallbacks();
}

// Queues fn for the main thread and drops it if the peer is gone by then. The locked pointer keeps
// the peer alive until fn returns.
void DemoPeer::onMain(std::function<void(DemoPeer&)> fn)
{
    std::weak_ptr<DemoPeer> weak = weak_from_this();
    rt::onMain([weak, fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn(*self);
    });
}

// --- Signing in ---

void DemoPeer::signIn(std::function<void(std::optional<QString>)> done)
{
    // Works on a copy of the present configuration, so settings not named here keep their values.
    XmppConfiguration config = port_->configuration();
    config.domain = options_.domain;
    config.serviceJid = options_.serviceJid;
    // The demo service runs on loopback; TLS is still used when offered.
    config.allowPlainOnLoopback = true;
    // A server just started on a busy machine may take its time; the demo
    // waits 60 s for the peer to be ready.
    config.connectTimeoutMs = 45000;
    port_->setConfiguration(config);

    LoginRequest login;
    login.userName = options_.account;
    login.password = options_.password;
    login.server = options_.host;
    login.port = options_.port;
    login.version = appVersionNum().value_or(QStringLiteral("1.0"));
    login.resource = 0;
    std::weak_ptr<DemoPeer> weak = weak_from_this();
    // The reason is turned into text here, so that only plain values cross to the main thread. A
    // refused login ends with done(reason); an accepted one goes on to readOwnRecord(), which
    // reports the final result.
    port_->sendRequest(login, [weak, done](bool status, const std::optional<QString>&, const nlohmann::json&,
                                           SignalErrorRef error) {
        QString reason;
        if (!status)
            reason = error && !error->errorInfo().isEmpty() ? error->errorInfo() : QStringLiteral("login refused");
        rt::onMain([weak, done, status, reason] {
            // If the peer is gone, done is not called at all.
            auto self = weak.lock();
            if (!self)
                return;
            if (!status) {
                done(reason);
                return;
            }
            // The order counts: readOwnRecord() relies on the presence having been sent before its
            // query.
            self->publishPresence();
            self->readOwnRecord(done);
        });
    });
}

void DemoPeer::publishPresence()
{
    // As the application does: every presence of the call manager is published.
    std::weak_ptr<XMPPClientPort> port = port_;
    // The subscription lives as long as presence_ keeps it. It holds the port weakly, so a late
    // value is dropped instead of keeping the port alive.
    presence_ = manager_->presenceSubject().subscribe([port](const RTCPresenceStatus& value) {
        PresenceRequest request;
        request.show = std::int32_t(rawValue(value));
        if (auto p = port.lock())
            p->sendRequest(request);
    });
}

void DemoPeer::readOwnRecord(std::function<void(std::optional<QString>)> done)
{
    // Answered after the presence sent before it: the service knows the peer is online.
    std::weak_ptr<DemoPeer> weak = weak_from_this();
    port_->addUsersCallback(kPeerOwner, QStringLiteral("query_user"),
                            [weak, done](bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users,
                                         const nlohmann::json&, SignalErrorRef) {
                                std::shared_ptr<XmppUserItem> own = status && !users.empty() ? users.front() : nullptr;
                                rt::onMain([weak, done, own] {
                                    auto self = weak.lock();
                                    // After a success the phase is idle, so a second answer that
                                    // was already queued is ignored and done is not called again.
                                    if (!self || self->phase_ != Phase::signingIn)
                                        return;
                                    // Removed before the answer is judged, so that nothing stays
                                    // registered after a failure either.
                                    self->port_->removeCallbackFor(kPeerOwner, QStringLiteral("query_user"));
                                    if (!own || own->qpNum != self->options_.account) {
                                        done(QStringLiteral("the service did not answer the own user query"));
                                        return;
                                    }
                                    // The manager gets its own user before the phase turns idle,
                                    // because from idle on calls can be placed and taken.
                                    self->manager_->setCurUser(own);
                                    self->phase_ = Phase::idle;
                                    done(std::nullopt);
                                });
                            });
    QueryUserRequest query;
    // Sent after the callback is registered, so that the answer cannot arrive before its receiver.
    port_->sendRequest(query);
}

void DemoPeer::shutdown()
{
    // Any call is refused or hung up before the logout, while the session can still carry the
    // message to the other side.
    if (phase_ == Phase::ringing)
        manager_->refuse();
    else if (phase_ == Phase::dialling || phase_ == Phase::inCall)
        manager_->hangup();
    if (phase_ != Phase::signingIn && phase_ != Phase::idle)
        endCall(QStringLiteral("stopping"));
    // Set after endCall(), which leaves idle. In this phase new calls are no longer placed or
    // taken, and the closing of the session that follows the logout is not reported as a loss.
    phase_ = Phase::signingIn;
    presence_.dispose();
    BaseRequest logout(QStringLiteral("Base_Logout"));
    logout.reqType = 0;
    logout.reqSubType = 1;
    port_->sendRequest(logout);
}

// --- Commands ---

void DemoPeer::command(const QString& line)
{
    // Takes 1 to 32 digits after white space: "call 800100" captures 800100, while "call" alone or
    // "call 12a" ends up as an unknown command.
    static const QRegularExpression callLine(QStringLiteral("^call\\s+([0-9]{1,32})$"));
    if (line.isEmpty())
        return;
    if (const auto match = callLine.match(line); match.hasMatch()) {
        placeCall(match.captured(1));
        return;
    }
    if (line == QLatin1String("hangup")) {
        if (phase_ == Phase::ringing || phase_ == Phase::dialling || phase_ == Phase::inCall)
            hangUp(QStringLiteral("hung up"));
        else
            print_(QStringLiteral("no call to hang up"));
        return;
    }
    print_(QStringLiteral("unknown command \"%1\" (commands: call <number>, hangup)").arg(line.left(64)));
}

void DemoPeer::placeCall(const QString& number)
{
    // Before sign-in is complete, or after the session has ended, the command is ignored without a
    // line.
    if (phase_ == Phase::signingIn)
        return;
    if (phase_ != Phase::idle) {
        print_(peerPhaseBusyText(peerNumber_));
        return;
    }
    if (number == options_.account) {
        print_(QStringLiteral("cannot call the own number"));
        return;
    }
    // The state is set before the manager is asked, so that its first result already finds the
    // peer dialling.
    phase_ = Phase::dialling;
    peerNumber_ = number;
    connected_ = false;
    print_(QStringLiteral("calling %1").arg(number));
    manager_->startCapture(testPatternCamera());
    manager_->call(number, CallMediaMode::av);
    // Removes the action left by an earlier use; otherwise one timeout would run both.
    watchTimer_->disconnect();
    QObject::connect(watchTimer_.get(), &QTimer::timeout, [this] { hangUp(QStringLiteral("no answer")); });
    // Stopped by didCallAnswered() or by the end of the call. A media connection made while still
    // dialling does not stop it.
    watchTimer_->start(options_.noAnswerMs);
}

void DemoPeer::answer()
{
    // Runs when ringTimer_ is over; the call may have ended by then.
    if (phase_ != Phase::ringing)
        return;
    manager_->startCapture(testPatternCamera());
    std::weak_ptr<DemoPeer> weak = weak_from_this();
    manager_->accept(CallMediaMode::av, [weak](CallStatusCode code, std::optional<QVariantMap>) {
        rt::onMain([weak, code] {
            auto self = weak.lock();
            // The caller may have hung up while the accept was under way; endCall() has then
            // already printed the end and gone back to idle.
            if (!self || self->phase_ != Phase::ringing)
                return;
            if (code != CallStatusCode::success) {
                self->endCall(QStringLiteral("could not answer (code %1)").arg(rawValue(code)));
                return;
            }
            // Until this point the phase stays ringing, so a hangup in the meantime refuses the
            // call instead of ending it.
            self->phase_ = Phase::inCall;
            self->print_(QStringLiteral("answered %1").arg(self->peerNumber_));
            self->startHearing();
        });
    });
}

void DemoPeer::hangUp(const QString& why)
{
    // The phase chooses the message and has to be read before endCall() resets it.
    if (phase_ == Phase::ringing)
        manager_->refuse();
    else
        manager_->hangup();
    endCall(why);
}

// The common end of a call, whichever side caused it. It only clears up on this side; telling the
// manager is left to the caller, since after a remote hangup there is nothing to send.
void DemoPeer::endCall(const QString& why)
{
    stopWatches();
    manager_->stopCapture();
    // Printed before the number is cleared below, as the line names it.
    if (phase_ != Phase::idle)
        print_(QStringLiteral("call with %1 ended: %2").arg(peerNumber_, why));
    phase_ = Phase::idle;
    peerNumber_.clear();
    connected_ = false;
}

void DemoPeer::stopWatches()
{
    ringTimer_->stop();
    watchTimer_->stop();
    // Leaves the timer without an action, so that each later use connects just its own.
    watchTimer_->disconnect();
    hearTimer_->stop();
}

void DemoPeer::startHearing()
{
    hearTimer_->start();
}

void DemoPeer::printHeard()
{
    if (phase_ != Phase::inCall)
        return;
    // The tone is printed without decimals and the level with one: 439.8 and -12.34 become "tone
    // 440 Hz level -12.3 dBFS".
    print_(QStringLiteral("heard %1: frames %2 tone %3 Hz level %4 dBFS")
               .arg(peerNumber_)
               .arg(heard_->frames())
               .arg(heard_->frequency(), 0, 'f', 0)
               .arg(heard_->levelDb(), 0, 'f', 1));
}

// --- Manager events ---

void DemoPeer::didLoginStatusChanged(RTCLoginStatus status, RTCLoginFailure error)
{
    // Only the end of the session matters here; the result of a login reaches signIn() through its
    // own callback.
    if (status != RTCLoginStatus::closed)
        return;
    onMain([error](DemoPeer& self) {
        // During sign-in the login callback does the reporting, and after shutdown() the closing
        // is expected.
        if (self.phase_ == Phase::signingIn)
            return;
        self.print_(QStringLiteral("the signalling session closed (reason %1)").arg(rawValue(error)));
        self.phase_ = Phase::signingIn;
        // The function is taken out before it is called, so it runs once and may itself set a new
        // one.
        if (auto closed = std::exchange(self.onSessionClosed, nullptr))
            closed();
    });
}

void DemoPeer::didIncomingCall(const QString& remoteNum, const QString& nickName, const QString&, bool)
{
    onMain([remoteNum, nickName](DemoPeer& self) {
        if (self.phase_ != Phase::idle) {
            // The manager holds at most one offer; this one stays unanswered.
            self.print_(QStringLiteral("ignoring a call from %1: %2").arg(remoteNum, peerPhaseBusyText(self.peerNumber_)));
            return;
        }
        self.phase_ = Phase::ringing;
        self.peerNumber_ = remoteNum;
        self.connected_ = false;
        self.print_(QStringLiteral("incoming call from %1 (%2)").arg(remoteNum, nickName));
        // Nobody has to pick up: answer() runs when this time is over, unless the call ends first.
        self.ringTimer_->start(self.options_.ringMs);
    });
}

void DemoPeer::didCallAnswered(CallMediaType)
{
    onMain([](DemoPeer& self) {
        // An answer that arrives after the call was given up finds another phase and is ignored.
        if (self.phase_ != Phase::dialling)
            return;
        self.phase_ = Phase::inCall;
        // Ends the "no answer" watch. The timer has to be idle here, because
        // didP2PConnectionStatus() takes an active one as a loss already reported.
        self.watchTimer_->stop();
        self.print_(QStringLiteral("%1 answered").arg(self.peerNumber_));
        self.startHearing();
    });
}

void DemoPeer::didHangupCall()
{
    onMain([](DemoPeer& self) {
        // After a hangup from this side the phase is already idle, so the manager's report prints
        // no second end.
        if (self.phase_ == Phase::ringing || self.phase_ == Phase::dialling || self.phase_ == Phase::inCall)
            self.endCall(QStringLiteral("the other side hung up"));
    });
}

void DemoPeer::didCallResult(CallStatusCode code, const QVariantMap&)
{
    onMain([code](DemoPeer& self) {
        if (self.phase_ != Phase::dialling)
            return;
        // Success only means that the call went out; the phase stays dialling until
        // didCallAnswered().
        if (code == CallStatusCode::success) {
            self.print_(QStringLiteral("ringing %1").arg(self.peerNumber_));
            return;
        }
        // The manager keeps the dialled state until the call is cleared.
        self.manager_->hangup();
        self.endCall(QStringLiteral("not placed (code %1)").arg(rawValue(code)));
    });
}

void DemoPeer::didP2PConnectionStatus(RTCConnectionStatus status, const QString&)
{
    onMain([status](DemoPeer& self) {
        if (self.phase_ != Phase::inCall && self.phase_ != Phase::dialling)
            return;
        if (status == RTCConnectionStatus::connected) {
            // connected_ stays true through a loss, so the line appears once per call and a
            // recovery is silent.
            if (!self.connected_)
                self.print_(QStringLiteral("connected with %1").arg(self.peerNumber_));
            self.connected_ = true;
            // While dialling, the timer is still the "no answer" watch and has to go on.
            if (self.phase_ == Phase::inCall)
                self.watchTimer_->stop();
            return;
        }
        // An active timer means that the loss is already being waited out; further reports neither
        // print again nor restart the countdown.
        if (self.phase_ != Phase::inCall || self.watchTimer_->isActive())
            return;
        self.print_(QStringLiteral("connection with %1 lost").arg(self.peerNumber_));
        self.watchTimer_->disconnect();
        // The timer belongs to the peer, so this action cannot run after the peer is gone.
        QObject::connect(self.watchTimer_.get(), &QTimer::timeout,
                         [&self] { self.hangUp(QStringLiteral("the connection stayed lost")); });
        // A new "connected" report within this time stops the timer and the call goes on;
        // otherwise it is hung up.
        self.watchTimer_->start(self.options_.connectionLostMs);
    });
}

// --- Environment ---

void DemoPeer::report(const nlohmann::json&) const {}

AcvP2P DemoPeer::acvP2P() const
{
    AcvP2P values;
    values.colCamera = AcvValue(kVideoWidth, kVideoHeight, 800, kVideoFps, QString());
    values.encodeCamera = AcvValue(kVideoWidth, kVideoHeight, 800, kVideoFps, QStringLiteral("H.264"));
    // The pattern's own size: aligned to 16 lines it would be sent as 640x352.
    for (AcvValue* value : {&values.colCamera, &values.encodeCamera}) {
        // Assigned after construction, so that these values have the last word on the size.
        value->videoSizeWidth = kVideoWidth;
        value->videoSizeHeight = kVideoHeight;
    }
    return values;
}

// Default values: the peer's commands place direct calls only.
AcvConference DemoPeer::acvConference() const { return {}; }
