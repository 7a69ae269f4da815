#include "meeting/RtcRoomManager.h"

#include "rtc/GstRtcMediaEngine.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcEnvironment.h"
#include "rtc/ScreenCapturePath.h"
#include "rtc/ShareInputProtocol.h"
#include "rtc/XMPPClientPort.h"

#include "media/RtcCaptureController.h"
#include "media/TimingReport.h"
#include "signalling/InviteRefuseRequest.h"
#include "signalling/JoinRoomReconnectRequest.h"
#include "signalling/JoinRoomRequest.h"
#include "signalling/LeaveRoomRequest.h"
#include "signalling/MemberOperateRequest.h"
#include "signalling/RoomControlRequest.h"
#include "signalling/SignalRedaction.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

using nlohmann::json;

const QString RtcRoomManager::hostRole = QStringLiteral("host");
const QString RtcRoomManager::cohostRole = QStringLiteral("cohost");

// --- Creation ---

std::shared_ptr<RtcRoomManager> RtcRoomManager::shared()
{
    // Never destroyed: the facade and late engine reports may still reach it at exit.
    static auto* instance = new std::shared_ptr<RtcRoomManager>([] {
        auto reportTo = std::make_shared<std::weak_ptr<RtcRoomManager>>();
        auto controller = RtcCaptureController::create([reportTo](const json& record) {
            if (auto manager = reportTo->lock())
                manager->report(record);
        });
        auto desktop = RtcCaptureController::create([reportTo](const json& record) {
            if (auto manager = reportTo->lock())
                manager->report(record);
        });
        Collaborators c;
        c.engine = std::make_shared<GstRtcMediaEngine>();
        c.capture = std::make_shared<GstRtcCameraCapture>(std::move(controller));
        c.desktopCapture = std::make_shared<GstMeetingDesktopCapture>(std::move(desktop));
        c.recorder = sharedRtcRecorder();
        auto manager = create(std::move(c));
        *reportTo = manager;
        return manager;
    }());
    return *instance;
}

std::shared_ptr<RtcRoomManager> RtcRoomManager::create(Collaborators collaborators)
{
    std::shared_ptr<RtcRoomManager> manager(new RtcRoomManager(std::move(collaborators)));
    manager->construct();
    return manager;
}

RtcRoomManager::RtcRoomManager(Collaborators c)
    : description_(QStringLiteral("RtcRoomManager(0x%1)").arg(quintptr(this), 0, 16)),
      engine_(std::move(c.engine)),
      capture_(std::move(c.capture)),
      http_(c.http ? std::move(c.http) : std::make_shared<BoundedSrsHttpSender>()),
      clock_(c.clock),
      console_(std::move(c.console)),
      publishTimeoutMs_(c.publishTimeoutMs),
      playTimeoutMs_(c.playTimeoutMs),
      desktopCapture_(std::move(c.desktopCapture)),
      recorder_(std::move(c.recorder))
{
}

void RtcRoomManager::construct()
{
    engine_->initFieldTrialDictionary({{"ZUVANOR-RSFEC", "Disabled"}});
    engine_->initFieldTrialDictionary({{"ZUVANOR_PortAllocatorAdapterEnumeration", "Disabled"}});
    engine_->initFieldTrialDictionary({{"WebRTC-SpsPpsIdrIsH264Keyframe", "Enabled"}});
    engine_->initFieldTrialDictionary({{"ZUVANOR-CheckFirstMBInSlice", "Enabled"}});
    engine_->initializeSSL();
    peerConnectionFactory_ = createPeerConnectionFactory();
}

RtcRoomManager::~RtcRoomManager()
{
    statsTimer_.cancel();
    resendTimer_.cancel();
    captureRetry_.cancel();
}

std::shared_ptr<RtcMediaConnectionFactory> RtcRoomManager::createPeerConnectionFactory()
{
    return engine_->createPeerConnectionFactory();
}

