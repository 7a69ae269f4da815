// Sharing the desktop in a direct call (the call's video sender carries the
// desktop, announced to the peer by share-state messages) and the wireless
// share to one user (a send-only share call that starts sharing at once).

#include "call/RtcManager.h"

#include "meeting/MeetingDesktopCapture.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcMediaEngine.h"
#include "rtc/ScreenCapturePath.h"
#include "rtc/ShareInputProtocol.h"
#include "rtc/XMPPClientPort.h"

#include "signalling/DeviceStatusRequest.h"
#include "signalling/models/XmppUserItem.h"

#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

namespace {

// Share-state actions of a call (DeviceStatus).
constexpr std::uint64_t kCallScreenStart = 6;
constexpr std::uint64_t kCallScreenStop = 7;
constexpr std::uint64_t kCallScreenPause = 8;
constexpr std::uint64_t kCallScreenContinue = 9;
// A wireless share to a user sends audio and video and receives neither.
constexpr std::int64_t kWirelessShareMode = 3;
// The first start counts as an attempt, so at most two retries follow it.
constexpr int kCallCaptureAttempts = 3;
constexpr rt::Millis kCallCaptureRetry{1000};

QString callShareText(const std::optional<QString>& value) { return value.value_or(QString()); }

} // namespace

// The leading :: reaches the free function; without it the name would resolve to this method,
// which takes no argument.
bool RtcManager::usesRecorderPath() const { return ::usesRecorderPath(debugOSTag()); }

// Takes the peer, session and version as one copy under the lock and sends after releasing it. All
// three must be set. True says that the call's identity was complete, not that the peer received
// the message.
bool RtcManager::sendShareState(std::uint64_t action)
{
    std::optional<QString> to, session, ver;
    {
        std::lock_guard guard(state_);
        to = jid;
        session = sid_;
        ver = version;
    }
    if (!to || !session || !ver)
        return false;
    DeviceStatusRequest request;
    request.to = *to;
    request.sid = *session;
    request.version = *ver;
    request.actionType = action;
    if (auto client = xmpp())
        client->sendRequest(request);
    return true;
}

void RtcManager::notifyCaptureResult(bool success)
{
    fanOut([success](RTCClientProtocol& d) {
        d.didShareStatus(success ? ScreenShareCode::connectSuccess : ScreenShareCode::captureError);
    });
}

void RtcManager::notifyShareSwitchResult(bool success)
{
    fanOut([success](RTCClientProtocol& d) { d.shareSwitchResult(success); });
}

// Returns a copy, so a caller works on one consistent source while another thread may switch it.
RtcManager::ShareSource RtcManager::shareSource() const
{
    std::lock_guard guard(state_);
    return shareSource_;
}

// --- Sharing in a call ---

void RtcManager::startDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)
{
    std::shared_ptr<RtcMediaConnection> connection;
    {
        std::lock_guard guard(state_);
        // Without a peer, session and version the share is dropped before the stored source
        // changes, and no capture result is reported.
        if (!sid_ || !jid || !version)
            return;
        shareSource_ = {desktopId, processId, isScreen, isFluency};
        connection = upPeerConnectionClient_;
    }
    // The peer is told before the capture starts. A capture that then fails is reported to the
    // listeners only, through notifyCaptureResult.
    sendShareState(kCallScreenStart);
    if (connection) {
        // The sender moves from camera to desktop encoding here; sendShareAction moves it back.
        const AcvValue desktop = acvP2P().encodeDesktop;
        connection->clearVideoSenderEncodingMark();
        // The desktop is sent at the frame rate the capture gives.
        connection->applyVideoSenderEncoding(desktop.videoSizeWidth, desktop.videoSizeHeight, 0, desktop.bitRate);
    }
    // Camera and desktop use the same video sender, so the camera stops before the desktop capture
    // starts.
    capture_->stopCapture();
    // A video mute would apply to the desktop as well, since it travels as the call's video.
    if (muteVideo())
        setMuteVideo(false);
    startCapturing();
}

// Stores the source and captures it without a message to the peer or a change of encoding, so it
// needs no call identity.
void RtcManager::startShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)
{
    {
        std::lock_guard guard(state_);
        shareSource_ = {desktopId, processId, isScreen, isFluency};
    }
    startCapturing();
}

