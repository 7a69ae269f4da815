// The meeting's connections: the local publish, the members' audio pulls,
// the video pull pass, removals, chat and rename.

#include "meeting/RtcRoomManager.h"
#include "meeting/SrsWire.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcMediaEngine.h"
#include "rtc/XMPPClientPort.h"

#include "signalling/MemberOperateRequest.h"
#include "signalling/SignalRedaction.h"
#include "signalling/VideoUrlRequest.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include "webrtc/VideoRenderer.h"

#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

using nlohmann::json;

namespace {

// Passed as the mode argument of createConnection. startLocalPublish chooses between the two
// publish modes by roomMediaMode_, while audio and video pulls each use a fixed mode of their own.
constexpr std::int64_t kPublishAvMode = 16;
constexpr std::int64_t kPublishAudioMode = 1;
constexpr std::int64_t kAudioPullMode = 4;
constexpr std::int64_t kVideoPullMode = 8;

// Flattens an absent value to an empty string, so absent and empty look the same afterwards. Code
// that must tell them apart, such as the error checks in the offer handlers, tests the optional
// itself first.
QString mediaText(const std::optional<QString>& value) { return value.value_or(QString()); }

// Only a shared screen has a cursor to send over a data channel: the own
// camera's publish and the pulls of members' cameras open none, so that no
// SCTP association runs beside their media; a pull of anything else keeps it.
bool pullOpensDataChannel(const Participants& member) { return member.stType != QStringLiteral("normal"); }

// A layer entry whose values are all strings.
bool mediaAllStrings(const json& entry)
{
    // An array would otherwise be walked with its indexes as keys, and an array of strings would
    // pass as a layer. An object without entries does pass, so callers still check for the keys
    // they need.
    if (!entry.is_object())
        return false;
    for (const auto& [key, value] : entry.items())
        if (!value.is_string())
            return false;
    return true;
}

// Reads a number sent as text: "720" gives 720, while a missing key, a JSON number 720, "720p" or
// a value beyond int gives nullopt. The sign is not checked.
std::optional<std::int32_t> mediaDecimal(const json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    bool ok = false;
    const int value = QString::fromStdString(it->get<std::string>()).toInt(&ok, 10);
    return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}

// The member's layers, widest first; entries that cannot be compared keep their order.
std::vector<json> mediaRankedLayers(const std::shared_ptr<Participants>& member)
{
    // Copies the entries, so sorting leaves the member's own property untouched. A null member, or
    // a property that is absent or no array, gives an empty result, which callers answer with
    // fixed sizes.
    std::vector<json> layers;
    if (member && member->vStreamProperty && member->vStreamProperty->is_array())
        for (const auto& entry : *member->vStreamProperty)
            layers.push_back(entry);
    // Returning false both ways makes two entries count as equal, and the stable sort then leaves
    // them in arrival order. Widths "640", "1280", "320" come out as 1280, 640, 320; two layers of
    // the same width are not swapped.
    std::stable_sort(layers.begin(), layers.end(), [](const json& a, const json& b) {
        if (!mediaAllStrings(a) || !mediaAllStrings(b))
            return false;
        const auto wa = mediaDecimal(a, "width");
        const auto wb = mediaDecimal(b, "width");
        return wa && wb && *wa > *wb;
    });
    return layers;
}

// The layer a size picks: Large the widest, Middle the second of three or
// more, Small the narrowest, Close none.
std::optional<json> mediaPickLayer(const std::vector<json>& layers, RTCResolutionType type)
{
    // Expects the order mediaRankedLayers makes. With widths 1280, 640, 320, Large gives 1280,
    // Middle 640 and Small 320; with a single layer these three sizes give that same layer.
    if (layers.empty() || type == RTCResolutionType::Close)
        return std::nullopt;
    switch (type) {
    case RTCResolutionType::Large:
        return layers.front();
    case RTCResolutionType::Middle:
        // With two layers there is no middle one, so the wider is taken: 1280 and 320 give 1280.
        return layers.size() >= 3 ? layers[1] : layers.front();
    case RTCResolutionType::Small:
        return layers.back();
    case RTCResolutionType::Close:
        break;
    }
    return std::nullopt;
}

// Video connections are keyed "number:height", so "100:720" gives "100". A key without a colon
// comes back whole.
QString mediaMemberOfKey(const QString& key) { return key.section(QChar(':'), 0, 0); }

} // namespace

// --- Members ---

std::vector<std::shared_ptr<Participants>> RtcRoomManager::members() const
{
    // The list is returned by value, so a caller can keep iterating while the room's list is
    // replaced. The pointers still lead to the shared member objects, and a change made through
    // one is seen by the other holders.
    const auto item = roomModule();
    if (!item || !item->roomInfo || !item->roomInfo->participants_exist)
        return {};
    return *item->roomInfo->participants_exist;
}

std::shared_ptr<Participants> RtcRoomManager::member(const QString& number) const
{
    // The first match wins. A member without a number matches nothing, not even an empty search
    // string, because an empty optional never equals a value.
    for (const auto& m : members())
        if (m && m->number == number)
            return m;
    return nullptr;
}