std::shared_ptr<RtcMediaConnectionFactory> RtcRoomManager::createSharePeerConnectionFactory()
{
    return createPeerConnectionFactory();
}

// --- Helpers ---

void RtcRoomManager::print(const QString& line) const
{
    if (console_) {
        console_(line);
        return;
    }
    timing::printLine(line.toUtf8().constData());
}

std::shared_ptr<RtcEnvironment> RtcRoomManager::environment() const
{
    std::lock_guard guard(state_);
    return environment_.lock();
}

void RtcRoomManager::report(const json& record) const
{
    if (const auto env = environment())
        env->report(record);
}

void RtcRoomManager::reportMessage(const QString& message) const { report(json{{"message", message.toStdString()}}); }

std::function<void(const json&)> RtcRoomManager::reportLog() const
{
    std::weak_ptr<const RtcRoomManager> weak = weak_from_this();
    // Connections log their descriptions: ICE passwords stay out of the log.
    return [weak](const json& record) {
        if (auto self = weak.lock())
            self->report(SignalRedaction::redacted(record));
    };
}

rt::Clock& RtcRoomManager::clock() const { return clock_ ? *clock_ : rt::clock(); }

double RtcRoomManager::nowSeconds() const { return double(clock().wallNow().toMSecsSinceEpoch()) / 1000.0; }

std::shared_ptr<XMPPClientPort> RtcRoomManager::xmpp() const
{
    std::lock_guard guard(state_);
    return xmppClient_;
}

std::weak_ptr<RtcPeerConnectionDelegate> RtcRoomManager::connectionDelegate()
{
    return std::static_pointer_cast<RtcPeerConnectionDelegate>(shared_from_this());
}

void RtcRoomManager::runOnMain(std::function<void(RtcRoomManager&)> work)
{
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    rt::onMain([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

// --- Wiring ---

void RtcRoomManager::setXmppClient(std::shared_ptr<XMPPClientPort> xmppClient)
{
    std::lock_guard guard(state_);
    xmppClient_ = std::move(xmppClient);
}

void RtcRoomManager::setEnvironment(std::weak_ptr<RtcEnvironment> environment)
{
    std::lock_guard guard(state_);
    environment_ = std::move(environment);
}

void RtcRoomManager::addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    std::lock_guard guard(lock_);
    signalDelegates.add(delegate);
}

void RtcRoomManager::removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    std::lock_guard guard(lock_);
    signalDelegates.remove(delegate);
}

void RtcRoomManager::setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate)
{
    std::lock_guard guard(lock_);
    shareDelegate_ = delegate;
}

void RtcRoomManager::setDebugOSTag(bool tag)
{
    std::lock_guard guard(state_);
    debugOSTag_ = tag;
}

rx::Observable<RTCPresenceStatus> RtcRoomManager::presenceSubject() const { return presenceSubject_.asObservable(); }

std::optional<QString> RtcRoomManager::sid() const
{
    std::lock_guard guard(state_);
    return sid_;
}

std::shared_ptr<XmppJoinRoomItem> RtcRoomManager::roomModule() const
{
    std::lock_guard guard(state_);
    return roomModule_;
}

void RtcRoomManager::setRoomModule(std::shared_ptr<XmppJoinRoomItem> item)
{
    std::lock_guard guard(state_);
    roomModule_ = std::move(item);
}

std::optional<QString> RtcRoomManager::roomNumber() const
{
    std::lock_guard guard(state_);
    return roomNumber_;
}

void RtcRoomManager::setRoomNumber(const std::optional<QString>& number)
{
    std::lock_guard guard(state_);
    roomNumber_ = number;
}

std::optional<QString> RtcRoomManager::shareNumber() const
{
    std::lock_guard guard(state_);
    return shareNumber_;
}

bool RtcRoomManager::isVideoDataDeleted() const
{
    std::lock_guard guard(state_);
    return isVideoDataDeleted_;
}