void RtcManager::startCapturing()
{
    // A retry left from an earlier start would otherwise run beside the new series of attempts.
    captureRetry_.cancel();
    const ShareSource source = shareSource();
    if (usesRecorderPath()) {
        const auto kind = source.isScreen ? ScreenRecorderPort::Kind::display : ScreenRecorderPort::Kind::window;
        // The source is looked up before the recorder is changed; a missing recorder or an unknown
        // source is reported as a capture error at once, without retries.
        if (!recorder_ || !recorder_->hasSource(source.desktopId, kind)) {
            notifyCaptureResult(false);
            return;
        }
        // Smoothness and source are set before start(), so that the recording begins with them.
        recorder_->setIsFluency(source.isFluency);
        recorder_->select(source.desktopId, kind);
        // The result is the start's own: a failed start is reported as one.
        std::weak_ptr<RtcManager> weak = weak_from_this();
        recorder_->start(capture_->controller(), [weak](bool started) {
            if (auto self = weak.lock())
                self->notifyCaptureResult(started);
        });
        return;
    }
    if (desktopCapture_)
        desktopCapture_->setupFluencyPreferred(source.isFluency);
    // This path reports its result from captureAttempt, possibly only after the retries.
    captureAttempt(1);
}

// One try of the framework path, which schedules the next one itself. If every start fails at
// once, the attempts run at about 0, 1 and 2 seconds and the listeners hear a single failure after
// the third. The source is read again each time, so a change stored during the wait is used.
void RtcManager::captureAttempt(int attempt)
{
    const ShareSource source = shareSource();
    // A missing capturer counts as a failed start with -1 and goes through the same retries.
    const std::int32_t result = desktopCapture_ ? desktopCapture_->startScreenShare(source.desktopId, source.isScreen) : -1;
    print(QStringLiteral("😁😁😁--startCapturing--开始投屏--  %1-😁😁😁").arg(result));
    if (result == 0) {
        notifyCaptureResult(true);
        return;
    }
    if (attempt >= kCallCaptureAttempts) {
        notifyCaptureResult(false);
        return;
    }
    // The failed start is stopped first, so the next attempt does not begin on top of it.
    if (desktopCapture_)
        desktopCapture_->stopScreenShare();
    std::weak_ptr<RtcManager> weak = weak_from_this();
    rt::Clock& clock = clock_ ? *clock_ : rt::clock();
    // The handle is kept so that startCapturing, sendShareAction and stopScreenShare can cancel
    // the wait.
    captureRetry_ = clock.schedule(kCallCaptureRetry, rt::Millis(0), nullptr, [weak, attempt] {
        if (auto self = weak.lock())
            self->captureAttempt(attempt + 1);
    });
}

void RtcManager::switchShareWindow(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)
{
    // The condition tests whether there is a result, not its value: a failed switch holds false
    // and is still reported, while an unchanged source is not reported.
    if (const auto switched = changeShareSource(desktopId, processId, isScreen, isFluency))
        notifyShareSwitchResult(*switched);
}

void RtcManager::updateShareSource(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)
{
    // Makes the same change as switchShareWindow, but the listeners are not told the result.
    changeShareSource(desktopId, processId, isScreen, isFluency);
}

// Both paths apply the smoothness first and then compare only the desktop identifier. A call with
// the current identifier and a new smoothness therefore changes the smoothness and returns no
// value. The stored source is replaced only once the new one is known to be usable.
std::optional<bool> RtcManager::changeShareSource(std::int64_t desktopId, std::int64_t processId, bool isScreen,
                                                  bool isFluency)
{
    const ShareSource stored = shareSource();
    if (usesRecorderPath()) {
        if (recorder_)
            recorder_->setIsFluency(isFluency);
        if (stored.desktopId == desktopId)
            return std::nullopt;
        // An identifier that is neither a display nor a window keeps the
        // running source and is reported as a failed switch.
        std::optional<ScreenRecorderPort::Kind> found;
        // The kind comes from what the recorder knows, displays first, and not from isScreen,
        // which is merely stored.
        if (recorder_ && recorder_->hasSource(desktopId, ScreenRecorderPort::Kind::display))
            found = ScreenRecorderPort::Kind::display;
        else if (recorder_ && recorder_->hasSource(desktopId, ScreenRecorderPort::Kind::window))
            found = ScreenRecorderPort::Kind::window;
        if (!found)
            return false;
        {
            std::lock_guard guard(state_);
            shareSource_.desktopId = desktopId;
            shareSource_.processId = processId;
            shareSource_.isScreen = isScreen;
        }
        // A kind can only have been found through a recorder, so recorder_ is not null here.
        recorder_->select(desktopId, *found);
        return true;
    }
    if (desktopCapture_)
        desktopCapture_->setupFluencyPreferred(isFluency);
    if (stored.desktopId == desktopId)
        return std::nullopt;
    // The capturer switches before the source is stored, so after a failure shareSource() still
    // names the earlier one.
    if (!desktopCapture_ || desktopCapture_->selectDesktopSource(isScreen, desktopId) != 0)
        return false;
    {
        std::lock_guard guard(state_);
        shareSource_ = {desktopId, processId, isScreen, isFluency};
    }
    return true;
}