// --- Local publish ---

void RtcRoomManager::startLocalPublish(bool initial)
{
    // Publish state is changed inside runOnMain, and the offer's result comes back to the main
    // thread too, so onPublishOffer can compare connections without a lock.
    runOnMain([initial](RtcRoomManager& self) {
        const auto item = self.roomModule();
        if (!item)
            return;
        self.reportMessage(QStringLiteral("创建本端推流连接"));
        // The member is emptied before the old connection is torn down. A late offer from that
        // connection then fails the identity check in onPublishOffer and is dropped.
        if (auto old = std::exchange(self.upPeerConnectionClient_, nullptr)) {
            old->clearRemoteAudioTrack();
            old->disconnect();
        }
        const std::int64_t mode = self.roomMediaMode_ == CallMediaMode::av ? kPublishAvMode : kPublishAudioMode;
        const auto encodings = self.sortedEncodeSendValues();
        // One count serves both the connection's video trackers and the LocalN rows below, so the
        // two agree as long as both come from the same encodings list.
        const auto n = std::int32_t(encodings.size());
        auto connection = self.peerConnectionFactory_
                              ? self.peerConnectionFactory_->createConnection(self.connectionDelegate(), mode,
                                                                              self.reportLog())
                              : nullptr;
        self.upPeerConnectionClient_ = connection;
        const QString own = item->myself_info ? mediaText(item->myself_info->number) : QString();
        if (connection) {
            connection->setupVideoTrackerCount(n);
            connection->setNumber(own);
            connection->setIndex(own);
        }
        // The rows are made for the first publish and not again on a reopen. Two encodings give
        // Local1, Local2 and LocalAudio. They are written before the connection is tested, so they
        // exist even when none could be made.
        if (initial) {
            {
                // The inner block releases the lock before applyCameraEncodeValue runs, so that
                // call does not happen while mediaInfosLock is held.
                std::lock_guard guard(self.mediaInfosLock);
                for (std::int32_t k = 1; k <= n; ++k) {
                    MediaInfo row(QStringLiteral("Local%1").arg(k));
                    row.type = QStringLiteral("2");
                    self.mediaInfos_[row.number] = row;
                }
                MediaInfo audio(QStringLiteral("LocalAudio"));
                audio.type = QStringLiteral("0");
                self.mediaInfos_[audio.number] = audio;
            }
            self.applyCameraEncodeValue();
        }
        if (!connection)
            return;
        if (self.capture_)
            connection->setCaptureController(self.capture_->controller());
        // A publish made anew keeps the microphone as the user left it (the
        // first one follows the join's answer).
        if (!initial)
            connection->muteMic(self.muteMic());
        self.print(QStringLiteral("😢😢😢== 创建推流连接"));
        // The callback holds weak pointers, so a pending offer keeps neither the manager nor the
        // connection alive. If either is gone when the answer arrives, onPublishOffer is not
        // reached or returns early.
        std::weak_ptr<RtcRoomManager> weak = self.weak_from_this();
        std::weak_ptr<RtcMediaConnection> weakConnection = connection;
        connection->offerCall({}, false,
                              [weak, weakConnection, initial](const std::optional<QString>& error,
                                                              const std::optional<QString>& sdp,
                                                              const std::optional<QString>& type,
                                                              const std::optional<QString>& sid) {
                                  // The description passes through SignalRedaction before it is
                                  // reported; the unredacted sdp goes on to onPublishOffer, which
                                  // needs it for the publish request.
                                  if (auto self = weak.lock())
                                      self->report(json{{"message", "本端推流链接 OfferCall回调"},
                                                        {"error", mediaText(error).toStdString()},
                                                        {"sdp", SignalRedaction::sdp(mediaText(sdp)).toStdString()},
                                                        {"type", mediaText(type).toStdString()},
                                                        {"sid", mediaText(sid).toStdString()}});
                                  // The arguments arrive as references, so error and sdp are
                                  // captured by copy to outlive the callback until the main thread
                                  // runs the handler.
                                  rt::onMain([weak, weakConnection, initial, error, sdp] {
                                      if (auto self = weak.lock())
                                          self->onPublishOffer(initial, weakConnection, error, sdp);
                                  });
                              });
    });
}

// Starts a new publish and a watch over it. publishLost_ is left set here: when the watch fires,
// publishReopenTimedOut reads it, and a flag still set means the attempt did not come up within
// publishReopenBound.
void RtcRoomManager::reopenLostPublish()
{
    // One attempt at a time, only in a meeting that publishes.
    if (!publishLost_ || publishReopenWatch_.isActive() || isScreenOnly_ || !roomModule())
        return;
    print(QStringLiteral("😢😢😢== 推流已断开 重新推流"));
    reportMessage(QStringLiteral("本端推流已断开 重新推流"));
    // Passing false keeps the join's one-time steps from running again: the local rows, the audio
    // pulls and the completion of the room.
    startLocalPublish(false);
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    // The stored handle is what the isActive check above looks at, so further calls are turned
    // away while this watch runs. The weak pointer keeps the timer from holding the manager.
    publishReopenWatch_ = clock().schedule(publishReopenBound, rt::Millis(0), nullptr, [weak] {
        if (auto self = weak.lock())
            self->publishReopenTimedOut();
    });
}