void RtcRoomManager::setIsVideoDataDeleted(bool deleted)
{
    std::lock_guard guard(state_);
    isVideoDataDeleted_ = deleted;
}

void RtcRoomManager::setCurJid(const std::optional<QString>& jid)
{
    std::lock_guard guard(state_);
    curJid_ = jid.value_or(QString());
}

QString RtcRoomManager::curJid() const
{
    std::lock_guard guard(state_);
    return curJid_;
}

std::optional<QString> RtcRoomManager::token() const
{
    std::lock_guard guard(state_);
    return token_;
}

void RtcRoomManager::setToken(const std::optional<QString>& token)
{
    std::lock_guard guard(state_);
    token_ = token.value_or(QString());
}

std::map<QString, MediaInfo> RtcRoomManager::mediaInfos() const
{
    std::lock_guard guard(mediaInfosLock);
    return mediaInfos_;
}

void RtcRoomManager::addAddressChangedNumber(const QString& number)
{
    if (!addressChangedNumbers_.contains(number))
        addressChangedNumbers_ << number;
}

// --- Encodings and sizes ---

bool RtcRoomManager::isPortraitCapture() const
{
    const auto env = environment();
    return env && env->isPortraitCapture();
}

AcvConference RtcRoomManager::acvConference() const
{
    const auto env = environment();
    return env ? env->acvConference() : AcvConference();
}

AcvValue RtcRoomManager::orientedValue(const AcvValue& value) const
{
    return value.swappedForPortrait(isPortraitCapture());
}

std::vector<AcvValue> RtcRoomManager::encodeSendValues() const
{
    std::vector<AcvValue> values;
    for (const AcvValue& v : acvConference().encodeSend)
        values.push_back(orientedValue(v));
    return values;
}

std::vector<AcvValue> RtcRoomManager::sortedEncodeSendValues() const
{
    std::vector<AcvValue> values = encodeSendValues();
    std::stable_sort(values.begin(), values.end(), [](const AcvValue& a, const AcvValue& b) {
        const auto aLarge = std::max(a.videoSizeWidth, a.videoSizeHeight);
        const auto bLarge = std::max(b.videoSizeWidth, b.videoSizeHeight);
        if (aLarge != bLarge)
            return aLarge > bLarge;
        return std::min(a.videoSizeWidth, a.videoSizeHeight) > std::min(b.videoSizeWidth, b.videoSizeHeight);
    });
    return values;
}

std::optional<AcvValue> RtcRoomManager::encodeValue(const std::optional<QString>& trackId, std::int64_t index) const
{
    const std::vector<AcvValue> values = publishEncodeValues();
    if (values.empty())
        return std::nullopt;
    const auto count = std::int64_t(values.size());
    if (trackId && trackId->startsWith(QLatin1String("ARDAMSv"))) {
        QString rest = *trackId;
        rest.remove(QStringLiteral("ARDAMSv"));
        bool ok = false;
        const qlonglong k = rest.toLongLong(&ok);
        if (ok && k >= 0 && k < count)
            return values[std::size_t(k)];
    }
    if (index >= 0 && index < count)
        return values[std::size_t(index)];
    return std::nullopt;
}

AcvValue RtcRoomManager::cameraEncodeValue() const
{
    const auto env = environment();
    const bool byom = env && env->isBYOMCaptureDevice();
    if (byom && isPortraitCapture()) {
        const auto sorted = sortedEncodeSendValues();
        if (!sorted.empty())
            return sorted.front();
    }
    return orientedValue(acvConference().colLocalEnlarge);
}

void RtcRoomManager::applyCameraEncodeValue()
{
    const AcvValue v = cameraEncodeValue();
    if (capture_)
        capture_->setVideoTarget(v.videoSizeWidth, v.videoSizeHeight, v.frame, v.bitRate);
}

