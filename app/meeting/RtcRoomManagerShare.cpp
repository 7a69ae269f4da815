// Sharing a display or window into a meeting: the share-stream join, the
// share publish connection and the desktop capture.

#include "meeting/RtcRoomManager.h"
#include "meeting/SrsWire.h"

#include "core/Tools.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcEnvironment.h"
#include "rtc/RtcMediaEngine.h"
#include "rtc/ScreenCapturePath.h"
#include "rtc/XMPPClientPort.h"

#include "signalling/JoinWindowStreamRequest.h"
#include "signalling/LeaveRoomRequest.h"
#include "signalling/MemberOperateRequest.h"
#include "signalling/SignalRedaction.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr std::int64_t kSharePublishMode = 19;
// The first try counts as an attempt, so three attempts mean two waits of 1000 ms: tries at about
// 0, 1 and 2 seconds, with a failure reported right after the third.
constexpr int kShareCaptureAttempts = 3;
constexpr rt::Millis kShareCaptureRetry{1000};

QString shareText(const std::optional<QString>& value) { return value.value_or(QString()); }

json shareSourceRecord(const char* message, std::int64_t desktopId, std::int64_t processId, bool isScreen,
                       bool isFluency)
{
    return json{{"message", message},
                {"desktopId", desktopId},
                {"processId", processId},
                {"isScreen", isScreen},
                {"isFluency", isFluency}};
}

} // namespace

// Copies the tag under state_ and lets the lock go before the decision is made. The leading ::
// picks the free function; without it the name would find this member, which takes no argument.
bool RtcRoomManager::usesRecorderPath() const
{
    bool tag = false;
    {
        std::lock_guard guard(state_);
        tag = debugOSTag_;
    }
    return ::usesRecorderPath(tag);
}

void RtcRoomManager::notifyShareStatus(ScreenShareCode code)
{
    fanOut([code](RTCClientProtocol& d) { d.didShareStatus(code); });
}

// --- The share-stream join ---

void RtcRoomManager::startShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)
{
    report(shareSourceRecord("RtcRoomManager 开始投屏", desktopId, processId, isScreen, isFluency));
    const auto room = roomNumber();
    if (!room || room->isEmpty())
        return;
    // Only remembers the source; nothing is captured yet. The join answer leads to
    // startSharePublish(true), its offer to onShareOffer, and that calls startScreenCapture(),
    // which reads the source from these members.
    desktopId_ = desktopId;
    processId_ = processId;
    isScreen_ = isScreen;
    isFluency_ = isFluency;
    JoinWindowStreamRequest request;
    request.serverType = 1;
    request.room = *room;
    request.qpNumber = ownNumber();
    request.stType = QStringLiteral("scPC");
    request.nickname = QStringLiteral("sc") + ownNumber();
    request.isCloseMic = true;
    if (auto client = xmpp())
        client->sendRequest(request);
}