void RtcRoomManager::publishReopenTimedOut()
{
    // A cleared flag means the publish has recovered, so the current connection must be left
    // alone.
    if (!publishLost_)
        return;
    print(QStringLiteral("😢😢😢== 重新推流失败"));
    reportMessage(QStringLiteral("重新推流失败"));
    // The connection that did not come up goes; the next turn-on tries anew.
    if (auto up = std::exchange(upPeerConnectionClient_, nullptr)) {
        up->clearRemoteAudioTrack();
        up->disconnect();
    }
    const QString own = ownNumber();
    // Delegates are told after the failed connection has been taken out, so one that reacts at
    // once does not find it as the current publish. publishLost_ stays true, which lets a later
    // reopenLostPublish pass its first test.
    fanOut([&](RTCClientProtocol& d) {
        d.didMediaConnectionState(RTCConnectionStatus::disconnected, own, RTCConnectionType::upPC);
    });
}

// Continues startLocalPublish once the local description exists: it queues the publish request
// and, on the first publish, opens the audio pulls and completes the join. It compares and changes
// manager state without a lock, so it has to run on the main thread.
void RtcRoomManager::onPublishOffer(bool initial, const std::weak_ptr<RtcMediaConnection>& weakConnection,
                                    const std::optional<QString>& error, const std::optional<QString>& sdp)
{
    const auto item = roomModule();
    const auto connection = weakConnection.lock();
    // The offer of a connection replaced meanwhile is of no use.
    if (!item || !connection || connection != upPeerConnectionClient_)
        return;
    // Leaving here means that a failed offer starts no resend timer and queues no publish record.
    if (error) {
        completeRoom(RoomStatusCode::serverError);
        setPresence(RTCPresenceStatus::online);
        return;
    }
    // The handler belongs to one connection, so it is handed over again for every new publish;
    // after a reopen the capture would otherwise still hold the replaced connection's handler.
    if (capture_)
        capture_->setMouseHandler(connection->mouseHandler());
    startResendTimer();

    const auto encodings = sortedEncodeSendValues();
    SendSrsPublishParam record;
    record.isShare = false;
    // A room without a status leaves the address, port and room id empty instead of stopping the
    // publish.
    const auto status = item->roomInfo ? item->roomInfo->room_status : nullptr;
    record.srsUrl = status ? mediaText(status->srsUrl) : QString();
    record.srsPort = status ? mediaText(status->srsPort) : QString();
    record.roomId = status ? mediaText(status->roomId) : QString();
    record.number = item->myself_info ? mediaText(item->myself_info->number) : QString();
    record.audioCount = 1;
    // Must equal the number of videoInfo entries built below. Both are taken from the same
    // encodings snapshot, so 2 encodings give a count of 2 and two Width/Height entries in the
    // same order.
    record.videoCount = std::int64_t(encodings.size());
    record.videoInfo = json::array();
    for (const AcvValue& v : encodings)
        record.videoInfo.push_back(json{{"Width", v.videoSizeWidth}, {"Height", v.videoSizeHeight}, {"type", "Camera"}});
    record.sdp = mediaText(sdp);
    record.connection = connection;
    queuePublish(record);

    // On the first publish the pulls are started before the room is reported as joined. A reopen
    // skips both, since the join has already been completed and the members' audio connections are
    // separate from the publish.
    if (initial) {
        openAudioPulls(item);
        completeRoom(RoomStatusCode::success);
    }
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    // The connection asks for each sender's encoding through this callback, which looks it up with
    // encodeValue at the time of asking. nullopt means there is no setting to give, either because
    // the manager is gone or because no value matches the track and index.
    connection->applyVideoSenderEncodings(
        [weak](const std::optional<QString>& trackId,
               std::int32_t index) -> std::optional<RtcMediaConnection::VideoSenderEncoding> {
            auto self = weak.lock();
            if (!self)
                return std::nullopt;
            const auto v = self->encodeValue(trackId, index);
            if (!v)
                return std::nullopt;
            return RtcMediaConnection::VideoSenderEncoding{v->videoSizeWidth, v->videoSizeHeight, v->frame,
                                                           v->bitRate};
        });
}

// Besides opening pulls, this rewrites the room's member list without null entries and repeats, so
// members() and member() work on the cleaned list afterwards.
void RtcRoomManager::openAudioPulls(const std::shared_ptr<XmppJoinRoomItem>& item)
{
    if (!item || !item->roomInfo || !item->roomInfo->participants_exist || item->roomInfo->participants_exist->empty())
        return;
    // One record per number, the first kept.
    std::vector<std::shared_ptr<Participants>> unique;
    // Numbers 100, 101, 100 leave 100 and 101. Members without a number share the empty string as
    // their key, so just the first of those is kept.
    std::set<QString> seen;
    for (const auto& m : *item->roomInfo->participants_exist)
        if (m && seen.insert(mediaText(m->number)).second)
            unique.push_back(m);
    item->roomInfo->participants_exist = unique;
    // A member is pulled here if the microphone is open and isPlay is set. addAudioPeerConnection
    // makes the remaining checks, such as leaving out the own number.
    for (const auto& m : unique)
        if (!m->isCloseMic && m->isPlay)
            addAudioPeerConnection(m);
}