RtcRoomManager::StreamSize RtcRoomManager::resolution(RTCResolutionType type) const
{
    const bool portrait = isPortraitCapture();
    const QString camera = QStringLiteral("Camera");
    switch (type) {
    case RTCResolutionType::Large:
        return portrait ? StreamSize(720, 1280, camera) : StreamSize(1280, 720, camera);
    case RTCResolutionType::Middle:
        // The portrait middle size is 360 by 640, not the landscape one turned.
        return portrait ? StreamSize(360, 640, camera) : StreamSize(720, 360, camera);
    case RTCResolutionType::Small:
    case RTCResolutionType::Close:
        break;
    }
    return portrait ? StreamSize(180, 320, camera) : StreamSize(320, 180, camera);
}

QString RtcRoomManager::ownNumber() const
{
    if (auto item = roomModule(); item && item->myself_info && !item->myself_info->number.value_or(QString()).isEmpty())
        return *item->myself_info->number;
    if (!selfNumber_.isEmpty())
        return selfNumber_;
    if (upPeerConnectionClient_)
        if (auto n = upPeerConnectionClient_->number(); n && !n->isEmpty())
            return *n;
    return QString();
}

bool RtcRoomManager::isSharing() const
{
    return !shareNumber().value_or(QString()).isEmpty() || sharePeerConnectionClient_ != nullptr;
}

// --- Presence and switches ---

RTCPresenceStatus RtcRoomManager::presence() const
{
    std::lock_guard guard(state_);
    return presence_;
}

void RtcRoomManager::setPresence(RTCPresenceStatus presence)
{
    {
        std::lock_guard guard(state_);
        presence_ = presence;
    }
    // Every assignment is published, an unchanged value too.
    presenceSubject_.accept(presence);
}

bool RtcRoomManager::muteSpeaker() const
{
    std::lock_guard guard(state_);
    return muteSpeaker_;
}

bool RtcRoomManager::muteMic() const
{
    std::lock_guard guard(state_);
    return muteMic_;
}

bool RtcRoomManager::muteVideo() const
{
    std::lock_guard guard(state_);
    return muteVideo_;
}

void RtcRoomManager::sendMemberOperate(MemberOperateType type)
{
    const auto room = roomNumber();
    if (!room)
        return;
    MemberOperateRequest request;
    request.serverType = 1;
    request.room = *room;
    request.qpNumber = ownNumber();
    request.stType = QStringLiteral("normal");
    request.controlType = type;
    if (auto client = xmpp())
        client->sendRequest(request);
}

void RtcRoomManager::setMuteSpeaker(bool mute)
{
    {
        std::lock_guard guard(state_);
        if (muteSpeaker_ == mute)
            return;
        muteSpeaker_ = mute;
    }
    report(json{{"message", "RtcRoomManager 扬声器开关"}, {"muteSpeaker", mute}});
    if (upPeerConnectionClient_)
        upPeerConnectionClient_->muteSpeaker(mute);
    for (const auto& [number, connection] : audioPeerConnectionClients_)
        if (connection)
            connection->muteSpeaker(mute);
    if (!roomNumber())
        return;
    sendMemberOperate(mute ? MemberOperateType::closeSpeaker : MemberOperateType::openSpeaker);
    if (auto item = roomModule(); item && item->myself_info)
        item->myself_info->isCloseSpeaker = mute;
}

void RtcRoomManager::setMuteMic(bool mute)
{
    {
        std::lock_guard guard(state_);
        muteMic_ = mute;
    }
    report(json{{"message", "RtcRoomManager 麦克风开关"}, {"muteMic", mute}});
    if (!mute)
        reopenLostPublish();
    if (upPeerConnectionClient_)
        upPeerConnectionClient_->muteMic(mute);
    if (!roomNumber())
        return;
    sendMemberOperate(mute ? MemberOperateType::closeMic : MemberOperateType::openMic);
    if (auto item = roomModule(); item && item->myself_info)
        item->myself_info->isCloseMic = mute;
}