// Only the message goes out; the local capture is not touched here.
void RtcManager::sendShareStatus(bool pause) { sendShareState(pause ? kCallScreenPause : kCallScreenContinue); }

// Ends the share towards the peer and gives the video sender back its camera settings. Stopping
// the desktop capturer is left to stopScreenShare.
void RtcManager::sendShareAction()
{
    // A pending retry would start the capture after the peer was told that the share had stopped.
    captureRetry_.cancel();
    if (usesRecorderPath() && recorder_)
        recorder_->stopObservingSharedWindow();
    sendShareState(kCallScreenStop);
    const auto connection = upPeerConnectionClient();
    if (connection)
        connection->clearVideoSenderEncodingMark();
    const AcvP2P config = acvP2P();
    // The capture target returns to the configured camera size, frame rate and bit rate, undoing
    // the desktop target that a wireless share sets.
    capture_->setVideoTarget(config.colCamera.videoSizeWidth, config.colCamera.videoSizeHeight, config.colCamera.frame,
                             config.colCamera.bitRate);
    // The camera is not restarted here.
    if (connection)
        applyCameraEncoding(connection);
}

// Stores the source on either path, but starts a recording only on the recorder path. A missing
// recorder or an unknown source ends it silently.
void RtcManager::startP2PDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)
{
    {
        std::lock_guard guard(state_);
        shareSource_ = {desktopId, processId, isScreen, isFluency};
    }
    if (!usesRecorderPath() || !recorder_)
        return;
    const auto kind = isScreen ? ScreenRecorderPort::Kind::display : ScreenRecorderPort::Kind::window;
    if (!recorder_->hasSource(desktopId, kind))
        return;
    recorder_->select(desktopId, kind);
    // No capture controller is passed and the result is ignored, so unlike startCapturing this
    // start tells the listeners nothing.
    recorder_->start(nullptr, [](bool) {});
}

// The recorder path takes its smoothness in startCapturing and changeShareSource instead.
void RtcManager::setupFluencyPreferred(bool isFluency)
{
    if (!usesRecorderPath() && desktopCapture_)
        desktopCapture_->setupFluencyPreferred(isFluency);
}

void RtcManager::stopScreenShare()
{
    // A capture attempt still pending would start the capture again.
    captureRetry_.cancel();
    if (!usesRecorderPath() && desktopCapture_)
        desktopCapture_->stopScreenShare();
}

// --- Wireless share to a user ---

void RtcManager::startWirelessShare(std::shared_ptr<XmppUserItem> target, std::int64_t desktopId,
                                    std::int64_t processId, bool isScreen, bool isFluency, bool isCloseMic,
                                    bool isCloseVideo, bool isRecvAudio)
{
    // A null target leaves the manager's state and presence as they were.
    if (!target)
        return;
    {
        std::lock_guard guard(state_);
        isCaller = true;
        mode = CallMediaMode::av;
        qpNumber = target->qpNum;
        nickName = target->nickName;
        isCloseMic_ = isCloseMic;
        isCloseVideo_ = isCloseVideo;
        isRecvAudio_ = isRecvAudio;
    }
    setPresence(RTCPresenceStatus::call);
    {
        std::lock_guard guard(state_);
        jid = target->jid;
        // A non-empty xmpp_ver wins. Otherwise the part of ver after its last '#' is used: "a#b#7"
        // gives "7", and a text without '#' is taken whole. With neither, the version is cleared,
        // and share-state messages need one.
        const QString xmppVer = callShareText(target->xmpp_ver);
        if (!xmppVer.isEmpty())
            version = xmppVer;
        else if (target->ver)
            version = target->ver->section(QChar('#'), -1);
        else
            version.reset();
    }
    {
        // The media rows have their own lock. The map key is the lower-case "local1", although the
        // row is built with "Local1"; an earlier row under that key is replaced.
        std::lock_guard guard(mediaInfosLock);
        MediaInfo row(QStringLiteral("Local1"));
        row.type = QStringLiteral("2");
        mediaInfos_[QStringLiteral("local1")] = row;
    }
    // The source travels by value through the connection set-up and is stored only when
    // startDesktopShare runs after the offer.
    const ShareSource source{desktopId, processId, isScreen, isFluency};
    std::weak_ptr<RtcManager> weak = weak_from_this();
    rt::onMain([weak, target, source] {
        if (auto self = weak.lock())
            self->openWirelessShareConnection(target, source);
    });
}