// --- Audio pulls ---

void RtcRoomManager::addAudioPeerConnection(const std::shared_ptr<Participants>& m)
{
    // Tested before the hop because the lambda dereferences m. The lambda's own shared pointer
    // then keeps the member alive until the offer has been handled.
    if (!m)
        return;
    runOnMain([m](RtcRoomManager& self) {
        // While receiving is stopped no new pull is opened; connections already in the map are not
        // touched by this check.
        if (self.isStopRecvAudio_)
            return;
        const QString number = mediaText(m->number);
        // The member's own stream is never played (member lists name the
        // member too): the user would hear their own voice late.
        if (self.audioPeerConnectionClients_.count(number) || number == self.ownNumber())
            return;
        self.print(QStringLiteral("😁😁😁----创建音频 PeerConnection: %1----😁😁😁").arg(number));
        self.reportMessage(QStringLiteral("创建音频连接") + number);
        auto connection = self.peerConnectionFactory_
                              ? self.peerConnectionFactory_->createConnection(self.connectionDelegate(),
                                                                              kAudioPullMode, self.reportLog())
                              : nullptr;
        if (!connection)
            return;
        connection->setNumber(number);
        connection->setIndex(number);
        // Stored before offerCall, because onAudioPullOffer drops a connection it cannot find in
        // the map, and rt::onMain may run that handler without queueing it.
        self.audioPeerConnectionClients_[number] = connection;
        {
            // The connection map is used on the main thread without a lock, whereas mediaInfos_
            // has its own mutex and needs it for each write.
            std::lock_guard guard(self.mediaInfosLock);
            MediaInfo row(number);
            row.type = QStringLiteral("1");
            self.mediaInfos_[number] = row;
        }
        std::weak_ptr<RtcRoomManager> weak = self.weak_from_this();
        std::weak_ptr<RtcMediaConnection> weakConnection = connection;
        // The false is the place where createVideoPeerConnection passes pullOpensDataChannel: an
        // audio pull opens no data channel.
        connection->offerCall({}, false,
                              [weak, weakConnection, m](const std::optional<QString>& error,
                                                        const std::optional<QString>& sdp,
                                                        const std::optional<QString>& type,
                                                        const std::optional<QString>& sid) {
                                  rt::onMain([weak, weakConnection, m, error, sdp, type, sid] {
                                      if (auto self = weak.lock())
                                          self->onAudioPullOffer(weakConnection, m, error, sdp, type, sid);
                                  });
                              });
    });
}

// Turns a finished offer into a queued play request. The member's address is read from m now, not
// when the pull was started, so a change made to that object in between is used.
void RtcRoomManager::onAudioPullOffer(const std::weak_ptr<RtcMediaConnection>& weakConnection,
                                      const std::shared_ptr<Participants>& m, const std::optional<QString>& error,
                                      const std::optional<QString>& sdp, const std::optional<QString>& type,
                                      const std::optional<QString>& sid)
{
    const QString number = mediaText(m->number);
    const auto connection = weakConnection.lock();
    const auto it = audioPeerConnectionClients_.find(number);
    // A connection removed or replaced meanwhile sends nothing.
    if (!connection || it == audioPeerConnectionClients_.end() || it->second != connection)
        return;
    // Read at this moment because the room may have been left while the offer was being made;
    // without a room number there is no stream to ask for.
    const auto room = roomNumber();
    if (error) {
        report(json{{"message", "音频链接 OfferCall回调"},
                    {"error", mediaText(error).toStdString()},
                    {"sdp", ""},
                    {"type", mediaText(type).toStdString()},
                    {"sid", mediaText(sid).toStdString()}});
        // The entry would block every later pull of this member: drop it.
        audioPeerConnectionClients_.erase(it);
        // The local shared pointer keeps the connection alive after its map entry is erased, so it
        // can still be disconnected here. The iterator is no longer valid.
        connection->disconnect();
        return;
    }
    if (!sdp || !room)
        return;
    report(json{{"message", "音频链接 OfferCall回调"},
                {"error", ""},
                {"sdp", SignalRedaction::sdp(*sdp).toStdString()},
                {"type", mediaText(type).toStdString()},
                {"sid", mediaText(sid).toStdString()}});
    // A connection made while the speaker is muted has to start muted, so the current setting is
    // applied before the play request is queued.
    connection->muteSpeaker(muteSpeaker());
    SendSrsPlayParam record;
    // For audio the connection id is the plain number, while a video pull uses "number:height".
    // This keeps a member's audio and video requests apart.
    record.conId = number;
    record.nickName = mediaText(m->nickName);
    record.srsUrl = mediaText(m->srsUrl);
    record.srsPort = mediaText(m->srsPort);
    record.number = number;
    record.selfNumber = ownNumber();
    record.playType = QStringLiteral("Audio");
    record.roomId = *room;
    record.sdp = *sdp;
    record.connection = connection;
    // The member's pictures are shown in step with this voice.
    connection->setSyncGroup(SrsWire::streamName(record.roomId, record.number));
    queuePlay(record);
}