void RtcRoomManager::setMuteVideo(bool mute)
{
    {
        std::lock_guard guard(state_);
        muteVideo_ = mute;
    }
    // From here the camera follows this switch (the facade opens or closes it).
    joinCameraOpen_ = false;
    report(json{{"message", "RtcRoomManager 摄像头开关"}, {"muteVideo", mute}});
    if (!mute)
        reopenLostPublish();
    if (!roomNumber())
        return;
    sendMemberOperate(mute ? MemberOperateType::closeVideo : MemberOperateType::openVideo);
    if (auto item = roomModule(); item && item->myself_info)
        item->myself_info->isCloseVideo = mute;
}

void RtcRoomManager::setVideoSenderEnabled(bool enable)
{
    reportMessage(QStringLiteral("视频推流sender track设置enable:") + (enable ? "true" : "false"));
    if (upPeerConnectionClient_)
        upPeerConnectionClient_->setVideoSenderEnabled(enable);
}

// The choice itself belongs to the process (the facade makes it): a
// publish connection made later opens it and needs no telling.
void RtcRoomManager::setSpeakerIndex(std::uint32_t deviceId)
{
    if (upPeerConnectionClient_)
        upPeerConnectionClient_->setSpeakerIndex(deviceId);
}

void RtcRoomManager::setMicrophoneIndex(std::uint32_t deviceId)
{
    if (upPeerConnectionClient_)
        upPeerConnectionClient_->setMicrophoneIndex(deviceId);
}

// --- Camera ---

void RtcRoomManager::stopCapture()
{
    if (capture_)
        capture_->stopCapture();
}

void RtcRoomManager::openCameraWhenAnswered(bool open, std::shared_ptr<CaptureDevice> device)
{
    joinCameraWanted_ = open;
    joinCamera_ = open ? std::move(device) : nullptr;
}

void RtcRoomManager::startCapture(std::shared_ptr<CaptureDevice> device)
{
    if (capture_)
        capture_->startCapture(std::move(device));
}

QWidget* RtcRoomManager::localVideoView() const { return capture_ ? capture_->view() : nullptr; }

void RtcRoomManager::setLocalVideoMirror(bool isMirror)
{
    if (capture_)
        capture_->setMirror(isMirror);
}

void RtcRoomManager::shutdownMedia()
{
    captureRetry_.cancel();
    startMediaStats(false);
    for (const auto& controller : {capture_ ? capture_->controller() : nullptr,
                                   desktopCapture_ ? desktopCapture_->controller() : nullptr})
        if (controller)
            controller->shutdown();
    cleanRoomResource();
}

bool RtcRoomManager::isBYOMCameraActive() const
{
    // The share number is set before a share connection exists and cleared
    // with it; unlike the connection it may be read from any thread.
    if (shareNumber().value_or(QString()).isEmpty())
        return false;
    const auto env = environment();
    return env && env->isBYOMCaptureDevice();
}

void RtcRoomManager::sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::int64_t timestampNs)
{
    if (capture_)
        capture_->sendCameraFrame(std::move(buffer), timestampNs);
}

void RtcRoomManager::stopCaptureForExternalCameraFrames()
{
    if (capture_)
        capture_->stopCaptureForExternalCameraFrames();
}

// --- Joining and leaving ---

