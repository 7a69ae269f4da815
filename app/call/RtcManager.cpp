/*
 * Runs one-to-one calls, tying signalling messages to one media connection and telling listeners
 * the outcome. A dial goes through call, handleDialReply, prepareOffer and sendOffer; an incoming
 * call goes through handleIncomingOffer, prepareAnswer, accept and sendAnswer; clearResource ends
 * either. state_ guards the call's fields, lock_ the listeners and mediaInfosLock the statistics
 * rows. Methods copy what they need under a lock and send requests after releasing it. A client
 * must be set before registerXmppCallbacks, which otherwise does nothing.
 */
#include "call/RtcManager.h"

#include "core/Log.h"

#include "meeting/MeetingDesktopCapture.h"
#include "meeting/RTCStatsSafeReader.h"

#include "rtc/GstRtcMediaEngine.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcEnvironment.h"
#include "rtc/ScreenCapturePath.h"
#include "rtc/ShareInputProtocol.h"
#include "rtc/XMPPClientPort.h"

#include "media/RtcCaptureController.h"
#include "media/TimingReport.h"
#include "signalling/DeviceStatusRequest.h"
#include "signalling/QueryUserRequest.h"
#include "signalling/SendAcceptSdpRequest.h"
#include "signalling/SendCallSdpRequest.h"
#include "signalling/SendCandidateRequest.h"
#include "signalling/SignalRedaction.h"
#include "signalling/TerminateRequest.h"
#include "signalling/XmppSDPItem.h"
#include "signalling/models/XmppUserItem.h"
#include "signalling/models/XmppUserItemCflag.h"

#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <QThread>

#include <algorithm>
#include <cstdio>

using nlohmann::json;