// --- Video pulls ---

RtcRoomManager::StreamSize RtcRoomManager::streamSize(const std::shared_ptr<Participants>& m,
                                                      RTCResolutionType type) const
{
    // Stands in when a size cannot be read from the member's layers: 320 wide, 180 high, as a
    // camera.
    const StreamSize fallback(320, 180, QStringLiteral("Camera"));
    if (type == RTCResolutionType::Close)
        return fallback;
    const auto layers = mediaRankedLayers(m);
    // Without layer information the size comes from the fixed table in resolution(type), not from
    // the fallback, so Large and Small can still differ.
    if (layers.empty())
        return resolution(type);
    const auto layer = mediaPickLayer(layers, type);
    // The string check comes first because get<std::string>() below throws on any other type. A
    // layer with width "1280", height "720" and Stype "Camera" gives (1280, 720, "Camera").
    if (!layer || !mediaAllStrings(*layer) || !layer->contains("Stype"))
        return fallback;
    const auto w = mediaDecimal(*layer, "width");
    const auto h = mediaDecimal(*layer, "height");
    if (!w || !h)
        return fallback;
    return StreamSize(*w, *h, QString::fromStdString((*layer)["Stype"].get<std::string>()));
}

// The height put in the video address request. nullopt keeps the member out of that request, as
// for Close or a layer whose height cannot be read as a number.
std::optional<std::int32_t> RtcRoomManager::requestHeight(const std::shared_ptr<Participants>& m,
                                                          RTCResolutionType type) const
{
    if (type == RTCResolutionType::Close)
        return std::nullopt;
    const auto layers = mediaRankedLayers(m);
    // A member who sent no layers gets a height by size alone: 720 for Large, 360 for Middle and
    // 180 for Small.
    if (layers.empty())
        return type == RTCResolutionType::Large ? 720 : type == RTCResolutionType::Middle ? 360 : 180;
    const auto layer = mediaPickLayer(layers, type);
    if (!layer)
        return std::nullopt;
    return mediaDecimal(*layer, "height");
}

// Blanks the view and disconnects, but does not touch videoPeerConnectionClients_. The caller has
// to take the entry out of the map itself.
void RtcRoomManager::closeVideoConnection(const std::shared_ptr<RtcMediaConnection>& connection)
{
    if (!connection)
        return;
    // The null frame goes out while the view is still reachable, in place of the member's last
    // picture. The view and the renderer may each be missing.
    if (auto view = connection->remoteVideoView())
        if (auto renderer = view->renderer())
            renderer->renderFrame(nullptr);
    connection->disconnect();
    const QString number = mediaText(connection->number());
    print(QStringLiteral("😁😁😁----移除视频 PeerConnection: %1----😁😁😁").arg(number));
}

// Asks the service for the video addresses of the wanted members, or closes every video pull when
// there is nothing to pull. Connections are not compared with the list here;
// updateVideoPeerConnections does that.
void RtcRoomManager::pullVideoStreams(const RemoteVideoList& list)
{
    reportMessage(QStringLiteral("RtcRoomManager 视频拉流"));
    runOnMain([list](RtcRoomManager& self) {
        // Kept before any test, so the latest wish is remembered even when there is no room or the
        // list is empty.
        self.wantsVideoNumbers_ = list;
        const auto item = self.roomModule();
        const auto room = self.roomNumber();
        const bool hasMembers = item && item->roomInfo && item->roomInfo->participants_exist;
        if (hasMembers && room && !room->isEmpty() && !list.empty()) {
            json entries = json::array();
            // Each entry is "number:height". With no layers known, 100 at Large and 101 at Close
            // give just "100:720", since Close has no height; a number that is not in the room is
            // skipped as well.
            for (const auto& [number, size] : list) {
                const auto m = self.member(number);
                if (!m)
                    continue;
                if (const auto h = self.requestHeight(m, size))
                    entries.push_back(QStringLiteral("%1:%2").arg(number).arg(*h).toStdString());
            }
            // The service answers no empty request: the pass runs here.
            if (entries.empty()) {
                self.updateVideoPeerConnections(list);
                return;
            }
            // The present connections are left playing while the request is under way, so the
            // pictures do not stop for the round trip.
            VideoUrlRequest request;
            request.serverType = 1;
            request.roomId = *room;
            request.number = self.ownNumber();
            request.remoteVideo = entries;
            if (auto client = self.xmpp())
                client->sendRequest(request);
            return;
        }
        // Reached with an empty list, without a room number or without a member list. The map is
        // emptied first, so a late offer of one of these connections finds no entry and is
        // dropped.
        for (const auto& [key, connection] : std::exchange(self.videoPeerConnectionClients_, {}))
            self.closeVideoConnection(connection);
    });
}