// Turns the server's answer into either a publish or a status for the listeners. No content ends
// quietly; a body that cannot be read, or that lacks a usable number, host or port, gives other; a
// refusal gives notAllowPS.
void RtcRoomManager::onShareStreamJoinAnswer(const std::optional<QString>& content)
{
    if (!content)
        return;
    print(QStringLiteral("😁😁😁----joinWindowStream 加入桌面流 回调----😁😁😁"));
    const auto body = Tools::dictionary(*content);
    if (!body) {
        notifyShareStatus(ScreenShareCode::other);
        return;
    }
    // A field that is missing or not a string gives nullopt. A port sent as the bare number 8080
    // instead of a quoted text therefore counts as missing and ends in the status other.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto it = body->find(key);
        if (it == body->end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    if (text("result_code") == QStringLiteral("notAllowPS")) {
        notifyShareStatus(ScreenShareCode::notAllowPS);
        return;
    }
    const auto number = text("number");
    const auto host = text("srs_url");
    const auto port = text("srs_http_api_port");
    // The share is published only to a plain host and port.
    if (!number || number->isEmpty() || !host || !port || !SrsWire::isValidHost(*host) ||
        !SrsWire::isValidPort(*port)) {
        notifyShareStatus(ScreenShareCode::other);
        return;
    }
    // The strings are captured by value because the optionals end with this call. The number and
    // address must be stored before startSharePublish: it reads the number, and onShareOffer later
    // reads the address for the publish record.
    runOnMain([number = *number, host = *host, port = *port](RtcRoomManager& self) {
        {
            std::lock_guard guard(self.state_);
            self.shareNumber_ = number;
        }
        self.sharePubUrl_ = host;
        self.sharePubPort_ = port;
        self.startSharePublish(true);
    });
}

// --- The share publish connection ---

void RtcRoomManager::startSharePublish(bool initial)
{
    // Builds a fresh share connection and asks it for an offer. With initial false it replaces the
    // connection alone: the video targets and the media row are not set again, and onShareOffer
    // starts no capture.
    runOnMain([initial](RtcRoomManager& self) {
        self.reportMessage(QStringLiteral("创建本端投屏推流链接"));
        // The member is emptied before the old connection is torn down, so nothing that reads it
        // meanwhile gets a closing connection, and a late offer of the old one fails the
        // comparison in onShareOffer.
        if (auto old = std::exchange(self.sharePeerConnectionClient_, nullptr)) {
            old->clearRemoteAudioTrack();
            old->disconnect();
        }
        const QString number = self.shareNumber().value_or(QString());
        const AcvConference conference = self.acvConference();
        if (initial) {
            const AcvValue camera = self.orientedValue(conference.colShareCamera);
            if (self.capture_)
                self.capture_->setVideoTarget(camera.videoSizeWidth, camera.videoSizeHeight, camera.frame,
                                              camera.bitRate);
            const AcvValue& desktop = conference.colShareDesktop;
            if (self.desktopCapture_)
                self.desktopCapture_->setVideoTarget(desktop.videoSizeWidth, desktop.videoSizeHeight, desktop.frame,
                                                     desktop.bitRate);
            std::lock_guard guard(self.mediaInfosLock);
            MediaInfo row(number);
            row.type = QStringLiteral("2");
            self.mediaInfos_[number] = row;
        }
        // Each share connection has a factory of its own.
        const auto factory = self.createSharePeerConnectionFactory();
        auto connection =
            factory ? factory->createConnection(self.connectionDelegate(), kSharePublishMode, self.reportLog()) : nullptr;
        self.sharePeerConnectionClient_ = connection;
        if (!connection)
            return;
        connection->setNumber(number);
        connection->setIndex(number);
        connection->setCaptureController(self.desktopCapture_ ? self.desktopCapture_->controller() : nullptr);
        connection->setupVideoTrackerCount(1);
        // The share member's microphone is closed and nobody plays its
        // sound: its audio track sends nothing and opens no microphone.
        connection->muteMic(true);
        self.print(QStringLiteral("😢😢😢== 创建投屏推流连接"));
        // Weak handles, so an offer still pending keeps neither the manager nor the connection
        // alive; if either is gone when the offer arrives, nothing is published.
        std::weak_ptr<RtcRoomManager> weak = self.weak_from_this();
        std::weak_ptr<RtcMediaConnection> weakConnection = connection;
        connection->shareOfferCall({}, [weak, weakConnection, initial](const std::optional<QString>& error,
                                                                        const std::optional<QString>& sdp,
                                                                        const std::optional<QString>& type,
                                                                        const std::optional<QString>& sid) {
            if (auto self = weak.lock())
                self->report(json{{"message", "本端投屏推流链接 OfferCall回调"},
                                  {"error", shareText(error).toStdString()},
                                  {"sdp", SignalRedaction::sdp(shareText(sdp)).toStdString()},
                                  {"type", shareText(type).toStdString()},
                                  {"sid", shareText(sid).toStdString()}});
            // The check of the current connection and the publish belong to the main thread. The
            // callback's arguments are references, so error and sdp are copied for the later run.
            rt::onMain([weak, weakConnection, initial, error, sdp] {
                if (auto self = weak.lock())
                    self->onShareOffer(initial, weakConnection, error, sdp);
            });
        });
    });
}

// Takes the offer into the publish queue, applies the share's encoding and, on the first
// connection, starts the capture. An offer with an error stops after the status, so nothing is
// queued or captured.
void RtcRoomManager::onShareOffer(bool initial, const std::weak_ptr<RtcMediaConnection>& weakConnection,
                                  const std::optional<QString>& error, const std::optional<QString>& sdp)
{
    const auto connection = weakConnection.lock();
    // Suppose connection A was replaced by B while A's offer was pending: the handle yields A or
    // null, neither passes the comparison with B, and the offer is dropped without a status.
    if (!connection || connection != sharePeerConnectionClient_)
        return;
    if (error) {
        notifyShareStatus(ScreenShareCode::connectError);
        return;
    }
    if (desktopCapture_)
        desktopCapture_->setMouseHandler(connection->mouseHandler());
    const AcvValue share = acvConference().encodeShareDesktop;
    SendSrsPublishParam record;
    record.isShare = true;
    record.srsUrl = sharePubUrl_;
    record.srsPort = sharePubPort_;
    record.number = shareNumber().value_or(QString());
    record.audioCount = 1;
    record.videoCount = 1;
    // The record describes the original size, oriVideoSize, whereas the sender below is given
    // videoSize. The type reads Camera for a screen as well.
    record.videoInfo =
        json::array({json{{"Width", share.oriVideoSizeWidth}, {"Height", share.oriVideoSizeHeight}, {"type", "Camera"}}});
    const auto item = roomModule();
    const auto status = item && item->roomInfo ? item->roomInfo->room_status : nullptr;
    record.roomId = status ? shareText(status->roomId) : QString();
    record.sdp = shareText(sdp);
    record.connection = connection;
    // The resend tick is not restarted for a share.
    queuePublish(record);
    // Both arguments are ignored: whichever sender is asked about gets the same share size and
    // bitrate. The values are captured by copy, so the callback does not depend on this call's
    // locals.
    connection->applyVideoSenderEncodings(
        [share](const std::optional<QString>&, std::int32_t) -> std::optional<RtcMediaConnection::VideoSenderEncoding> {
            return RtcMediaConnection::VideoSenderEncoding{share.videoSizeWidth, share.videoSizeHeight, 0,
                                                           share.bitRate};
        });
    // The capture starts once the offer exists.
    if (initial) {
        connection->muteSpeaker(true);
        startScreenCapture();
    }
}

// --- Capture ---

void RtcRoomManager::startScreenCapture(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)
{
    desktopId_ = desktopId;
    processId_ = processId;
    isScreen_ = isScreen;
    isFluency_ = isFluency;
    startScreenCapture();
}

void RtcRoomManager::startScreenCapture()
{
    reportMessage(QStringLiteral("RtcRoomManager 开始屏幕捕获"));
    // A retry left from an earlier start would run beside the new one; cancelling it keeps a
    // single chain, counted from attempt 1.
    captureRetry_.cancel();
    if (usesRecorderPath()) {
        const auto kind = isScreen_ ? ScreenRecorderPort::Kind::display : ScreenRecorderPort::Kind::window;
        if (!recorder_ || !recorder_->hasSource(desktopId_, kind)) {
            notifyCaptureResult(false);
            return;
        }
        recorder_->setIsFluency(isFluency_);
        recorder_->select(desktopId_, kind);
        // The result is the start's own: a failed start is reported as one.
        std::weak_ptr<RtcRoomManager> weak = weak_from_this();
        recorder_->start(desktopCapture_ ? desktopCapture_->controller() : nullptr, [weak](bool started) {
            if (auto self = weak.lock())
                self->notifyCaptureResult(started);
        });
        return;
    }
    if (desktopCapture_ && sharePeerConnectionClient_)
        desktopCapture_->setupFluencyPreferred(isFluency_);
    captureAttempt(1);
}

void RtcRoomManager::captureAttempt(int attempt)
{
    // Looked up anew on each attempt. While the capture or the connection is missing the attempt
    // counts as failed with -1, and one that appears before the third try is still used.
    const bool capturer = desktopCapture_ && sharePeerConnectionClient_;
    const std::int32_t result = capturer ? desktopCapture_->startScreenShare(desktopId_, isScreen_) : -1;
    print(QStringLiteral("😁😁😁--startCapturing--开始投屏--  %1-😁😁😁").arg(result));
    if (result == 0) {
        notifyCaptureResult(true);
        return;
    }
    if (attempt >= kShareCaptureAttempts) {
        notifyCaptureResult(false);
        return;
    }
    if (capturer)
        desktopCapture_->stopScreenShare();
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    // The handle is kept so that a new start, stopShareCapture or stopShare can call off the
    // attempt. Attempt 1 schedules 2, 2 schedules 3, and 3 reports instead of scheduling.
    captureRetry_ = clock().schedule(kShareCaptureRetry, rt::Millis(0), nullptr, [weak, attempt] {
        if (auto self = weak.lock())
            self->captureAttempt(attempt + 1);
    });
}

// Both capture paths end here, so listeners get the same two calls for a result, whichever path
// ran. A failure changes nothing about the camera or the share connection.
void RtcRoomManager::notifyCaptureResult(bool success)
{
    report(json{{"message", "RtcRoomManager 屏幕捕获结果通知代理"}, {"isCaptureSuccess", success}});
    const WirelessShareCode code = success ? WirelessShareCode(WirelessShareCode::captureSuccess{})
                                           : WirelessShareCode(WirelessShareCode::captureError{});
    fanOut([&](RTCClientProtocol& d) {
        d.didShareStatus(success ? ScreenShareCode::captureSuccess : ScreenShareCode::captureError);
        d.didWirelessShareStatus(success, code);
    });
    // Once, whatever the listeners: the camera is not sent while the screen is.
    if (success) {
        setVideoSenderEnabled(false);
        if (const auto env = environment())
            env->stopBYOMCameraCapture();
    }
}

void RtcRoomManager::notifyShareSwitchResult(bool success)
{
    fanOut([success](RTCClientProtocol& d) { d.shareSwitchResult(success); });
}

void RtcRoomManager::switchShareWindow(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)
{
    const bool recorderPath = usesRecorderPath();
    // Applied before the source is compared, so a call with the source already shared still
    // changes the smoothness.
    if (recorderPath && recorder_)
        recorder_->setIsFluency(isFluency);
    else if (!recorderPath && desktopCapture_ && sharePeerConnectionClient_)
        desktopCapture_->setupFluencyPreferred(isFluency);
    report(shareSourceRecord("RtcRoomManager 切换投屏窗口", desktopId, processId, isScreen, isFluency));
    if (recorderPath) {
        isFluency_ = isFluency;
        if (desktopId_ == desktopId)
            return;
        // An identifier that is neither a display nor a window keeps the
        // running source and is reported as a failed switch.
        const auto kind = isScreen ? ScreenRecorderPort::Kind::display : ScreenRecorderPort::Kind::window;
        // The caller's kind is tried first, then the opposite one. If 42 comes with isScreen true
        // but the recorder knows it as a window only, found becomes window and isScreen_ is stored
        // as false.
        const auto other = isScreen ? ScreenRecorderPort::Kind::window : ScreenRecorderPort::Kind::display;
        std::optional<ScreenRecorderPort::Kind> found;
        if (recorder_ && recorder_->hasSource(desktopId, kind))
            found = kind;
        else if (recorder_ && recorder_->hasSource(desktopId, other))
            found = other;
        if (!found) {
            notifyShareSwitchResult(false);
            return;
        }
        // Stored after the lookup has succeeded, so a failed switch leaves these members
        // describing the source still running.
        desktopId_ = desktopId;
        processId_ = processId;
        isScreen_ = *found == ScreenRecorderPort::Kind::display;
        recorder_->select(desktopId, *found);
        notifyShareSwitchResult(true);
        return;
    }
    if (desktopId_ == desktopId)
        return;
    if (!desktopCapture_ || !sharePeerConnectionClient_)
        return;
    // Non-zero means the capture refused the source. The members are written after this check, so
    // they keep naming the old one.
    if (desktopCapture_->selectDesktopSource(isScreen, desktopId) != 0) {
        notifyShareSwitchResult(false);
        return;
    }
    isFluency_ = isFluency;
    desktopId_ = desktopId;
    processId_ = processId;
    isScreen_ = isScreen;
    notifyShareSwitchResult(true);
}

// Goes through the full start, unlike switchShareWindow: a pending retry is cancelled and the
// outcome is reported as a capture result, not as a switch result.
void RtcRoomManager::restartScreenCapture(std::int64_t desktopId, std::int64_t processId, bool isScreen,
                                          bool isFluency)
{
    startScreenCapture(desktopId, processId, isScreen, isFluency);
}

void RtcRoomManager::setShareFluencyPreferred(bool isFluency)
{
    // The recorder path's smoothness is the recorder's, set by the facade.
    if (!usesRecorderPath() && desktopCapture_ && sharePeerConnectionClient_)
        desktopCapture_->setupFluencyPreferred(isFluency);
}

void RtcRoomManager::stopShareCapture()
{
    // A capture attempt still pending would start the capture again.
    captureRetry_.cancel();
    // The recorder path's capture is the recorder's, stopped by the facade.
    if (!usesRecorderPath() && desktopCapture_ && sharePeerConnectionClient_)
        desktopCapture_->stopScreenShare();
}

// Sends the server a member operation for the share's own number and touches neither the capture
// nor the connection; outside a room nothing is sent.
void RtcRoomManager::pauseResumeShare(bool pause)
{
    reportMessage(QStringLiteral("RtcRoomManager 暂停/继续投屏 isPuase:") + (pause ? "true" : "false"));
    const auto room = roomNumber();
    if (!room || room->isEmpty())
        return;
    MemberOperateRequest request;
    request.serverType = 1;
    request.room = *room;
    request.qpNumber = shareNumber().value_or(QString());
    request.stType = QStringLiteral("scPC");
    request.controlType = pause ? MemberOperateType::pauseScreen : MemberOperateType::continueScreen;
    if (auto client = xmpp())
        client->sendRequest(request);
}

// Ends the pending retry and the capture, then the membership, and last the connection. The
// capture, the leave and the teardown each check for what they need, so a share that got only part
// of the way can be stopped too.
void RtcRoomManager::stopShare()
{
    reportMessage(QStringLiteral("RtcRoomManager 结束投屏"));
    captureRetry_.cancel();
    if (usesRecorderPath()) {
        if (recorder_)
            recorder_->stopObservingSharedWindow();
        print(QStringLiteral("😁😁😁--stopCapture --结束投屏捕获-- --😁😁😁"));
    } else if (desktopCapture_ && sharePeerConnectionClient_) {
        // Stopped while the connection is still set, because the condition above needs it; after
        // the exchange further down this branch would be skipped.
        const std::int32_t result = desktopCapture_->stopScreenShare();
        print(QStringLiteral("😁😁😁--stopCapture --结束投屏捕获-- %1 --😁😁😁").arg(result));
    }
    applyCameraEncodeValue();
    const auto room = roomNumber();
    // Read before the teardown below clears it. With an empty number there is no share member to
    // remove, so no leave request is sent.
    const QString number = shareNumber().value_or(QString());
    if (room && !room->isEmpty() && !number.isEmpty()) {
        LeaveRoomRequest request;
        request.serverType = 1;
        request.room = *room;
        request.qpNumber = number;
        if (auto client = xmpp())
            client->sendRequest(request);
    }
    setVideoSenderEnabled(true);
    if (const auto env = environment())
        env->resumeRoomCameraCapture();
    // Emptied first, so a publish reply or an offer that arrives later finds no share connection
    // and is dropped.
    if (auto share = std::exchange(sharePeerConnectionClient_, nullptr)) {
        share->clearRemoteAudioTrack();
        share->disconnect();
        {
            std::lock_guard guard(state_);
            shareNumber_.clear();
        }
        sharePubUrl_.clear();
        sharePubPort_.clear();
    }
}