namespace {

// The nine fields join and rejoin requests share.
template <class Request>
Request roomJoinRequest(const QString& room, const QString& own, const QString& nickName, const QString& password,
                        bool isCloseMic, bool isCloseVideo, bool isScreenOnly, bool isWirelessScreenJoin)
{
    Request request;
    request.serverType = 1;
    request.room = room;
    request.qpNumber = own;
    request.nickName = nickName;
    request.password = password;
    request.isCloseMic = isCloseMic;
    request.isCloseVideo = isCloseVideo;
    request.isScreenOnly = isScreenOnly;
    request.isWirelessScreenJoin = isWirelessScreenJoin;
    return request;
}

json roomJoinRecord(const char* message, const QString& room, bool isCloseMic, bool isCloseVideo,
                    bool isStopRecvAudio, bool isScreenOnly, bool isWirelessScreenJoin)
{
    return json{{"message", message},
                {"roomNumber", room.toStdString()},
                {"isCloseMic", isCloseMic},
                {"isCloseVideo", isCloseVideo},
                {"isStopRecvAudio", isStopRecvAudio},
                {"isScreenOnly", isScreenOnly},
                {"isWirelessScreenJoin", isWirelessScreenJoin}};
}

} // namespace

void RtcRoomManager::storeJoin(const QString& room, CallMediaMode mediaMode, bool isStopRecvAudio, bool isScreenOnly,
                               bool isWirelessScreenJoin, RoomCompletion completion)
{
    // A completion still pending is dropped: only the last join can complete.
    roomCompletionHandler_ = std::move(completion);
    roomMediaMode_ = mediaMode;
    setRoomNumber(room);
    isStopRecvAudio_ = isStopRecvAudio;
    isScreenOnly_ = isScreenOnly;
    isWirelessScreenJoin_ = isWirelessScreenJoin;
}

void RtcRoomManager::join(const QString& room, const QString& nickName, CallMediaMode mediaMode,
                          const QString& password, bool isCloseMic, bool isCloseVideo, bool isStopRecvAudio,
                          bool isScreenOnly, bool isWirelessScreenJoin, RoomCompletion completion)
{
    storeJoin(room, mediaMode, isStopRecvAudio, isScreenOnly, isWirelessScreenJoin, std::move(completion));
    joinCameraOnAnswer_ = std::exchange(joinCameraWanted_, false) && !isCloseVideo && !isScreenOnly;
    report(roomJoinRecord("RtcRoomManager 加入会议", room, isCloseMic, isCloseVideo, isStopRecvAudio, isScreenOnly,
                          isWirelessScreenJoin));
    setPresence(RTCPresenceStatus::call);
    const auto request = roomJoinRequest<JoinRoomRequest>(room, ownNumber(), nickName, password, isCloseMic,
                                                          isCloseVideo, isScreenOnly, isWirelessScreenJoin);
    if (auto client = xmpp())
        client->sendRequest(request);
}

void RtcRoomManager::rejoin(const QString& room, const QString& nickName, CallMediaMode mediaMode,
                            const QString& password, bool isCloseMic, bool isCloseVideo, bool isStopRecvAudio,
                            bool isScreenOnly, bool isWirelessScreenJoin, RoomCompletion completion)
{
    report(roomJoinRecord("RtcRoomManager 重连加入会议", room, isCloseMic, isCloseVideo, isStopRecvAudio,
                          isScreenOnly, isWirelessScreenJoin));
    storeJoin(room, mediaMode, isStopRecvAudio, isScreenOnly, isWirelessScreenJoin, std::move(completion));
    joinCameraWanted_ = joinCameraOnAnswer_ = false;
    const auto request = roomJoinRequest<JoinRoomReconnectRequest>(room, ownNumber(), nickName, password, isCloseMic,
                                                                   isCloseVideo, isScreenOnly, isWirelessScreenJoin);
    if (auto client = xmpp())
        client->sendRequest(request);
}

void RtcRoomManager::refuse(const QString& room)
{
    report(json{{"message", "RtcRoomManager 拒接加入会议"}, {"number", room.toStdString()}});
    InviteRefuseRequest request;
    request.serverType = 1;
    request.room = room;
    request.qpNumber = ownNumber();
    if (auto client = xmpp())
        client->sendRequest(request);
    cleanRoomResource();
}