// Brings the connections in line with the list. Those still wanted move from the current map into
// next, missing ones are created, and what is left in the current map is closed. With 100:720 and
// 101:180 open and 100:720 and 102:180 wanted, 100 is kept, 102 created and 101 closed.
void RtcRoomManager::updateVideoPeerConnections(const RemoteVideoList& list)
{
    runOnMain([list](RtcRoomManager& self) {
        std::map<QString, std::shared_ptr<RtcMediaConnection>> next;
        std::vector<std::shared_ptr<RtcMediaConnection>> replaced;
        for (const auto& [number, size] : list) {
            const auto m = self.member(number);
            if (!m)
                continue;
            // A member skipped here gets no entry in next, so an older connection of theirs is
            // closed with the leftovers at the end of the pass.
            if (mediaText(m->srsVideoUrl).isEmpty() || mediaText(m->srsVideoPort).isEmpty()) {
                self.print(QStringLiteral("😁😁😁  取消创建pc---") + number);
                self.reportMessage(QStringLiteral("视频拉流连接取消创建  url或port为空") + number);
                continue;
            }
            // isCloseVideo counts for a camera ("normal") and not for other stream types: a shared
            // screen is still pulled while the member's camera is off, provided isPlay is set.
            if (!m->isPlay || (m->isCloseVideo && m->stType == QStringLiteral("normal"))) {
                self.print(QStringLiteral("😁😁😁---- 成员尚未推流 取消创建pc---") + number);
                self.reportMessage(QStringLiteral("视频拉流连接取消创建  成员未推流") + number);
                continue;
            }
            const StreamSize layer = self.streamSize(m, size);
            bool fresh = false;
            // One member shown twice, such as 100 at Large and at Small, is rebuilt instead of
            // matched. The same holds when the two open connections belong to one member, as with
            // 100:180 and 100:720.
            const bool twoOfOne = list.size() == 2 && list[0].first == list[1].first;
            const auto& current = self.videoPeerConnectionClients_;
            const bool twoKeptOfOne = current.size() == 2 &&
                                      mediaMemberOfKey(current.begin()->first) ==
                                          mediaMemberOfKey(std::next(current.begin())->first);
            if (twoOfOne || twoKeptOfOne) {
                // Closes just what is still in the current map; connections already placed in next
                // by this pass stay open. On a second round the map is empty and the loop does
                // nothing.
                for (const auto& [key, connection] : std::exchange(self.videoPeerConnectionClients_, {}))
                    self.closeVideoConnection(connection);
                fresh = true;
            }
            // The height is part of the key, so a new size for the same member counts as a new
            // connection: going from 100:180 to 100:720 opens the second, and the first is closed
            // as a leftover.
            const QString key = QStringLiteral("%1:%2").arg(number).arg(std::get<1>(layer));
            const auto existing = self.videoPeerConnectionClients_.find(key);
            // A connection whose member has a changed address is not reused even if its key
            // matches, because it was opened with the old address. It stays in the current map and
            // is closed below.
            if (existing != self.videoPeerConnectionClients_.end() && !self.addressChangedNumbers_.contains(number) &&
                !fresh) {
                // A key produced twice keeps the first connection.
                if (!next.count(key))
                    next[key] = existing->second;
                // Taken out of the current map so that the closing loop at the end does not
                // disconnect a connection that is still in use.
                self.videoPeerConnectionClients_.erase(existing);
                self.print(QStringLiteral("😁😁😁----链接存在 不重复创建: %1----😁😁😁").arg(key));
                self.reportMessage(QStringLiteral("创建视频拉流连接  连接存在 不重复创建"));
                continue;
            }
            // Two sizes can pick one layer: with just a 720-high and a 180-high layer, Large and
            // Middle both give "100:720". The second request must not open the same stream again.
            if (next.count(key))
                continue;
            if (auto connection = self.createVideoPeerConnection(key, m, layer)) {
                next[key] = connection;
                // erase reports whether the number was there, so one relocation starts one watch.
                // It is tested after the connection was made, so a failed creation leaves the
                // number marked for a later pass.
                if (self.relocatedVideoNumbers_.erase(number))
                    self.watchRelocatedPlay(key, true, kRelocatedPlayTries);
            }
        }
        // Cleared after the loop and not inside it, because a member may appear in the list more
        // than once and each appearance has to see the mark.
        self.addressChangedNumbers_.clear();
        for (const auto& [key, connection] : std::exchange(self.videoPeerConnectionClients_, {})) {
            self.reportMessage(QStringLiteral("移除视频拉流连接") + key);
            self.closeVideoConnection(connection);
        }
        // Up to this point new connections exist in next alone, so code that looks one up by key
        // finds it only after the pass is over.
        self.videoPeerConnectionClients_ = std::move(next);
    });
}