namespace {

// call adds its callback under this type and handleDialReply removes it under the same one, so
// both must use this constant.
const QString kQueryUserType = QStringLiteral("query_user");

// Mode values of the call's connection: a dial with audio and video, a
// dial with audio only, an answer.
constexpr std::int64_t kDialAvMode = 15;
constexpr std::int64_t kDialAudioMode = 18;
constexpr std::int64_t kAnswerMode = 19;

// The numbers go out in the status request: switchChanged adds 3 to them for closing. Reordering
// them changes what the peer is told.
enum CallSwitchKind { kSwitchVideo = 0, kSwitchMic = 1, kSwitchSpeaker = 2 };

QString callText(const std::optional<QString>& value) { return value.value_or(QString()); }

// A text value of `extra`, none when missing or not text.
std::optional<QString> callExtraText(const json& extra, const char* key)
{
    if (!extra.is_object())
        return std::nullopt;
    const auto it = extra.find(key);
    if (it == extra.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// "a@b/c" becomes "a@b"; a jid without "/" comes back whole.
QString callBareJid(const QString& jid) { return jid.section(QChar('/'), 0, 0); }
// "a@b/c" becomes "a".
QString callJidAccount(const QString& jid) { return jid.section(QChar('@'), 0, 0); }

// The content as a JSON object; anything else gives none.
std::optional<json> callJsonObject(const std::optional<QString>& content)
{
    if (!content)
        return std::nullopt;
    // Malformed text throws and is logged. Valid JSON that isn't an object, such as an array,
    // falls through to the same empty result without a log line.
    try {
        json parsed = json::parse(content->toStdString());
        if (parsed.is_object())
            return parsed;
    } catch (const json::exception& e) {
        Log::console(QStringLiteral("Failed to load: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// The ICE servers an offer names.
QStringList callIceStrings(const XmppSDPItem& offer)
{
    QStringList ice;
    if (!offer.stun.isEmpty())
        ice << offer.stun;
    if (!offer.turn.isEmpty())
        ice << offer.turn;
    return ice;
}

QString callThreadDescription()
{
    return QStringLiteral("<QThread: 0x%1>").arg(quintptr(QThread::currentThread()), 0, 16);
}

} // namespace

// --- Creation ---

std::shared_ptr<RtcManager> RtcManager::shared()
{
    // Never destroyed: the facade and late engine reports may still reach it at exit.
    static auto* instance = new std::shared_ptr<RtcManager>([] {
        // The controller needs its report function before the manager exists. The shared weak
        // pointer is filled in once the manager is made; records reported before that are dropped.
        auto reportTo = std::make_shared<std::weak_ptr<RtcManager>>();
        auto controller = RtcCaptureController::create([reportTo](const json& record) {
            if (auto manager = reportTo->lock())
                manager->report(record);
        });
        // Takes its copy of the controller before the pointer is moved into the camera capture
        // below. Both captures therefore share one controller, which shutdownMedia takes into
        // account.
        auto desktop = std::make_shared<GstMeetingDesktopCapture>(controller);
        // No clock and no console are passed, so startMediaStats falls back to rt::clock() and
        // print to the timing output.
        auto manager = create({std::make_shared<GstRtcMediaEngine>(),
                               std::make_shared<GstRtcCameraCapture>(std::move(controller)), nullptr, {},
                               std::move(desktop), sharedRtcRecorder()});
        *reportTo = manager;
        return manager;
    }());
    return *instance;
}

std::shared_ptr<RtcManager> RtcManager::create(Collaborators collaborators)
{
    // A manager must be owned by a shared_ptr: its callbacks get their handle from weak_from_this,
    // and shared_from_this throws for an object without such an owner.
    std::shared_ptr<RtcManager> manager(new RtcManager(std::move(collaborators)));
    manager->construct();
    return manager;
}

// description_ holds the object's address, so two managers alive at once have different owner keys
// when they add and remove signalling callbacks.
RtcManager::RtcManager(Collaborators c)
    : description_(QStringLiteral("RtcManager(0x%1)").arg(quintptr(this), 0, 16)),
      engine_(std::move(c.engine)),
      capture_(std::move(c.capture)),
      clock_(c.clock),
      console_(std::move(c.console)),
      desktopCapture_(std::move(c.desktopCapture)),
      recorder_(std::move(c.recorder))
{
}

void RtcManager::construct()
{
    engine_->initFieldTrialDictionary({});
    engine_->initFieldTrialDictionary({{"WebRTC-SpsPpsIdrIsH264Keyframe", "Enabled"}});
    engine_->initFieldTrialDictionary({{"ZUVANOR-CheckFirstMBInSlice", "Enabled"}});
    engine_->initializeSSL();
    // Made last, when the field trials and SSL are set up, and outside the lock, which covers just
    // the store of the pointer.
    auto factory = createPeerConnectionFactory();
    std::lock_guard guard(state_);
    peerConnectionFactory_ = std::move(factory);
}

RtcManager::~RtcManager()
{
    // The tick holds a weak pointer and would do nothing for a dead manager; cancelling stops the
    // timer from firing on for nothing.
    statsTimer.cancel();
    captureRetry_.cancel();
}

std::shared_ptr<RtcMediaConnectionFactory> RtcManager::createPeerConnectionFactory()
{
    return engine_->createPeerConnectionFactory();
}

// --- Helpers ---

void RtcManager::print(const QString& line) const
{
    // A given console takes the line in place of the timing output, not in addition to it.
    if (console_) {
        console_(line);
        return;
    }
    timing::printLine(line.toUtf8().constData());
}

void RtcManager::report(const json& record) const
{
    std::shared_ptr<RtcEnvironment> env;
    {
        // The environment is held weakly. It is locked under state_ but called after the release,
        // so its report may call back into the manager or take long without holding up the call's
        // state.
        std::lock_guard guard(state_);
        env = environment_.lock();
    }
    if (env)
        env->report(record);
}

RtcPeerConnectionClient::ReportLog RtcManager::reportLog() const
{
    // The manager owns the connection that receives this function; a strong pointer here could
    // make the two keep each other alive.
    std::weak_ptr<const RtcManager> weak = weak_from_this();
    // Connections log their descriptions: ICE passwords stay out of the log.
    return [weak](const json& record) {
        if (auto self = weak.lock())
            self->report(SignalRedaction::redacted(record));
    };
}

AcvP2P RtcManager::acvP2P() const
{
    std::shared_ptr<RtcEnvironment> env;
    {
        std::lock_guard guard(state_);
        env = environment_.lock();
    }
    // Without an environment the default AcvP2P values apply, so callers needn't test for one.
    return env ? env->acvP2P() : AcvP2P();
}

std::shared_ptr<XMPPClientPort> RtcManager::xmpp() const
{
    std::lock_guard guard(state_);
    return xmppClient_;
}

// A message belongs to the call when both the sender's bare jid and the sid match. With peer
// "u1@host/pc" and session "s1", a message from "u1@host/phone" with "s1" passes and one with "s2"
// doesn't. A missing sid counts as empty on either side.
bool RtcManager::fromCallPeer(const json& extra) const
{
    const auto from = callExtraText(extra, "from");
    if (!from)
        return false;
    const QString msgSid = callExtraText(extra, "sid").value_or(QString());
    std::lock_guard guard(state_);
    // The call's peer once known, else the peer of the offer still ringing.
    std::optional<QString> peer = jid;
    std::optional<QString> session = sid_;
    if (!peer && recvSDP_) {
        peer = recvSDP_->jid;
        session = recvSDP_->sid;
    }
    // An empty peer must stop here, or a message with an empty sender would match it.
    if (!peer || peer->isEmpty())
        return false;
    return callBareJid(*from) == callBareJid(*peer) && msgSid == session.value_or(QString());
}

// Here the part after "/" counts, unlike in fromCallPeer: with peer "u1@host/pc", news about
// "u1@host/phone" doesn't concern the call.
bool RtcManager::isCallPeerSession(const QString& from) const
{
    std::lock_guard guard(state_);
    std::optional<QString> peer = jid;
    if (!peer && recvSDP_)
        peer = recvSDP_->jid;
    if (!peer || peer->isEmpty())
        return false;
    // A peer known by its account alone: any of its sessions.
    return from == *peer || (callBareJid(*peer) == *peer && callBareJid(from) == *peer);
}

// --- Wiring ---

void RtcManager::setXmppClient(std::shared_ptr<XMPPClientPort> xmppClient)
{
    std::lock_guard guard(state_);
    xmppClient_ = std::move(xmppClient);
}

void RtcManager::setEnvironment(std::weak_ptr<RtcEnvironment> environment)
{
    std::lock_guard guard(state_);
    environment_ = std::move(environment);
}

void RtcManager::addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    std::lock_guard guard(lock_);
    signalDelegates.add(delegate);
}

void RtcManager::removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    std::lock_guard guard(lock_);
    signalDelegates.remove(delegate);
}

void RtcManager::setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate)
{
    std::lock_guard guard(lock_);
    shareDelegate_ = delegate;
}

void RtcManager::setDebugOSTag(bool tag)
{
    std::lock_guard guard(state_);
    debugOSTag_ = tag;
}

bool RtcManager::debugOSTag() const
{
    std::lock_guard guard(state_);
    return debugOSTag_;
}

rx::Observable<RTCPresenceStatus> RtcManager::presenceSubject() const { return presenceSubject_.asObservable(); }

std::optional<QString> RtcManager::sid() const
{
    std::lock_guard guard(state_);
    return sid_;
}

std::shared_ptr<XmppSDPItem> RtcManager::recvSDP() const
{
    std::lock_guard guard(state_);
    return recvSDP_;
}

void RtcManager::setCurUser(std::shared_ptr<XmppUserItem> user)
{
    std::lock_guard guard(state_);
    curUser_ = std::move(user);
}

std::shared_ptr<XmppUserItem> RtcManager::curUser() const
{
    std::lock_guard guard(state_);
    return curUser_;
}

std::shared_ptr<RtcMediaConnection> RtcManager::upPeerConnectionClient() const
{
    std::lock_guard guard(state_);
    return upPeerConnectionClient_;
}

std::shared_ptr<RtcMediaConnectionFactory> RtcManager::peerConnectionFactory() const
{
    std::lock_guard guard(state_);
    return peerConnectionFactory_;
}

std::map<QString, MediaInfo> RtcManager::mediaInfos() const
{
    std::lock_guard guard(mediaInfosLock);
    return mediaInfos_;
}

RtcManager::CallState RtcManager::callState() const
{
    // One lock for all the fields makes this a picture of a single moment; reading them through
    // separate getters could mix two calls.
    std::lock_guard guard(state_);
    CallState s;
    s.isCaller = isCaller;
    s.sid = sid_;
    s.jid = jid;
    s.version = version;
    s.qpNumber = qpNumber;
    s.nickName = nickName;
    s.phoneNumber = phoneNumber;
    s.recvSDP = recvSDP_;
    s.recvCandidates = recvCandidates;
    s.mode = mode;
    s.hasConnection = upPeerConnectionClient_ != nullptr;
    s.presence = presence_;
    return s;
}

// --- Presence and switches ---

RTCPresenceStatus RtcManager::presence() const
{
    std::lock_guard guard(state_);
    return presence_;
}

void RtcManager::setPresence(RTCPresenceStatus presence)
{
    {
        // Stored before it is published, so a subscriber that asks for presence() gets the new
        // value, and the lock is released before subscribers run.
        std::lock_guard guard(state_);
        presence_ = presence;
    }
    // Every assignment is published, an unchanged value too.
    presenceSubject_.accept(presence);
}

bool RtcManager::muteSpeaker() const
{
    std::lock_guard guard(state_);
    return muteSpeaker_;
}

bool RtcManager::muteMic() const
{
    std::lock_guard guard(state_);
    return muteMic_;
}

bool RtcManager::muteVideo() const
{
    std::lock_guard guard(state_);
    return muteVideo_;
}

void RtcManager::setMuteSpeaker(bool mute) { switchChanged(muteSpeaker_, mute, kSwitchSpeaker); }
void RtcManager::setMuteMic(bool mute) { switchChanged(muteMic_, mute, kSwitchMic); }
void RtcManager::setMuteVideo(bool mute) { switchChanged(muteVideo_, mute, kSwitchVideo); }

// `field` is one of the three mute members and is touched under state_ alone. A changed speaker or
// microphone value is applied to the connection and then told to the peer; for video this method
// sends the status request and doesn't touch the connection.
void RtcManager::switchChanged(bool& field, bool value, int switchKind)
{
    bool previous = false;
    std::shared_ptr<RtcMediaConnection> connection;
    std::optional<QString> to, session, ver;
    {
        std::lock_guard guard(state_);
        previous = field;
        field = value;
        connection = upPeerConnectionClient_;
        to = jid;
        session = sid_;
        ver = version;
    }
    if (switchKind == kSwitchMic)
        print(QStringLiteral("😁😁😁--==muteMic----  %1-😁😁😁").arg(value ? "true" : "false"));
    // An unchanged value ends here, so clearResource can reset the switches without extra media
    // calls when nothing was muted.
    if (previous == value)
        return;
    if (connection && switchKind == kSwitchSpeaker)
        connection->muteSpeaker(value);
    if (connection && switchKind == kSwitchMic)
        connection->muteMic(value);
    // Before a peer, session and version are known there is no one to tell. The value is kept all
    // the same.
    if (!to || !session || !ver)
        return;
    // Muting the microphone sends 1 + 3 = 4, unmuting it sends 1.
    DeviceStatusRequest request;
    request.to = *to;
    request.sid = *session;
    request.version = *ver;
    // close-video/mic/speaker are 3, 4, 5; open-* are 0, 1, 2.
    request.actionType = std::uint64_t(switchKind + (value ? 3 : 0));
    if (auto client = xmpp())
        client->sendRequest(request);
}

// --- Dialling ---

void RtcManager::seedMediaInfos()
{
    // parseUpStats looks rows up by these keys and updates the local video row only while its type
    // is "2". The four numbers contain "Local" or "Remote", which gets them through the filter in
    // pollMediaStats.
    static const std::vector<std::tuple<QString, QString, QString>> rows = {
        {QStringLiteral("local1"), QStringLiteral("Local1"), QStringLiteral("2")},
        {QStringLiteral("remote"), QStringLiteral("Remote"), QStringLiteral("3")},
        {QStringLiteral("LocalAudio"), QStringLiteral("LocalAudio"), QStringLiteral("0")},
        {QStringLiteral("RemoteAudio"), QStringLiteral("RemoteAudio"), QStringLiteral("1")},
    };
    std::lock_guard guard(mediaInfosLock);
    for (const auto& [key, number, type] : rows) {
        // A fresh row replaces one left under the same key, so a new call doesn't start with old
        // figures.
        MediaInfo row(number);
        row.type = type;
        mediaInfos_[key] = row;
    }
}

void RtcManager::call(const QString& number, CallMediaMode callMode)
{
    if (number.isEmpty())
        return;
    {
        std::lock_guard guard(state_);
        // Written before the query goes out: handleDialReply picks the user by qpNumber, and
        // prepareOffer reads mode to choose between audio and video.
        isCaller = true;
        mode = callMode;
        qpNumber = number;
    }
    setPresence(RTCPresenceStatus::call);

    QueryUserRequest request;
    request.qpNumber = number;
    request.reqTurn = true;
    request.shareScreen = false;
    if (auto client = xmpp()) {
        std::weak_ptr<RtcManager> weak = weak_from_this();
        // Added before the request is sent, so that a quick reply finds it in place.
        client->addUsersCallback(description_, kQueryUserType,
                                 [weak](bool success, const std::vector<std::shared_ptr<XmppUserItem>>& users,
                                        const json&, SignalErrorRef) {
                                     if (auto self = weak.lock())
                                         self->handleDialReply(success, users);
                                 });
        client->sendRequest(request);
    }
    seedMediaInfos();
}

void RtcManager::handleDialReply(bool success, const std::vector<std::shared_ptr<XmppUserItem>>& users)
{
    if (!success)
        return;
    std::optional<QString> dialled;
    {
        std::lock_guard guard(state_);
        dialled = qpNumber;
    }
    // Only the dialled user's record answers the dial: other user queries
    // share the reply type.
    std::shared_ptr<XmppUserItem> peer;
    // dialled is tested because two empty optionals compare equal: a record without a number would
    // otherwise answer a dial whose number has been cleared.
    for (const auto& user : users)
        if (user && dialled && user->qpNum == dialled) {
            peer = user;
            break;
        }
    // The reply was for another query. The callback stays registered and waits for the dialled
    // user's record.
    if (!peer)
        return;

    QVariantMap details{{QStringLiteral("name"), callText(peer->nickName)}};
    // State "1" with pst "online" is the one pair that leads to an offer; the other cases end the
    // dial with a result code.
    const QString state = callText(peer->state);
    const QString pst = callText(peer->pst);
    // Empty while there is nothing to tell yet: for a peer that can be called, sendOffer reports
    // the result once the SDP is made.
    std::optional<CallStatusCode> result;
    bool offer = false;
    // Tested before the state, so a peer with this flag is busy even when its record says online.
    if (peer->cflag && peer->cflag->screenModel == QStringLiteral("second")) {
        result = CallStatusCode::busy;
    } else if (state == QLatin1String("1")) {
        if (pst == QLatin1String("online"))
            offer = true;
        else if (pst == QLatin1String("offline") || pst.isEmpty())
            result = CallStatusCode::offline;
        else if (pst == QLatin1String("call"))
            result = CallStatusCode::calling;
        else if (pst == QLatin1String("upgrade"))
            result = CallStatusCode::upgrade;
    } else if (state == QLatin1String("2")) {
        result = CallStatusCode::forbidden;
    } else if (state == QLatin1String("3")) {
        result = CallStatusCode::logout;
    } else if (state == QLatin1String("-1")) {
        result = CallStatusCode::notExist;
    }

    if (offer) {
        std::optional<QString> ver;
        {
            std::lock_guard guard(state_);
            // The version is xmpp_ver when that has text, else whatever follows the last "#" of
            // ver: "a#b#3" gives "3". With neither, the value already stored is kept.
            jid = peer->jid;
            if (!callText(peer->xmpp_ver).isEmpty())
                version = peer->xmpp_ver;
            else if (callText(peer->ver).contains(QChar('#')))
                version = peer->ver->section(QChar('#'), -1);
            ver = version;
        }
        // Stays 0, which lets the offer go ahead, when the version is unknown or no client is set.
        std::int32_t check = 0;
        if (ver)
            if (auto client = xmpp())
                check = client->checkVerIsSupport(*ver);
        if (check == -1) {
            result = CallStatusCode::verConflictH;
        } else if (check == 1) {
            result = CallStatusCode::verConflictL;
        } else {
            std::weak_ptr<RtcManager> weak = weak_from_this();
            // peer and details are copied into the task, because this function has returned by the
            // time it runs. The weak pointer allows for the manager being gone by then.
            rt::onMain([weak, peer, details] {
                if (auto self = weak.lock())
                    self->prepareOffer(peer, details);
            });
        }
    }
    if (result)
        notifyCallResult(*result, details);
    // The dial has its answer. Left in place, the callback would start a second offer on a later
    // user query that returns the same number.
    if (auto client = xmpp())
        client->removeCallbackFor(description_, kQueryUserType);
}

void RtcManager::notifyCallResult(CallStatusCode code, const QVariantMap& details)
{
    fanOut([&](RTCClientProtocol& d) { d.didCallResult(code, details); });
}

void RtcManager::prepareOffer(const std::shared_ptr<XmppUserItem>& peer, const QVariantMap& details)
{
    CallMediaMode callMode;
    std::shared_ptr<RtcMediaConnectionFactory> factory;
    {
        // Mode and factory are read here on the main thread, not passed along from the reply, so
        // this uses the values current when the task runs.
        std::lock_guard guard(state_);
        callMode = mode;
        factory = peerConnectionFactory_;
    }
    if (!factory)
        return;
    // A weak delegate: the manager owns the connection, so a strong pointer back would keep both
    // alive.
    std::weak_ptr<RtcPeerConnectionDelegate> delegate = std::static_pointer_cast<RtcPeerConnectionDelegate>(shared_from_this());
    auto connection =
        factory->createConnection(delegate, callMode == CallMediaMode::av ? kDialAvMode : kDialAudioMode, reportLog());
    {
        // Stored before the null test, so a failed creation doesn't leave an earlier call's
        // connection in place.
        std::lock_guard guard(state_);
        upPeerConnectionClient_ = connection;
    }
    if (!connection)
        return;
    connection->setRemoteVideoViewDelegate(std::static_pointer_cast<RtcRemoteVideoViewDelegate>(shared_from_this()));
    // colCamera sets the size, frame rate and bit rate asked of the capture. What is sent is set
    // separately, from encodeCamera, in applyCameraEncoding.
    const AcvValue col = acvP2P().colCamera;
    capture_->setVideoTarget(col.videoSizeWidth, col.videoSizeHeight, col.frame, col.bitRate);
    connection->setCaptureController(capture_->controller());
    watchIceRestarts(connection, peer);
    std::weak_ptr<RtcManager> weak = weak_from_this();
    connection->offerCall({callText(peer->stun), callText(peer->turn)}, true,
                          [weak, peer, details](const std::optional<QString>& error, const std::optional<QString>& sdp,
                                                const std::optional<QString>& type,
                                                const std::optional<QString>& sessionId) {
                              if (auto self = weak.lock())
                                  self->sendOffer(peer, details, error, sdp, type, sessionId);
                          });
}

QString RtcManager::jsonText(const json& dictionary)
{
    // dump throws on text that isn't valid UTF-8; the request then carries an empty parameter and
    // still goes out.
    try {
        // The writer leaves "/" unescaped.
        return QString::fromStdString(dictionary.dump());
    } catch (const json::exception&) {
        return QString();
    }
}

void RtcManager::sendOffer(const std::shared_ptr<XmppUserItem>& peer, QVariantMap details,
                           const std::optional<QString>& error, const std::optional<QString>& sdp,
                           const std::optional<QString>& type, const std::optional<QString>& sessionId)
{
    std::shared_ptr<XmppUserItem> own;
    std::shared_ptr<RtcMediaConnection> connection;
    std::optional<QString> ver;
    {
        std::lock_guard guard(state_);
        own = curUser_;
        connection = upPeerConnectionClient_;
    }
    // The own record supplies the name, number and avatar the request carries, so nothing goes on
    // without it.
    if (!own)
        return;
    if (error) {
        notifyCallResult(CallStatusCode::other, details);
        return;
    }
    capture_->shareIntoCameraOutput();
    // A null handler takes the place of the former one when there is no connection.
    capture_->setMouseHandler(connection ? connection->mouseHandler() : nullptr);
    {
        std::lock_guard guard(state_);
        // Set before the offer is sent: fromCallPeer compares the answer's sid with it, and hangup
        // and the local candidates read it.
        sid_ = sessionId;
        ver = version;
    }

    std::optional<RtcRemoteVideoView> view = connection ? connection->remoteVideoView() : std::nullopt;
    // Listeners find a view under "remote" in any case, a default one when the connection has
    // none.
    if (!view)
        view.emplace();
    // The view wrapper, not its widget: widgets are made on the GUI thread only.
    details.insert(QStringLiteral("remote"), QVariant::fromValue(*view));
    details.insert(QStringLiteral("sid"), callText(sessionId));
    // Success means that the offer is made, not that the peer has answered; handleAnswer reports
    // that through didCallAnswered.
    notifyCallResult(CallStatusCode::success, details);

    // Before the answer can come: it lets media flow.
    if (connection)
        applyCameraEncoding(connection);
    sendCallOffer(*peer, *own, sessionId, ver,
                  mode == CallMediaMode::av ? rawValue(CallMediaType::stream) : rawValue(CallMediaType::audio), sdp,
                  type);
}

void RtcManager::sendCallOffer(const XmppUserItem& peer, const XmppUserItem& own,
                               const std::optional<QString>& sessionId, const std::optional<QString>& ver,
                               const QString& mediaType, const std::optional<QString>& sdp,
                               const std::optional<QString>& type)
{
    SendCallSdpRequest request;
    request.to = callText(peer.jid);
    request.sid = callText(sessionId);
    // The version may be unknown at this point; "0" stands in for it, as in the other requests of
    // a call.
    request.version = ver.value_or(QStringLiteral("0"));
    request.nickName = callText(own.nickName);
    request.avatarID = callText(own.avatarID);
    request.qpNumber = callText(own.qpNum);
    request.mobile = callText(own.mobile);
    // The record's second relay addresses win when it has them.
    request.stun = !callText(peer.stun2).isEmpty() ? *peer.stun2 : callText(peer.stun);
    request.turn = !callText(peer.turn2).isEmpty() ? *peer.turn2 : callText(peer.turn);
    // Both are JSON values sent as text inside the request; an absent one becomes an empty string.
    request.videoParamA = peer.p2p_A ? jsonText(*peer.p2p_A) : QString();
    request.videoParamB = peer.p2p_B ? jsonText(*peer.p2p_B) : QString();
    request.connectType = callText(peer.connectType);
    request.mediaType = mediaType;
    request.sdp = callText(sdp);
    request.sdpType = callText(type);
    if (auto client = xmpp())
        client->sendRequest(request);
}

void RtcManager::applyCameraEncoding(const std::shared_ptr<RtcMediaConnection>& connection)
{
    // Read afresh from the environment on each use, so a change there takes effect with the next
    // connection.
    const AcvValue enc = acvP2P().encodeCamera;
    connection->applyVideoSenderEncoding(enc.videoSizeWidth, enc.videoSizeHeight, enc.frame, enc.bitRate);
}

// --- Ending ---

void RtcManager::hangup()
{
    std::optional<QString> to, session, ver;
    {
        // Copied before clearResource empties these fields; the terminate request needs them.
        std::lock_guard guard(state_);
        to = jid;
        session = sid_;
        ver = version;
    }
    // With one of the three missing there is no session the peer could end, for instance while a
    // dial still waits for its user query. The local clearing below happens either way.
    if (to && session && ver) {
        TerminateRequest request;
        request.sid = *session;
        request.to = *to;
        request.version = *ver;
        // 0 is a plain hang-up; refuseBusy sends 1 and refuse sends 2.
        request.reason = 0;
        if (auto client = xmpp())
            client->sendRequest(request);
    }
    clearResource();
}

void RtcManager::stopCapture() { capture_->stopCapture(); }

void RtcManager::startCapture(std::shared_ptr<CaptureDevice> device) { capture_->startCapture(std::move(device)); }

QWidget* RtcManager::localVideoView() const { return capture_->view(); }

void RtcManager::setLocalVideoMirror(bool isMirror) { capture_->setMirror(isMirror); }

void RtcManager::shutdownMedia()
{
    // The timers stop first, so that neither fires while the controllers are shutting down.
    captureRetry_.cancel();
    startMediaStats(false);
    // The call's camera and desktop share one controller: it stops once.
    const auto camera = capture_->controller();
    const auto desktop = desktopCapture_ ? desktopCapture_->controller() : nullptr;
    if (camera)
        camera->shutdown();
    if (desktop && desktop != camera)
        desktop->shutdown();
    // Called directly, not posted as in clearResource, so the connection is already taken down
    // when this returns.
    disconnectCall();
}

void RtcManager::setSpeakerIndex(std::uint32_t deviceId)
{
    // The index goes to the connection that exists now; without one it is dropped, as it isn't
    // stored here.
    if (const auto connection = upPeerConnectionClient())
        connection->setSpeakerIndex(deviceId);
}

void RtcManager::setMicrophoneIndex(std::uint32_t deviceId)
{
    if (const auto connection = upPeerConnectionClient())
        connection->setMicrophoneIndex(deviceId);
}

void RtcManager::clearSid()
{
    // Without a session, a later hangup clears the local state but sends no terminate request.
    std::lock_guard guard(state_);
    sid_.reset();
}

void RtcManager::clearResource()
{
    print(QStringLiteral("😁😁😁----清除资源"));
    std::shared_ptr<RtcMediaConnection> ring;
    {
        // The call's fields go first. The switches reset below then find no peer and send no
        // status request, though a change still reaches a connection that is up.
        std::lock_guard guard(state_);
        isCaller = false;
        sid_.reset();
        jid.reset();
        version.reset();
        qpNumber.reset();
        nickName.reset();
        recvSDP_.reset();
        recvCandidates.clear();
        // Taken out under the lock and disconnected after it, so that accept can't pick up the
        // same connection and the disconnect doesn't run while state_ is held.
        ring = std::exchange(ringConnection_, nullptr);
        ringOffer_.reset();
    }
    if (ring)
        ring->disconnect();
    setMuteSpeaker(false);
    setMuteMic(false);
    setMuteVideo(false);
    rt::TimerHandle timer;
    {
        std::lock_guard guard(state_);
        // Swapped for an empty handle under the lock and cancelled outside it, so a tick that is
        // waiting for state_ can't block the cancel.
        timer = std::exchange(statsTimer, rt::TimerHandle());
    }
    timer.cancel();
    setPresence(RTCPresenceStatus::online);
    std::weak_ptr<RtcManager> weak = weak_from_this();
    // The connection is taken down on the main thread. Until this task has run,
    // upPeerConnectionClient_ is still set and busy() stays true.
    rt::onMain([weak] {
        if (auto self = weak.lock())
            self->disconnectCall();
    });
    std::lock_guard guard(mediaInfosLock);
    mediaInfos_.clear();
}

void RtcManager::disconnectCall()
{
    print(QStringLiteral("😢😢😢== 连接断开 disconnected == %1").arg(callThreadDescription()));
    std::shared_ptr<RtcMediaConnection> connection;
    {
        std::lock_guard guard(state_);
        // Moves the connection out, so a second call finds none and does nothing, for instance
        // when shutdownMedia follows a hang-up.
        connection = std::exchange(upPeerConnectionClient_, nullptr);
        // The count belongs to the connection just removed and must not carry over into the next
        // call.
        iceRestartAnswersDue_ = 0;
    }
    if (connection) {
        connection->clearRemoteAudioTrack();
        connection->disconnect();
    }
}

// --- Answering and refusing ---

void RtcManager::finishAccept(CallStatusCode code, const CallResultHandler& complete)
{
    // Cleared before the result is handed over, so a handler that looks at the call's fields finds
    // them reset.
    clearResource();
    if (complete)
        complete(code, std::nullopt);
}

void RtcManager::accept(CallMediaMode, CallResultHandler complete)
{
    std::shared_ptr<XmppSDPItem> offer;
    std::optional<QString> ver;
    std::shared_ptr<RtcMediaConnectionFactory> factory;
    {
        // The offer is held by a shared pointer from here on, so it stays valid even if
        // clearResource drops recvSDP_ during the steps below.
        std::lock_guard guard(state_);
        offer = recvSDP_;
        ver = version;
        factory = peerConnectionFactory_;
    }
    // Nothing is ringing, for instance because the caller gave up just before the click.
    if (!offer) {
        finishAccept(CallStatusCode::flow, complete);
        return;
    }
    // An offer without a version isn't checked. -1 and 1 give the same two conflict codes as a
    // dial does in handleDialReply.
    if (ver) {
        const std::int32_t check = xmpp() ? xmpp()->checkVerIsSupport(*ver) : 0;
        if (check == -1) {
            finishAccept(CallStatusCode::verConflictH, complete);
            return;
        }
        if (check == 1) {
            finishAccept(CallStatusCode::verConflictL, complete);
            return;
        }
    }
    const QStringList ice = callIceStrings(*offer);
    {
        // From here on fromCallPeer compares messages with the call itself, no longer with the
        // ringing offer, and local candidates have an address and a session to go to.
        std::lock_guard guard(state_);
        sid_ = offer->sid;
        jid = offer->jid;
        qpNumber = offer->qpNumber;
        phoneNumber = offer->mobile;
        isCaller = false;
    }
    std::shared_ptr<RtcMediaConnection> connection;
    {
        std::lock_guard guard(state_);
        // The connection prepared while ringing is used only for the very offer it was built for;
        // comparing the pointers tells this. Otherwise a new one is made below.
        if (ringOffer_ == offer)
            connection = std::exchange(ringConnection_, nullptr);
        ringOffer_.reset();
    }
    if (!connection) {
        std::weak_ptr<RtcPeerConnectionDelegate> delegate =
            std::static_pointer_cast<RtcPeerConnectionDelegate>(shared_from_this());
        connection = factory ? factory->createConnection(delegate, kAnswerMode, reportLog()) : nullptr;
    }
    {
        // This store changes where candidates go: handleRemoteCandidate queues them before it and
        // passes them straight to the connection after it.
        std::lock_guard guard(state_);
        upPeerConnectionClient_ = connection;
    }
    if (!connection)
        return;
    // Set on a prepared connection as well, because prepareAnswer gives it neither a view delegate
    // nor a capture controller.
    connection->setRemoteVideoViewDelegate(std::static_pointer_cast<RtcRemoteVideoViewDelegate>(shared_from_this()));
    const AcvValue col = acvP2P().colCamera;
    capture_->setVideoTarget(col.videoSizeWidth, col.videoSizeHeight, col.frame, col.bitRate);
    connection->setCaptureController(capture_->controller());
    connection->answerCall(ice);
    // Before the offer is applied: it lets media flow.
    applyCameraEncoding(connection);
    capture_->shareIntoCameraOutput();
    capture_->setMouseHandler(connection->mouseHandler());

    std::weak_ptr<RtcManager> weak = weak_from_this();
    // The answer arrives through this callback, perhaps after accept has returned. An empty error
    // text counts as success there.
    connection->setRemoteSdp(offer->sdp, offer->sdpType,
                             [weak, complete](const std::optional<QString>& error, const std::optional<QString>& sdp,
                                              const std::optional<QString>& type, const std::optional<QString>&) {
                                 auto self = weak.lock();
                                 if (!self)
                                     return;
                                 if (error && !error->isEmpty()) {
                                     self->finishAccept(CallStatusCode::other, complete);
                                     return;
                                 }
                                 self->sendAnswer(callText(sdp), callText(type), complete);
                             });
    // These came while the call was ringing. They follow setRemoteSdp because WebRTC takes a
    // candidate only once there is a remote description. The queue itself stays filled until
    // clearResource.
    std::vector<Candidate> queued;
    {
        std::lock_guard guard(state_);
        queued = recvCandidates;
    }
    for (const Candidate& c : queued)
        connection->setRemoteCandidate(callText(c.sdp), callText(c.mid), c.index);
    setPresence(RTCPresenceStatus::call);
    seedMediaInfos();
}

void RtcManager::sendAnswer(const QString& sdp, const QString& sdpType, const CallResultHandler& complete)
{
    std::shared_ptr<RtcMediaConnection> connection;
    std::shared_ptr<XmppSDPItem> offer;
    std::optional<QString> ver, session;
    {
        // Read again, not handed over by accept: the call may have been cleared while the answer
        // was being made.
        std::lock_guard guard(state_);
        connection = upPeerConnectionClient_;
        offer = recvSDP_;
        ver = version;
        session = sid_;
    }
    if (complete) {
        std::optional<RtcRemoteVideoView> view = connection ? connection->remoteVideoView() : std::nullopt;
        if (!view)
            view.emplace();
        complete(CallStatusCode::success,
                 QVariantMap{{QStringLiteral("remote"), QVariant::fromValue(*view)},
                             {QStringLiteral("sid"), callText(session)}});
    }
    if (connection)
        connection->setRemoteVideoViewDelegate(std::static_pointer_cast<RtcRemoteVideoViewDelegate>(shared_from_this()));
    // The offer is gone when the call was cleared in the meantime; no answer is sent then.
    if (!offer)
        return;
    // An offer without a version is answered with "0", as refusals and
    // candidates are: an unanswered caller would never connect.
    SendAcceptSdpRequest request;
    request.to = offer->jid;
    request.sid = offer->sid;
    request.version = ver.value_or(QStringLiteral("0"));
    request.mediaType = rawValue(CallMediaType::stream);
    request.sdpType = sdpType;
    request.sdp = sdp;
    if (auto client = xmpp())
        client->sendRequest(request);
}

void RtcManager::refuse()
{
    std::shared_ptr<XmppSDPItem> offer;
    std::optional<QString> ver;
    {
        // Copies for sendTermination; the shared pointer keeps the offer alive after clearResource
        // has dropped the member.
        std::lock_guard guard(state_);
        offer = recvSDP_;
        ver = version;
    }
    if (!offer)
        return;
    setPresence(RTCPresenceStatus::online);
    sendTermination(*offer, ver, 2);
    clearResource();
}

// The number must be the ringing caller's, so a late refusal meant for an earlier caller doesn't
// end the present offer. An empty number refuses nothing.
void RtcManager::refuseBusy(const QString& number)
{
    std::shared_ptr<XmppSDPItem> offer;
    std::optional<QString> ver;
    {
        std::lock_guard guard(state_);
        // Only an offer nobody answered yet: an accepted call goes on.
        if (!recvSDP_ || number.isEmpty() || recvSDP_->qpNumber != number || upPeerConnectionClient_)
            return;
        offer = recvSDP_;
        ver = version;
    }
    setPresence(RTCPresenceStatus::online);
    sendTermination(*offer, ver, 1);
    clearResource();
}

void RtcManager::sendTermination(const XmppSDPItem& offer, const std::optional<QString>& ver, std::uint64_t reason)
{
    TerminateRequest request;
    request.to = offer.jid;
    request.sid = offer.sid;
    // Offers may come without a version; their refusal then says "0".
    request.version = ver.value_or(QStringLiteral("0"));
    request.reason = reason;
    // Every refusal can be found afterwards: who called and why it was refused.
    report(json{{"message", "拒接来电"},
                {"number", offer.qpNumber.toStdString()},
                {"from", offer.jid.toStdString()},
                {"reason", request.reasonText()}});
    if (auto client = xmpp())
        client->sendRequest(request);
}

bool RtcManager::busy() const
{
    // An offer that is still ringing is enough to be busy. An outgoing dial counts once
    // prepareOffer has stored its connection.
    std::lock_guard guard(state_);
    return recvSDP_ || upPeerConnectionClient_;
}

// --- Statistics tick ---

void RtcManager::startMediaStats(bool start)
{
    rt::TimerHandle previous;
    {
        std::lock_guard guard(state_);
        previous = std::exchange(statsTimer, rt::TimerHandle());
    }
    // A running timer is replaced, never doubled.
    previous.cancel();
    // false therefore just stops the polling.
    if (!start)
        return;
    std::weak_ptr<RtcManager> weak = weak_from_this();
    // The timer keeps this function for as long as it runs; the weak pointer keeps it from holding
    // the manager alive as well.
    auto tick = [weak] {
        if (auto self = weak.lock())
            self->pollMediaStats();
    };
    rt::Clock& clock = clock_ ? *clock_ : rt::clock();
    auto handle = clock.schedule(rt::Millis(1000), rt::Millis(1000), nullptr, std::move(tick));
    std::lock_guard guard(state_);
    statsTimer = std::move(handle);
}

void RtcManager::pollMediaStats()
{
    if (auto connection = upPeerConnectionClient()) {
        std::weak_ptr<RtcManager> weak = weak_from_this();
        // The report comes back through this callback, while the rows below are published straight
        // away. They may still hold the figures of the tick before.
        connection->getStatisStats([weak](const rtc::StatisticsReport& report) {
            if (auto self = weak.lock())
                self->parseUpStats(report);
        });
    }
    QString peer;
    {
        // Read before mediaInfosLock is taken, so the two locks aren't held together here.
        std::lock_guard guard(state_);
        peer = qpNumber.value_or(QString());
    }
    std::vector<MediaInfo> rows;
    {
        std::lock_guard guard(mediaInfosLock);
        for (const auto& [key, row] : mediaInfos_) {
            // With the peer number "1001", rows numbered "Local1", "Remote" and "1001" pass, and
            // one numbered "2002" doesn't. An empty peer number must not match, or rows without a
            // number would pass too.
            const bool reported = row.number.contains(QLatin1String("Local")) ||
                                  row.number.contains(QLatin1String("Remote")) ||
                                  row.number.contains(QLatin1Char('a')) || (!peer.isEmpty() && row.number == peer);
            if (reported)
                rows.push_back(row);
        }
    }
    // Gives listeners a steady order by number: Local1, LocalAudio, Remote, RemoteAudio for the
    // rows of seedMediaInfos.
    std::stable_sort(rows.begin(), rows.end(), [](const MediaInfo& a, const MediaInfo& b) {
        return QString::compare(a.number, b.number, Qt::CaseSensitive) < 0;
    });
    fanOut([&rows](RTCClientProtocol& d) { d.didUpdateMediaStats(rows); });
    std::shared_ptr<ShareInputProtocol> share;
    {
        // Locked to a strong pointer under lock_ and called after it, so the receiver can change
        // delegates from inside the call.
        std::lock_guard guard(lock_);
        share = shareDelegate_.lock();
    }
    if (share)
        share->shareP2PMediaStats(rows);
}

// Runs on the media thread; only the rows are touched, under their lock.
void RtcManager::parseUpStats(const rtc::StatisticsReport& report)
{
    namespace G = MediaStatsGroups;
    using R = RTCStatsSafeReader;
    std::lock_guard guard(mediaInfosLock);
    // A missing row gives one with an empty number, so the groups below have something to fill in.
    const auto stored = [this](const QString& key) {
        const auto it = mediaInfos_.find(key);
        return it != mediaInfos_.end() ? it->second : MediaInfo(QString());
    };
    // Working copies. Each is written back when the report has an entry of its kind, so a kind
    // that is missing leaves its row as it was.
    MediaInfo remote = stored(QStringLiteral("remote"));
    MediaInfo localAudio = stored(QStringLiteral("LocalAudio"));
    MediaInfo remoteAudio = stored(QStringLiteral("RemoteAudio"));
    for (const auto* entry : R::statistics(report)) {
        const auto mediaType = R::string(*entry, "mediaType");
        // Reports also hold entries that aren't media streams; those have no mediaType and are
        // passed over.
        if (!mediaType)
            continue;
        const std::string& type = entry->type();
        if (type == "outbound-rtp" && *mediaType == "audio") {
            G::codec(report, *entry, localAudio);
            G::bytes(*entry, "bytesSent", localAudio);
            G::packets(*entry, "packetsSent", true, localAudio);
            G::roundTrip(report, *entry, false, localAudio);
            mediaInfos_[QStringLiteral("LocalAudio")] = localAudio;
        } else if (type == "inbound-rtp" && *mediaType == "audio") {
            G::codec(report, *entry, remoteAudio);
            G::bytes(*entry, "bytesReceived", remoteAudio);
            G::packets(*entry, "packetsReceived", true, remoteAudio);
            G::roundTrip(report, *entry, false, remoteAudio);
            G::audioDelay(*entry, remoteAudio);
            mediaInfos_[QStringLiteral("RemoteAudio")] = remoteAudio;
        } else if (type == "outbound-rtp" && *mediaType == "video") {
            // Without both sizes the entry is skipped and the row keeps its last figures.
            if (!R::integer(*entry, "frameWidth") || !R::integer(*entry, "frameHeight"))
                continue;
            // The call's one local video row, never another row of its type.
            const auto it = mediaInfos_.find(QStringLiteral("local1"));
            // Looked up with find, not with []: when clearResource has emptied the rows, a late
            // report doesn't bring this one back.
            if (it == mediaInfos_.end() || it->second.type != QLatin1String("2"))
                continue;
            MediaInfo row = it->second;
            G::frameSize(*entry, row);
            G::bytes(*entry, "bytesSent", row);
            G::packets(*entry, "packetsSent", true, row);
            G::framesOut(*entry, row);
            G::encoder(*entry, row);
            G::roundTrip(report, *entry, true, row);
            it->second = row;
        } else if (type == "inbound-rtp" && *mediaType == "video") {
            G::codec(report, *entry, remote);
            G::frameSize(*entry, remote);
            G::framesIn(*entry, remote);
            G::bytes(*entry, "bytesReceived", remote);
            G::packets(*entry, "packetsReceived", true, remote);
            G::roundTrip(report, *entry, false, remote);
            G::decoder(*entry, remote);
            mediaInfos_[QStringLiteral("remote")] = remote;
        }
    }
}

// --- Signalling subscriptions ---

void RtcManager::registerXmppCallbacks()
{
    auto client = xmpp();
    if (!client)
        return;
    // The client keeps these callbacks, so they hold the manager weakly; each does its work only
    // while the manager is still alive.
    std::weak_ptr<RtcManager> weak = weak_from_this();
    // The same owner for each callback, so removeXmppCallbacks can drop them together by this one
    // key.
    const QString& owner = description_;
    client->addCallback(owner, QStringLiteral("Base_Login"),
                        [weak](bool, const std::optional<QString>&, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->handleLoginStatus(extra);
                        });
    client->addP2PSDPCallback(
        owner, QStringLiteral("session-initiate"),
        [weak](bool, const std::shared_ptr<XmppSDPItem>& item, const json& extra, SignalErrorRef) {
            timing::printLine("😁😁😁----收到 Xmpp P2P 邀请sdp----😁😁😁");
            if (auto self = weak.lock())
                self->handleIncomingOffer(item, extra);
        });
    client->addP2PSDPCallback(
        owner, QStringLiteral("session-accept"),
        [weak](bool, const std::shared_ptr<XmppSDPItem>& item, const json& extra, SignalErrorRef) {
            timing::printLine("😁😁😁----收到 Xmpp P2P 应答sdp----😁😁😁");
            if (auto self = weak.lock())
                self->handleAnswer(item, extra);
        });
    client->addCallback(owner, QStringLiteral("transport-add"),
                        [weak](bool, const std::optional<QString>& content, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->handleRemoteCandidate(content, extra);
                        });
    for (const QString& type : {QStringLiteral("Device_Status"), QStringLiteral("Screen_Status")})
        client->addCallback(owner, type,
                            [weak](bool, const std::optional<QString>& content, const json& extra, SignalErrorRef) {
                                if (auto self = weak.lock())
                                    self->handleRemoteDeviceStatus(content, extra);
                            });
    // refusedIceRestart sees the message first. When it returns true, the terminate isn't passed
    // on and the call continues.
    client->addCallback(owner, QStringLiteral("session-terminate"),
                        [weak](bool, const std::optional<QString>& content, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock(); self && !self->refusedIceRestart(content, extra))
                                self->handleTerminate(extra);
                        });
    client->addCallback(owner, QStringLiteral("presence-unavailable"),
                        [weak](bool, const std::optional<QString>&, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->handlePeerUnavailable(extra);
                        });
    client->addCallback(owner, QStringLiteral("synergy"),
                        [weak](bool, const std::optional<QString>& content, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->handleSynergy(content, extra);
                        });
}

void RtcManager::removeXmppCallbacks()
{
    if (auto client = xmpp())
        client->removeCallbackFor(description_);
}

void RtcManager::handleLoginStatus(const json& extra)
{
    if (!extra.is_object())
        return;
    const auto state = extra.find("loginState");
    const auto error = extra.find("loginError");
    // Both numbers must be present and whole; otherwise listeners hear nothing. A number that
    // fromRaw doesn't know becomes none in the lines below.
    if (state == extra.end() || error == extra.end() || !state->is_number_integer() || !error->is_number_integer())
        return;
    const auto status = fromRaw<RTCLoginStatus>(std::int32_t(state->get<std::int64_t>())).value_or(RTCLoginStatus::none);
    const auto failure =
        fromRaw<RTCLoginFailure>(std::int32_t(error->get<std::int64_t>())).value_or(RTCLoginFailure::none);
    fanOut([&](RTCClientProtocol& d) { d.didLoginStatusChanged(status, failure); });
}

void RtcManager::handleIncomingOffer(const std::shared_ptr<XmppSDPItem>& item, const json& extra)
{
    if (!item || !extra.is_object())
        return;
    // Sender and session are taken from the message around the offer and replace what the item
    // held, since replies go to them. With "1001@host/pc" as sender, a qpNumber of "1001" or none
    // passes and "2002" is dropped.
    item->jid = callExtraText(extra, "from").value_or(QString());
    item->sid = callExtraText(extra, "sid").value_or(QString());
    // The caller shown is the sender: an offer naming another number is dropped.
    if (item->jid.isEmpty() || (!item->qpNumber.isEmpty() && item->qpNumber != callJidAccount(item->jid))) {
        report(json{{"message", "忽略来电"},
                    {"number", item->qpNumber.toStdString()},
                    {"from", item->jid.toStdString()},
                    {"reason", "caller does not match its sender"}});
        return;
    }
    // Comes before the busy test: an offer that answerIceRestart takes belongs to the running
    // call, and busy() would have it refused.
    if (answerIceRestart(item, extra))
        return;
    bool refused = false;
    {
        std::lock_guard guard(state_);
        // busy takes state_ again on the same thread, so this relies on state_ being a recursive
        // mutex. Testing and storing under one lock keeps two offers that arrive together from
        // both being taken.
        refused = busy();
        if (!refused) {
            version = callExtraText(extra, "version");
            recvSDP_ = item;
        }
    }
    if (refused) {
        // The second caller hears busy at once; the call held is untouched.
        sendTermination(*item, callExtraText(extra, "version"), 1);
        return;
    }
    // Whatever isn't audio counts as video, an empty media type included.
    const bool hasVideo = item->mediaType != rawValue(CallMediaType::audio);
    fanOut([&](RTCClientProtocol& d) { d.didIncomingCall(item->qpNumber, item->nickName, item->avatarID, hasVideo); });
    prepareAnswer(item);
}

// The click on Accept applies the offer to a connection whose pipeline is
// already built: less to do there on a busy machine. Nothing is sent and no
// device is opened before the click.
void RtcManager::prepareAnswer(const std::shared_ptr<XmppSDPItem>& offer)
{
    std::weak_ptr<RtcManager> weak = weak_from_this();
    rt::onMain([weak, offer] {
        auto self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<RtcMediaConnectionFactory> factory;
        std::optional<QString> ver;
        {
            std::lock_guard guard(self->state_);
            // When the main thread gets here the offer may have been refused, replaced or accepted
            // already, or have its connection.
            if (self->recvSDP_ != offer || self->upPeerConnectionClient_ || self->ringConnection_)
                return;
            factory = self->peerConnectionFactory_;
            ver = self->version;
        }
        // An offer the answer refuses for its version gets no connection.
        if (!factory || (ver && (!self->xmpp() || self->xmpp()->checkVerIsSupport(*ver) != 0)))
            return;
        std::weak_ptr<RtcPeerConnectionDelegate> delegate =
            std::static_pointer_cast<RtcPeerConnectionDelegate>(self);
        auto connection = factory->createConnection(delegate, kAnswerMode, self->reportLog());
        if (!connection)
            return;
        connection->prepareAnswer(callIceStrings(*offer));
        // The lock was free while the connection was being built, so the same conditions are
        // tested again: accept or clearResource may have run in between. A connection no longer
        // wanted is disconnected below.
        bool kept = false;
        {
            std::lock_guard guard(self->state_);
            if (self->recvSDP_ == offer && !self->upPeerConnectionClient_ && !self->ringConnection_) {
                self->ringConnection_ = connection;
                self->ringOffer_ = offer;
                kept = true;
            }
        }
        if (!kept)
            connection->disconnect();
    });
}

void RtcManager::handleAnswer(const std::shared_ptr<XmppSDPItem>& item, const json& extra)
{
    if (!item || !fromCallPeer(extra))
        return;
    // Applied to the answer of an ICE restart as well; takeIceRestartAnswer only decides whether
    // listeners are told.
    if (auto connection = upPeerConnectionClient())
        connection->setRemoteSdp(item->sdp, item->sdpType, {});
    if (takeIceRestartAnswer())
        return; // the call goes on: nothing new to tell
    // A media type that fromRaw doesn't know is reported as stream.
    const CallMediaType type = fromRaw<CallMediaType>(item->mediaType).value_or(CallMediaType::stream);
    fanOut([&](RTCClientProtocol& d) { d.didCallAnswered(type); });
}

void RtcManager::handleRemoteCandidate(const std::optional<QString>& content, const json& extra)
{
    if (!content || !extra.is_object())
        return;
    // Messages that name a room arrive under the same type and are left alone here.
    if (extra.contains("room"))
        return;
    print(QStringLiteral("😁😁😁----收到 Xmpp P2P Candidate----😁😁😁"));
    if (!fromCallPeer(extra))
        return;
    const auto body = callJsonObject(content);
    if (!body)
        return;
    // A missing or mistyped text stays unset and reaches the connection as an empty string; an
    // index that can't be read becomes 0.
    Candidate candidate;
    if (auto it = body->find("sdp"); it != body->end() && it->is_string())
        candidate.sdp = QString::fromStdString(it->get<std::string>());
    if (auto it = body->find("mid"); it != body->end() && it->is_string())
        candidate.mid = QString::fromStdString(it->get<std::string>());
    if (auto it = body->find("index"); it != body->end())
        candidate.index = Candidate::lineIndexFromJson(*it).value_or(0);
    std::shared_ptr<RtcMediaConnection> connection;
    {
        std::lock_guard guard(state_);
        connection = upPeerConnectionClient_;
        // Test and queueing share one lock, so no candidate gets lost between them and accept:
        // accept stores its connection first and copies the queue afterwards.
        if (!connection) {
            recvCandidates.push_back(candidate);
            return;
        }
    }
    connection->setRemoteCandidate(callText(candidate.sdp), callText(candidate.mid), candidate.index);
}

void RtcManager::handleRemoteDeviceStatus(const std::optional<QString>& content, const json& extra)
{
    if (!content || !fromCallPeer(extra))
        return;
    const auto body = callJsonObject(content);
    if (!body)
        return;
    const auto it = body->find("status");
    // JSON whole numbers from 0 upwards pass; a negative number or a text is ignored.
    if (it == body->end() || !it->is_number_unsigned())
        return;
    const auto status = std::int64_t(it->get<std::uint64_t>());
    fanOut([&](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(status); });
}

void RtcManager::handleTerminate(const json& extra)
{
    // Only the call's peer ends the call, with the call's session (or the
    // ringing offer's, while it rings).
    if (!extra.is_object() || !fromCallPeer(extra))
        return;
    endedByPeer();
}

void RtcManager::handlePeerUnavailable(const json& extra)
{
    const auto from = callExtraText(extra, "from");
    // What matters is which of the peer's sessions has left, so this asks isCallPeerSession;
    // fromCallPeer ignores the part after "/".
    if (!from || !isCallPeerSession(*from))
        return;
    report(json{{"message", "通话对方已离线，结束通话"}, {"from", from->toStdString()}});
    endedByPeer();
}

void RtcManager::endedByPeer()
{
    // Cleared before listeners are told, so they find no call when they look. Unlike hangup, this
    // sends no terminate request: the peer has ended the call already.
    clearResource();
    fanOut([](RTCClientProtocol& d) { d.didHangupCall(); });
    std::shared_ptr<ShareInputProtocol> share;
    {
        std::lock_guard guard(lock_);
        share = shareDelegate_.lock();
    }
    if (share)
        share->beHangup();
}

void RtcManager::handleSynergy(const std::optional<QString>& content, const json& extra)
{
    // Notices of the own account come from its other sessions or from the service.
    const auto from = callExtraText(extra, "from");
    if (!from)
        return;
    const auto own = curUser();
    const auto client = xmpp();
    const QString sender = callBareJid(*from);
    // The own jid must not be empty, or a notice with an empty sender would pass as the own
    // account's. The service jid below is tested the same way.
    const bool fromOwnAccount = own && own->jid && !own->jid->isEmpty() && sender == callBareJid(*own->jid);
    const bool fromService =
        client && !client->configuration().serviceJid.isEmpty() && sender == callBareJid(client->configuration().serviceJid);
    if (!fromOwnAccount && !fromService)
        return;

    const auto body = callJsonObject(content);
    if (!body)
        return;
    const auto action = callExtraText(*body, "action");
    // Stays empty when the entry is missing or isn't a boolean, and is passed on like that, so
    // listeners can tell "not said" from false.
    std::optional<bool> accept;
    if (auto it = body->find("accept"); it != body->end() && it->is_boolean())
        accept = it->get<bool>();
    if (!action)
        return;
    if (*action == QLatin1String("callAnswered")) {
        fanOut([&](RTCClientProtocol& d) { d.didP2PSynergy(accept); });
    } else if (*action == QLatin1String("userInfoChange")) {
        // Holds one change, so one notice leads to at most one didUserInfoChanged call; a notice
        // with none of the three entries leads to none.
        std::optional<RTCUserChangeType> change;
        if (auto v = callExtraText(*body, "joinPsw"))
            change = RTCUserChangeType(RTCUserChangeTypeCases::joinPassword{*v});
        if (auto v = callExtraText(*body, "nickName"))
            change = RTCUserChangeType(RTCUserChangeTypeCases::nickName{*v});
        if (auto v = callExtraText(*body, "avatarID"))
            change = RTCUserChangeType(RTCUserChangeTypeCases::avatarID{*v});
        if (change)
            fanOut([&](RTCClientProtocol& d) { d.didUserInfoChanged(*change); });
    } else if (*action == QLatin1String("logOff")) {
        fanOut([](RTCClientProtocol& d) { d.didLogOff(); });
    } else if (*action == QLatin1String("exitCompany")) {
        // Leaving the company and a new password carry no value, but reach listeners through the
        // same call as a new name or avatar.
        const RTCUserChangeType change(RTCUserChangeTypeCases::exitCompany{});
        fanOut([&](RTCClientProtocol& d) { d.didUserInfoChanged(change); });
    } else if (*action == QLatin1String("passwordChanged")) {
        const RTCUserChangeType change(RTCUserChangeTypeCases::password{});
        fanOut([&](RTCClientProtocol& d) { d.didUserInfoChanged(change); });
    } else if (*action == QLatin1String("roomBookChanged")) {
        fanOut([](RTCClientProtocol& d) { d.didRoomBookChanged(); });
    }
}

// --- Connection events ---

void RtcManager::rtcPeerConnectionDidGenerateIceCandidate(RtcPeerConnectionClient&, const QString& candidate,
                                                          const QString& mid, std::int32_t lineIndex)
{
    handleLocalCandidate(candidate, mid, lineIndex);
}

void RtcManager::handleLocalCandidate(const QString& candidate, const QString& mid, std::int32_t lineIndex)
{
    SendCandidateRequest request;
    {
        // Peer, session and version are read under one lock so that they belong to the same call;
        // a version still unknown goes out as "0".
        std::lock_guard guard(state_);
        request.to = callText(jid);
        request.sid = callText(sid_);
        request.version = version.value_or(QStringLiteral("0"));
    }
    request.sdp = candidate;
    request.mid = mid;
    request.index = QString::number(lineIndex);
    if (auto client = xmpp())
        client->sendRequest(request);
}

void RtcManager::rtcPeerConnectionDidChangeIceConnectionState(RtcPeerConnectionClient& client,
                                                              RtcConnectionStateCode state)
{
    handleIceConnectionState(state, client.number());
}

void RtcManager::handleIceConnectionState(RtcConnectionStateCode state, const std::optional<QString>& number)
{
    const auto code = std::int64_t(state);
    print(QStringLiteral("😢😢😢== ice连接状态 (0 连接 1 断开)-- %1 --").arg(code));
    // 0 alone counts as connected; each other state is reported as disconnected.
    const auto status = code == 0 ? RTCConnectionStatus::connected : RTCConnectionStatus::disconnected;
    const QString num = callText(number);
    fanOut([&](RTCClientProtocol& d) { d.didP2PConnectionStatus(status, num); });
    std::shared_ptr<ShareInputProtocol> share;
    {
        std::lock_guard guard(lock_);
        share = shareDelegate_.lock();
    }
    if (!share)
        return;
    if (code == 0) {
        // Read at this moment and only when connected. After a disconnect the share side gets
        // empty texts instead of the peer's number and name.
        std::optional<QString> peerNumber, peerName;
        {
            std::lock_guard guard(state_);
            peerNumber = qpNumber;
            peerName = nickName;
        }
        share->callConnectState(status, callText(peerNumber), callText(peerName));
    } else {
        share->callConnectState(status, QString(), QString());
    }
}

void RtcManager::rtcPeerConnectionClosed(RtcPeerConnectionClient& client) { handleConnectionClosed(client.number()); }

void RtcManager::handleConnectionClosed(const std::optional<QString>& number)
{
    // Just a log line: the call's fields and presence are reset by clearResource, not by this
    // event.
    print(QStringLiteral("😢😢😢== 连接断开 ConnectionState disconnected == %1%2")
              .arg(callText(number), callThreadDescription()));
}

void RtcManager::rtcPeerConnectionDidChangeAudioLevel(RtcPeerConnectionClient&, std::int32_t level, const QString&)
{
    fanOut([&](RTCClientProtocol& d) { d.didChangeRemoteAudioLevel(level); });
}

void RtcManager::rtcPeerConnectionDidChangeLocalAudioLevel(RtcPeerConnectionClient&, std::int32_t level)
{
    fanOut([&](RTCClientProtocol& d) { d.didChangeLocalAudioLevel(level); });
}

void RtcManager::rtcPeerConnectionUpdateCursorWithPosition(RtcPeerConnectionClient&, QPointF position)
{
    fanOut([&](RTCClientProtocol& d) { d.didUpdateRemoteCursor(position); });
}

void RtcManager::rtcPeerConnectionUpdateCursorWithImageData(RtcPeerConnectionClient&, const QByteArray& pngData,
                                                            QPointF position, QSizeF size)
{
    fanOut([&](RTCClientProtocol& d) { d.didUpdateRemoteCursor(pngData, position, size); });
}

void RtcManager::remoteVideoViewDidChangeVideoViewSize(const RtcRemoteVideoView& view, QSizeF size)
{
    print(QStringLiteral("😁😁😁----didChangeVideoViewSize----😁😁😁"));
    // Size and source number go through the same listener call; each of the two events fills its
    // own argument and leaves the other empty.
    fanOut([&](RTCClientProtocol& d) { d.didRemoteVideoViewP2P(view, size, std::nullopt); });
}

void RtcManager::remoteVideoViewDidChangeVideoViewSourceNumber(const RtcRemoteVideoView& view, const QString& number)
{
    print(QStringLiteral("😁😁😁----didChangeVideoViewSourceNumber----😁😁😁"));
    fanOut([&](RTCClientProtocol& d) { d.didRemoteVideoViewP2P(view, std::nullopt, number); });
}