void RtcRoomManager::leave()
{
    reportMessage(QStringLiteral("RtcRoomManager 离开会议"));
    if (const auto room = roomNumber(); room && !room->isEmpty()) {
        LeaveRoomRequest request;
        request.serverType = 1;
        request.room = *room;
        request.qpNumber = ownNumber();
        if (auto client = xmpp())
            client->sendRequest(request);
    }
    resetStatus();
}

void RtcRoomManager::endMeeting()
{
    reportMessage(QStringLiteral("RtcRoomManager 结束会议"));
    if (const auto room = roomNumber(); room && !room->isEmpty() && presence() != RTCPresenceStatus::online) {
        RoomControlRequest request;
        request.serverType = 1;
        request.room = *room;
        request.qpNumber = ownNumber();
        request.controlType = RoomControlType::closeRoom;
        if (auto client = xmpp())
            client->sendRequest(request);
    }
    resetStatus();
}

void RtcRoomManager::resetStatus()
{
    reportMessage(QStringLiteral("RtcRoomManager resetStatus 清除状态"));
    cleanRoomResource();
    setPresence(RTCPresenceStatus::online);
}

void RtcRoomManager::cleanRoomResource()
{
    reportMessage(QStringLiteral("RtcRoomManager 清除资源 cleanRoomResource"));
    publishLost_ = false;
    publishReopenWatch_.cancel();
    if ((!muteVideo() || std::exchange(joinCameraOpen_, false)) && capture_)
        capture_->stopCapture();
    // Every connection is closed, whether a publish connection exists or
    // not: a screen-only join or a failed publish still plays members.
    if (auto up = std::exchange(upPeerConnectionClient_, nullptr)) {
        up->clearRemoteAudioTrack();
        up->disconnect();
    }
    for (const auto& [number, connection] : std::exchange(audioPeerConnectionClients_, {}))
        if (connection) {
            connection->clearRemoteAudioTrack();
            connection->disconnect();
        }
    for (const auto& [key, connection] : std::exchange(videoPeerConnectionClients_, {}))
        closeVideoConnection(connection);
    for (auto& [key, watch] : std::exchange(relocatedPlayWatches_, {}))
        watch.cancel();
    relocatedVideoNumbers_.clear();
    const bool hadShare = sharePeerConnectionClient_ != nullptr;
    if (auto share = std::exchange(sharePeerConnectionClient_, nullptr)) {
        share->clearRemoteAudioTrack();
        share->disconnect();
    }
    {
        std::lock_guard guard(state_);
        shareNumber_.clear();
    }
    shareName_.clear();
    sharePubUrl_.clear();
    sharePubPort_.clear();
    if (hadShare) {
        std::shared_ptr<ShareInputProtocol> share;
        {
            std::lock_guard guard(lock_);
            share = shareDelegate_.lock();
        }
        if (share)
            share->shareDisconnected();
    }
    roomCompletionHandler_ = nullptr;
    setRoomNumber(std::nullopt);
    setMuteSpeaker(false);
    setMuteMic(false);
    setMuteVideo(true);
    setRoomModule(nullptr);
    isStopRecvAudio_ = false;
    startMediaStats(false);
    resendTimer_.cancel();
    captureRetry_.cancel();
    // Nothing of this meeting may be resent into the next one.
    failurePlaySdpParams_.clear();
    failurePublishSdpParams_.clear();
    retryForConnFailure_.clear();
    connectedConnections_.clear();
    addressChangedNumbers_.clear();
    wantsVideoNumbers_.clear();
    givenUpPlays_.clear();
    {
        std::lock_guard guard(mediaInfosLock);
        mediaInfos_.clear();
    }
    print(QStringLiteral("😢😢😢============== 清除资源 cleanRoomResource"));
}

void RtcRoomManager::completeRoom(RoomStatusCode code)
{
    // A copy: the completion may start another join.
    if (auto handler = roomCompletionHandler_)
        handler(code);
}