// Makes the connection and starts its offer, but leaves storing it to the caller. Without a
// factory or a connection it returns null, and the pass then goes on without that member.
std::shared_ptr<RtcMediaConnection> RtcRoomManager::createVideoPeerConnection(const QString& key,
                                                                              const std::shared_ptr<Participants>& m,
                                                                              const StreamSize& size)
{
    const auto& [width, height, type] = size;
    print(QStringLiteral("😁😁😁----创建视频 PeerConnection: %1--- pullIP:%2--- pullPort:%3--- videoWidth:%4--- "
                         "videoHeight:%5--- videoType:%6----😁😁😁")
              .arg(key, mediaText(m->srsVideoUrl), mediaText(m->srsVideoPort))
              .arg(width)
              .arg(height)
              .arg(type));
    report(json{{"message", "创建视频链接"},
                {"number", key.toStdString()},
                {"srsVideoUrl", mediaText(m->srsVideoUrl).toStdString()},
                {"srsVideoPort", mediaText(m->srsVideoPort).toStdString()},
                {"videoWidth", width},
                {"videoHeight", height},
                {"videoType", type.toStdString()}});
    auto connection = peerConnectionFactory_
                          ? peerConnectionFactory_->createConnection(connectionDelegate(), kVideoPullMode, reportLog())
                          : nullptr;
    if (!connection)
        return nullptr;
    connection->setNumber(key);
    connection->setIndex(key);
    if (auto view = connection->remoteVideoView()) {
        // shared_from_this needs the manager to be owned by a shared_ptr already, so this must not
        // be reached from a constructor.
        connection->setRemoteVideoViewDelegate(std::static_pointer_cast<RtcRemoteVideoViewDelegate>(shared_from_this()));
        // Starts the view without a picture, so nothing drawn earlier is shown before the first
        // frame of this pull.
        if (auto renderer = view->renderer())
            renderer->renderFrame(nullptr);
    }
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    std::weak_ptr<RtcMediaConnection> weakConnection = connection;
    // The key and size chosen by the pass travel with the callback, so the play request asks for
    // the same layer that the connection is stored under.
    connection->offerCall({}, pullOpensDataChannel(*m),
                          [weak, weakConnection, key, m, size](const std::optional<QString>& error,
                                                               const std::optional<QString>& sdp,
                                                               const std::optional<QString>& type,
                                                               const std::optional<QString>& sid) {
                              // Queued even on the main thread: the pass that makes the
                              // connection stores it first.
                              rt::postToMain([weak, weakConnection, key, m, size, error, sdp, type, sid] {
                                  if (auto self = weak.lock())
                                      self->onVideoPullOffer(weakConnection, key, m, size, error, sdp, type, sid);
                              });
                          });
    {
        std::lock_guard guard(mediaInfosLock);
        MediaInfo row(key);
        row.type = QStringLiteral("3");
        mediaInfos_[key] = row;
    }
    return connection;
}

// The video counterpart of onAudioPullOffer. It reports the outcome before looking in the map, so
// an offer that comes too late still leaves a trace in the log.
void RtcRoomManager::onVideoPullOffer(const std::weak_ptr<RtcMediaConnection>& weakConnection, const QString& key,
                                      const std::shared_ptr<Participants>& m, const StreamSize& size,
                                      const std::optional<QString>& error, const std::optional<QString>& sdp,
                                      const std::optional<QString>& type, const std::optional<QString>& sid)
{
    const auto connection = weakConnection.lock();
    if (!connection)
        return;
    report(json{{"message", "视频链接OfferCall回调"},
                {"error", mediaText(error).toStdString()},
                {"sdp", SignalRedaction::sdp(mediaText(sdp)).toStdString()},
                {"type", mediaText(type).toStdString()},
                {"sid", mediaText(sid).toStdString()}});
    // Finding the key is not enough: a later pass may have stored another connection under the
    // same key, so the pointers are compared as well.
    const auto it = videoPeerConnectionClients_.find(key);
    // A connection removed or replaced meanwhile sends nothing.
    if (it == videoPeerConnectionClients_.end() || it->second != connection)
        return;
    if (error || !sdp) {
        // The entry would keep the member's video from being pulled again: drop it.
        videoPeerConnectionClients_.erase(it);
        // Erasing drops the map's reference, and the local one keeps the connection alive while
        // its view is blanked and it is disconnected.
        closeVideoConnection(connection);
        return;
    }
    const auto room = roomNumber();
    if (!room)
        return;
    SendSrsPlayParam record;
    record.conId = key;
    record.nickName = mediaText(m->nickName);
    record.srsUrl = mediaText(m->srsVideoUrl);
    record.srsPort = mediaText(m->srsVideoPort);
    // The stream is asked for by the member's number, while conId carries the full key, so two
    // pulls of one member at different heights remain distinct.
    record.number = mediaText(m->number);
    record.selfNumber = ownNumber();
    record.playType = QStringLiteral("Video");
    record.width = std::get<0>(size);
    record.height = std::get<1>(size);
    record.type = std::get<2>(size);
    record.roomId = *room;
    record.sdp = *sdp;
    record.connection = connection;
    // Built from the room and the plain number exactly as in onAudioPullOffer, so voice and
    // picture of one member land in the same group. Using the key with its height here would
    // separate them.
    connection->setSyncGroup(SrsWire::streamName(record.roomId, record.number));
    queuePlay(record);
}