void RtcManager::openWirelessShareConnection(const std::shared_ptr<XmppUserItem>& target, const ShareSource& source)
{
    const auto factory = createPeerConnectionFactory();
    // shared_from_this() requires that a shared_ptr owns the manager. The delegate is weak, so the
    // connection does not keep the manager alive.
    std::weak_ptr<RtcPeerConnectionDelegate> delegate =
        std::static_pointer_cast<RtcPeerConnectionDelegate>(shared_from_this());
    auto connection = factory ? factory->createConnection(delegate, kWirelessShareMode, reportLog()) : nullptr;
    std::shared_ptr<RtcMediaConnection> previous;
    {
        std::lock_guard guard(state_);
        // The swap happens under the lock, but the old connection is disconnected after it is
        // released, as the class does not call a connection while holding state_. If creation
        // failed, the field becomes null and the old connection is still closed.
        previous = std::exchange(upPeerConnectionClient_, connection);
    }
    // A connection held before is replaced, not leaked.
    if (previous && previous != connection)
        previous->disconnect();
    const AcvValue desktop = acvP2P().encodeDesktop;
    capture_->setVideoTarget(desktop.videoSizeWidth, desktop.videoSizeHeight, desktop.frame, desktop.bitRate);
    if (!connection)
        return;
    // Controller, number and index are set before offerCall, whose result arrives in
    // sendWirelessShareOffer.
    connection->setCaptureController(capture_->controller());
    connection->setNumber(target->qpNum);
    connection->setIndex(callShareText(target->qpNum));
    std::weak_ptr<RtcManager> weak = weak_from_this();
    connection->offerCall({callShareText(target->stun), callShareText(target->turn)}, true,
                          [weak, target, source](const std::optional<QString>& error, const std::optional<QString>& sdp,
                                                 const std::optional<QString>& type,
                                                 const std::optional<QString>& sessionId) {
                              if (auto self = weak.lock())
                                  self->sendWirelessShareOffer(target, source, error, sdp, type, sessionId);
                          });
}

// Completes the wireless share once the local offer is ready: it stores the session, sends the
// offer and then starts the desktop share. Without an own user it stops early, because the offer
// needs a sender.
void RtcManager::sendWirelessShareOffer(const std::shared_ptr<XmppUserItem>& target, const ShareSource& source,
                                        const std::optional<QString>& error, const std::optional<QString>& sdp,
                                        const std::optional<QString>& type, const std::optional<QString>& sessionId)
{
    std::shared_ptr<XmppUserItem> own;
    std::shared_ptr<RtcMediaConnection> connection;
    std::shared_ptr<ShareInputProtocol> share;
    {
        std::lock_guard guard(state_);
        own = curUser_;
        connection = upPeerConnectionClient_;
    }
    {
        // The share delegate is guarded by the listener lock, not by state_. The two locks are
        // taken one after the other, so no lock order arises between them.
        std::lock_guard guard(lock_);
        share = shareDelegate_.lock();
    }
    if (!own)
        return;
    // A failed offer is reported to the share delegate as a disconnection, with nothing sent and
    // the stored session left as it was.
    if (error) {
        if (share)
            share->callConnectState(RTCConnectionStatus::disconnected, QString(), QString());
        return;
    }
    capture_->shareIntoCameraOutput();
    // Without a connection the capture gets a null mouse handler, which replaces any earlier one.
    capture_->setMouseHandler(connection ? connection->mouseHandler() : nullptr);
    std::optional<QString> ver;
    {
        std::lock_guard guard(state_);
        // The session must be stored before startDesktopShare below, which returns at once when
        // none is set.
        sid_ = sessionId;
        ver = version;
    }
    sendCallOffer(*target, *own, sessionId, ver, rawValue(CallMediaType::sharescreen), sdp, type);
    // Runs after the offer is sent, so the share-start message refers to a session already offered
    // to the peer.
    startDesktopShare(source.desktopId, source.processId, source.isScreen, source.isFluency);
    // One statistics timer: a later start replaces it.
    std::weak_ptr<RtcManager> weak = weak_from_this();
    rt::onMain([weak] {
        if (auto self = weak.lock())
            self->startMediaStats(true);
    });
}
