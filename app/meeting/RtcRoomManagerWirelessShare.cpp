// Wireless screen sharing into a room: the share member is admitted with
// "scSHARE", then one or two desktop streams are published to the room's
// media server through a share connection of their own.

#include "meeting/RtcRoomManager.h"
#include "meeting/SrsWire.h"

#include "core/Tools.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcMediaEngine.h"
#include "rtc/XMPPClientPort.h"

#include "signalling/ShareScreenRequest.h"
#include "signalling/SignalRedaction.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// A wireless share passes through a chain of asynchronous steps: a join request, a check of its
// reply, a new share connection, its offer, and finally a queued publish record. The reply's
// values and the offer's SDP are handed on to the main thread, where the connection is replaced
// and the publish is queued. Callbacks hold the manager weakly, and the offer's callback holds the
// connection weakly too. Before publishing, the connection is compared with
// `sharePeerConnectionClient_`, which ties a late offer to the share that asked for it.
constexpr std::int64_t kWirelessSharePublishMode = 15;

QString wirelessShareText(const std::optional<QString>& value) { return value.value_or(QString()); }

// Gives no value when the key is absent or holds anything but a string. The type check comes
// before `get`, which would throw on another JSON type.
std::optional<QString> wirelessReplyText(const json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// Turns the reply's "result_code" into the code given to the listeners. A missing, non-string or
// unknown reason compares unequal to all three texts and ends as `other`.
WirelessShareCode RtcRoomManager::wirelessShareRefusal(const json& body)
{
    using C = WirelessShareCodeCases;
    const auto reason = wirelessReplyText(body, "result_code");
    if (reason == QStringLiteral("roomNotExists"))
        return C::noExist{};
    if (reason == QStringLiteral("notAllowPS"))
        return C::limit{};
    if (reason == QStringLiteral("joinLock"))
        return C::lock{};
    return C::other{};
}

void RtcRoomManager::startWirelessShare(const QString& qpNumber, const QString& roomNumber, std::int64_t desktopId,
                                        std::int64_t processId, bool isScreen, bool isFluency, const QString& nickName,
                                        bool isCloseMic, bool isCloseVideo, bool isRecvAudio, bool isMultiShare)
{
    // The facade starts it from a signalling reply: the source, like every
    // share field, is main-thread state. Queued before the request leaves, it
    // is stored before the reply's set-up runs there.
    runOnMain([desktopId, processId, isScreen, isFluency](RtcRoomManager& self) {
        self.desktopId_ = desktopId;
        self.processId_ = processId;
        self.isScreen_ = isScreen;
        self.isFluency_ = isFluency;
        // A share's join opens no camera.
        self.joinCameraWanted_ = self.joinCameraOnAnswer_ = false;
    });
    {
        // Unlike the fields above, these three choices are guarded by `state_`, so they are set at
        // once on the calling thread.
        std::lock_guard guard(state_);
        isCloseMic_ = isCloseMic;
        isCloseVideo_ = isCloseVideo;
        isRecvAudio_ = isRecvAudio;
    }
    report(json{{"message", "RtcRoomManager 开始无线投屏 发送指令"},
                {"qpNumber", qpNumber.toStdString()},
                {"roomNumber", roomNumber.toStdString()},
                {"desktopId", desktopId},
                {"processId", processId},
                {"isScreen", isScreen},
                {"isCloseMic", isCloseMic},
                {"isCloseVideo", isCloseVideo},
                {"isRecvAudio", isRecvAudio},
                {"isMultiShare", isMultiShare}});
    ShareScreenRequest request(QStringLiteral("answer_share_screen_srs_join"));
    request.serverType = 1;
    request.room = roomNumber;
    request.qpNumber = qpNumber;
    request.nickName = nickName;
    auto client = xmpp();
    if (!client)
        return;
    // The reply can arrive after the manager is gone; the weak pointer then turns the callback
    // into a no-op.
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    client->sendRequest(request, [weak, isMultiShare](bool, const std::optional<QString>& content, const json&,
                                                      SignalErrorRef) {
        if (auto self = weak.lock())
            self->handleWirelessShareReply(content, isMultiShare);
    });
}

// Sorts the reply into refused, admitted but unusable, or ready to connect. The first two are
// reported to the listeners as a failed status; only the last goes on to the main thread.
void RtcRoomManager::handleWirelessShareReply(const std::optional<QString>& content, bool isMultiShare)
{
    if (!content)
        return;
    const auto body = Tools::dictionary(*content);
    if (!body) {
        print(QStringLiteral("Failed to load: reply is not a JSON object"));
        return;
    }
    const auto admitted = body->find("return_code");
    // Only the JSON boolean true admits the share; 1 or "true" counts as a refusal. The order
    // matters: `get<bool>` is reached only after the key is known to exist and to be a boolean.
    if (admitted == body->end() || !admitted->is_boolean() || !admitted->get<bool>()) {
        const WirelessShareCode code = wirelessShareRefusal(*body);
        fanOut([&code](RTCClientProtocol& d) { d.didWirelessShareStatus(false, code); });
        return;
    }
    {
        // A reply without a "sessionId" string clears the earlier value, because the empty
        // optional is assigned as it is.
        std::lock_guard guard(state_);
        sid_ = wirelessReplyText(*body, "sessionId");
    }
    const auto number = wirelessReplyText(*body, "number");
    const auto roomId = wirelessReplyText(*body, "roomId");
    const auto roomName = wirelessReplyText(*body, "roomName");
    const auto host = wirelessReplyText(*body, "srs_url");
    // The port is expected as a string. A JSON number such as 1985 gives no value here and leads
    // to the failure below.
    const auto port = wirelessReplyText(*body, "srs_http_api_port");
    // An admitted reply that cannot be published is a failure the user sees,
    // and the media server is reached only at a plain host and port.
    if (!number || !roomId || !roomName || !host || !port || number->isEmpty() || !SrsWire::isValidHost(*host) ||
        !SrsWire::isValidPort(*port)) {
        fanOut([](RTCClientProtocol& d) { d.didWirelessShareStatus(false, WirelessShareCodeCases::other{}); });
        return;
    }
    // The values are unwrapped and copied into the task, as the optionals are local and may be
    // gone by the time it runs. The checks above guarantee that each of them holds a value.
    runOnMain([number = *number, roomId = *roomId, roomName = *roomName, host = *host, port = *port,
               isMultiShare](RtcRoomManager& self) {
        self.shareName_ = roomName;
        self.connectWirelessShare(number, roomId, host, port, isMultiShare);
    });
}

// Replaces any earlier share connection, registers the new one with its statistics row, and only
// then asks for the offer. The member has to be set first, because publishing compares the offer's
// connection with it.
void RtcRoomManager::connectWirelessShare(const QString& number, const QString& roomId, const QString& host,
                                          const QString& port, bool isMultiShare)
{
    {
        // The share number is guarded by `state_`, while the URL and port set next are plain
        // main-thread fields.
        std::lock_guard guard(state_);
        shareNumber_ = number;
    }
    sharePubUrl_ = host;
    sharePubPort_ = port;
    setRoomNumber(roomId);
    report(json{{"message", "RtcRoomManager 无线投屏建立连接"},
                {"number", number.toStdString()},
                {"roomID", roomId.toStdString()},
                {"url", host.toStdString()},
                {"port", port.toStdString()},
                {"iceServices", json::array()},
                {"isMultiShare", isMultiShare}});
    // The member is emptied before the old connection is disconnected, so code that runs during
    // the disconnect no longer finds it as the current share.
    if (auto old = std::exchange(sharePeerConnectionClient_, nullptr)) {
        old->clearRemoteAudioTrack();
        old->disconnect();
    }
    const auto factory = createSharePeerConnectionFactory();
    // Without a factory the connection is null. The null is still stored, so no earlier connection
    // remains current, and the method returns before the offer.
    auto connection =
        factory ? factory->createConnection(connectionDelegate(), kWirelessSharePublishMode, reportLog()) : nullptr;
    sharePeerConnectionClient_ = connection;
    if (connection) {
        connection->setNumber(number);
        connection->setIndex(number);
        connection->setCaptureController(desktopCapture_ ? desktopCapture_->controller() : nullptr);
        // The track count has to match the encodings published later: one desktop stream, or two
        // for a multi share.
        connection->setupVideoTrackerCount(isMultiShare ? 2 : 1);
    }
    {
        // A fresh row overwrites whatever was stored under this number, so figures from a previous
        // share do not carry over. `parseShareStats` starts from this row and therefore keeps its
        // type "2".
        std::lock_guard guard(mediaInfosLock);
        MediaInfo row(number);
        row.type = QStringLiteral("2");
        mediaInfos_[number] = row;
    }
    if (!connection)
        return;
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    // The callback is handed to the connection itself, so a strong pointer in it could make the
    // connection keep itself alive.
    std::weak_ptr<RtcMediaConnection> weakConnection = connection;
    connection->shareOfferCall({}, [weak, weakConnection, isMultiShare, host, port, number,
                                    roomId](const std::optional<QString>& error, const std::optional<QString>& sdp,
                                            const std::optional<QString>& type, const std::optional<QString>& sid) {
        auto self = weak.lock();
        if (!self)
            return;
        self->report(json{{"message", "无线投屏OfferCall回调"},
                          {"error", wirelessShareText(error).toStdString()},
                          {"sdp", SignalRedaction::sdp(wirelessShareText(sdp)).toStdString()},
                          {"type", wirelessShareText(type).toStdString()},
                          {"sid", wirelessShareText(sid).toStdString()}});
        // An offer error is reported to the listeners as `connectError`, and nothing is queued for
        // publishing.
        if (error) {
            self->fanOut([](RTCClientProtocol& d) { d.didShareStatus(ScreenShareCode::connectError); });
            return;
        }
        // The publish queue and the connections live on the main thread.
        self->runOnMain([weakConnection, isMultiShare, host, port, number, roomId, sdp](RtcRoomManager& manager) {
            // The weak pointer is resolved only here, on the main thread. If the connection has
            // been released by then, null is passed and `publishWirelessShare` returns at its
            // first check.
            manager.publishWirelessShare(weakConnection.lock(), isMultiShare, host, port, number, roomId,
                                         wirelessShareText(sdp));
        });
    });
}

// Starts the statistics and the capture, queues the publish record, then sets the encodings on the
// video senders. It must run on the main thread, since it compares and uses the current share
// connection and the publish queue.
void RtcRoomManager::publishWirelessShare(const std::shared_ptr<RtcMediaConnection>& connection, bool isMultiShare,
                                          const QString& host, const QString& port, const QString& number,
                                          const QString& roomId, const QString& sdp)
{
    // A share replaced or ended before its offer completed publishes nothing.
    if (!connection || connection != sharePeerConnectionClient_)
        return;
    connection->muteSpeaker(true);
    // Polling may already be running for the room. Starting it again replaces the timer and does
    // not add a second one.
    startMediaStats(true);
    startScreenCapture();
    // The handler comes from this connection, so each new share has to hand its own to the
    // capture.
    if (desktopCapture_)
        desktopCapture_->setMouseHandler(connection->mouseHandler());
    const AcvConference conference = acvConference();
    // The position in this list is the sender index used at the end: 0 is the desktop encoding, 1
    // the additional one of a multi share. Changing the order would swap their settings.
    std::vector<AcvValue> encodings{conference.encodeShareDesktop};
    if (isMultiShare)
        encodings.push_back(conference.encodeMultiShareDesktop);
    json videoInfo = json::array();
    // The published description uses the `oriVideoSize` fields, whereas the senders below are
    // configured from `videoSize`. The entries follow the order of the encodings.
    for (const AcvValue& e : encodings)
        videoInfo.push_back(json{{"Width", e.oriVideoSizeWidth}, {"Height", e.oriVideoSizeHeight}, {"type", "Camera"}});
    SendSrsPublishParam record;
    record.isShare = true;
    record.srsUrl = host;
    record.srsPort = port;
    record.number = number;
    record.audioCount = 1;
    // Taken from the list so that the count always agrees with `videoInfo`: 1 normally, 2 for a
    // multi share.
    record.videoCount = std::int32_t(encodings.size());
    record.videoInfo = videoInfo;
    record.roomId = roomId;
    record.sdp = sdp;
    record.connection = connection;
    queuePublish(record);
    startResendTimer();
    // Sender i carries desktop encoding i, at the frame rate the capture gives.
    connection->applyVideoSenderEncodings(
        [encodings](const std::optional<QString>&,
                    std::int32_t index) -> std::optional<RtcMediaConnection::VideoSenderEncoding> {
            // With a single encoding, index 0 is accepted and index 1 yields no settings. The
            // negative test comes first because the cast to an unsigned type would turn -1 into a
            // huge number.
            if (index < 0 || std::size_t(index) >= encodings.size())
                return std::nullopt;
            const AcvValue& e = encodings[std::size_t(index)];
            return RtcMediaConnection::VideoSenderEncoding{e.videoSizeWidth, e.videoSizeHeight, 0, e.bitRate};
        });
}