// Describes the wanted videos as "number:width*height", in the order of the list. Nothing is
// requested or changed. Numbers not found and layers without a usable size are left out, so the
// result can be shorter than the list.
QStringList RtcRoomManager::recordRemoteVideoList(const RemoteVideoList& list) const
{
    const auto item = roomModule();
    const auto room = roomNumber();
    if (!item || !item->roomInfo || !item->roomInfo->participants_exist || !item->myself_info || !room ||
        room->isEmpty())
        return {};
    // The own record comes first, so it wins over an entry with the same number in the member
    // list, and the own video can be described even if that list lacks it.
    std::vector<std::shared_ptr<Participants>> searched{item->myself_info};
    for (const auto& m : *item->roomInfo->participants_exist)
        searched.push_back(m);
    QStringList result;
    for (const auto& [number, size] : list) {
        std::shared_ptr<Participants> m;
        for (const auto& candidate : searched)
            if (candidate && candidate->number == number) {
                m = candidate;
                break;
            }
        if (!m)
            continue;
        // Unlike requestHeight, which leaves a closed video out, this keeps it visible as
        // "100:0*0".
        if (size == RTCResolutionType::Close) {
            result << number + QStringLiteral(":0*0");
            continue;
        }
        const auto layers = mediaRankedLayers(m);
        if (layers.empty()) {
            // Indexed by the line below: 0 for Large, 1 for Middle, 2 for anything else. The
            // heights are the same ones requestHeight uses when a member has no layers.
            static const char* fixed[] = {":1280*720", ":720*360", ":360*180"};
            const int i = size == RTCResolutionType::Large ? 0 : size == RTCResolutionType::Middle ? 1 : 2;
            result << number + QLatin1String(fixed[i]);
            continue;
        }
        const auto layer = mediaPickLayer(layers, size);
        // The keys are tested before they are read, because operator[] on a const json must not be
        // given a missing key. The texts are copied as sent, without being parsed: "1280" and
        // "720" give "100:1280*720".
        if (!layer || !layer->contains("width") || !layer->contains("height") || !(*layer)["width"].is_string() ||
            !(*layer)["height"].is_string())
            continue;
        result << QStringLiteral("%1:%2*%3")
                      .arg(number, QString::fromStdString((*layer)["width"].get<std::string>()),
                           QString::fromStdString((*layer)["height"].get<std::string>()));
    }
    return result;
}

// --- Removal, chat and rename ---

void RtcRoomManager::removeAudioPeerConnection(const QString& number)
{
    // Changes the map directly without going through runOnMain, so it belongs on the main thread
    // like the other users of the map. A number without a connection is just logged.
    reportMessage(QStringLiteral("msg移除音频 PeerConnection: ") + number);
    if (auto it = audioPeerConnectionClients_.find(number); it != audioPeerConnectionClients_.end()) {
        if (it->second) {
            // The remote track is cleared before the disconnect, the same order as for a replaced
            // publish connection. The entry is erased last because the iterator is needed until
            // then.
            it->second->clearRemoteAudioTrack();
            it->second->disconnect();
        }
        audioPeerConnectionClients_.erase(it);
    }
    print(QStringLiteral("😁😁😁----移除音频 PeerConnection: %1----😁😁😁").arg(number));
}

void RtcRoomManager::removeVideoPeerConnection(const QString& number)
{
    // "100:" never matches "1001:720".
    const QString prefix = number + QChar(':');
    // The caller knows the number but not the height in the key, so the entry is found by its
    // prefix: "100:" finds "100:720".
    const auto it = std::find_if(videoPeerConnectionClients_.begin(), videoPeerConnectionClients_.end(),
                                 [&](const auto& entry) { return entry.first.startsWith(prefix); });
    if (it == videoPeerConnectionClients_.end())
        return;
    const QString key = it->first;
    reportMessage(QStringLiteral("移除视频 PeerConnection: ") + key);
    print(QStringLiteral("😁😁😁----移除视频 PeerConnection: %1----😁😁😁").arg(key));
    if (it->second)
        it->second->disconnect();
    videoPeerConnectionClients_.erase(it);
}

// Sends a chat line as a member operation in the name of the own number; toNumber is passed on
// unchanged, even when empty. Outside a room, or without a client, nothing is sent and the caller
// is not told.
void RtcRoomManager::sendChatMessage(const QString& say, const QString& type, const QString& toNumber)
{
    const auto room = roomNumber();
    if (!room)
        return;
    MemberOperateRequest request;
    request.serverType = 1;
    request.room = *room;
    request.qpNumber = ownNumber();
    request.controlType = MemberOperateType::chat;
    request.say = say;
    request.type = type;
    request.toNumber = toNumber;
    if (auto client = xmpp())
        client->sendRequest(request);
}

// Only asks the service for the new name. The member records held here are not changed by this
// call, so code reading them sees the old name until they are updated elsewhere.
void RtcRoomManager::changeNickName(const QString& nickName)
{
    const auto room = roomNumber();
    if (!room)
        return;
    MemberOperateRequest request;
    request.serverType = 1;
    request.room = *room;
    request.qpNumber = ownNumber();
    request.controlType = MemberOperateType::changeNickName;
    request.nickName = nickName;
    if (auto client = xmpp())
        client->sendRequest(request);
}
