// The meeting's signalling subscriptions and their handlers, and the events
// of its connections.

#include "meeting/RtcRoomManager.h"

#include "core/Tools.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcMediaEngine.h"
#include "rtc/XMPPClientPort.h"

#include "signalling/DisconnectRequest.h"
#include "signalling/SRSPlayRequest.h"
#include "signalling/SignalError.h"
#include "signalling/models/SignalModel.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "signalling/models/XmppRemoteVideoUrlItem.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

using nlohmann::json;

namespace {

// A missing key, a value that isn't a string and an extra that isn't an object all give nullopt. A
// string that is present but empty comes back as an engaged, empty text, so callers that care must
// test both.
std::optional<QString> eventsExtraText(const json& extra, const char* key)
{
    if (!extra.is_object())
        return std::nullopt;
    const auto it = extra.find(key);
    if (it == extra.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The whole text as a signed decimal 64-bit integer.
std::optional<std::int64_t> eventsDecimal(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const std::string text = it->get<std::string>();
    // strtoll skips leading blanks and reads an empty text as 0 with nothing left over, so both
    // are refused here; otherwise "" would pass as version 0.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    // strtoll sets errno on overflow but doesn't clear it on success, so a value left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must stand on the terminator: "12a" stops at the 'a' and is refused, and a
    // number beyond 64 bits is refused through errno.
    if (errno != 0 || !end || *end != '\0')
        return std::nullopt;
    return value;
}

// Records the own host or co-host role in the room status.
void eventsFixOwnRole(const std::shared_ptr<XmppJoinRoomItem>& item)
{
    // The item is changed in place, so this has to run before the item is handed to setRoomModule.
    // An answer without own info or room status is left untouched.
    if (!item || !item->myself_info || !item->roomInfo || !item->roomInfo->room_status)
        return;
    const auto& own = item->myself_info;
    const QString number = own->number.value_or(QString());
    auto& status = *item->roomInfo->room_status;
    if (own->idType == RtcRoomManager::cohostRole) {
        // Works on a copy of the list. A cohost field that is absent or not an array counts as an
        // empty list, so the push below has an array to go into.
        json cohosts = status.cohost && status.cohost->is_array() ? *status.cohost : json::array();
        bool present = false;
        for (const auto& entry : cohosts)
            if (entry.is_string() && QString::fromStdString(entry.get<std::string>()) == number)
                present = true;
        // The list is written back only when the own number was added, so repeated answers don't
        // enter it twice.
        if (!present) {
            cohosts.push_back(number.toStdString());
            status.cohost = SignalModel::raw(cohosts);
        }
    } else if (own->idType == RtcRoomManager::hostRole) {
        // A host already named in the status is kept; the own number fills the field only when it
        // is absent or empty.
        if (status.host.value_or(QString()).isEmpty())
            status.host = number;
    }
}

} // namespace

// --- Registration ---

void RtcRoomManager::registerXmppCallbacks()
{
    // With no client there is nothing to subscribe to, and this returns without registering; the
    // caller isn't told.
    auto client = xmpp();
    if (!client)
        return;
    // The client holds these callbacks, so they capture a weak reference: a strong one would let
    // the subscriptions keep the manager alive. Each callback locks it first and does nothing once
    // the manager is gone.
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    // Every subscription is filed under this text, and removeXmppCallbacks drops them by the same
    // text, so description_ must not change between the two.
    const QString& owner = description_;

    client->addJoinRoomCallback(owner, QStringLiteral("answer_join_srs_room"),
                                [weak](bool status, const std::shared_ptr<XmppJoinRoomItem>& item, const json& extra,
                                       SignalErrorRef error) {
                                    if (auto self = weak.lock())
                                        self->onJoinRoomAnswer(status, item, extra, error);
                                });
    client->addJoinRoomReconnectCallback(
        owner, QStringLiteral("answer_join_srs_room_reconnect"),
        [weak](bool status, const std::shared_ptr<XmppJoinRoomItem>& item, const json& extra, SignalErrorRef error) {
            if (auto self = weak.lock())
                self->onJoinRoomReconnectAnswer(status, item, extra, error);
        });
    client->addCallback(owner, QStringLiteral("msg_warn_srs_restart"),
                        [weak](bool, const std::optional<QString>& content, const json&, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onSrsMoved(content, false);
                        });
    // Shares its handler with the restart message above; the flag alone tells the handler that the
    // server is unavailable rather than restarted.
    client->addCallback(owner, QStringLiteral("msg_warn_srs_unavailable"),
                        [weak](bool, const std::optional<QString>& content, const json&, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onSrsMoved(content, true);
                        });
    client->addReqVideoUrlCallback(
        owner, QStringLiteral("answer_req_srs_pg"),
        [weak](bool, const std::vector<std::shared_ptr<XmppRemoteVideoUrlItem>>& items, const json&, SignalErrorRef) {
            if (auto self = weak.lock())
                self->onVideoUrlAnswer(items);
        });
    client->addCallback(owner, QStringLiteral("answer_winst_srs_join"),
                        [weak](bool, const std::optional<QString>& content, const json&, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onShareStreamJoinAnswer(content);
                        });
    client->addCallback(owner, QStringLiteral("act_leave_srs_room"),
                        [weak](bool, const std::optional<QString>&, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onLeaveRoomNotice(extra);
                        });
    client->addCallback(owner, QStringLiteral("msg_warn_srs_roomclose"),
                        [weak](bool, const std::optional<QString>&, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onRoomClosed(extra);
                        });
    client->addCallback(owner, QStringLiteral("answer_invite_srs_room"),
                        [weak](bool, const std::optional<QString>& content, const json&, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onInviteAnswer(content);
                        });
    // This answer has the shape of a join answer, hence the join callback; its extra and error are
    // dropped, and only the status and item go on.
    client->addJoinRoomCallback(owner, QStringLiteral("answer_share_screen_srs_join"),
                                [weak](bool status, const std::shared_ptr<XmppJoinRoomItem>& item, const json&,
                                       SignalErrorRef) {
                                    if (auto self = weak.lock())
                                        self->onShareScreenJoinAnswer(status, item);
                                });
    client->addRoomStatusByUserCallback(
        owner, QStringLiteral("msg_room_srs_status"),
        [weak](bool, const std::shared_ptr<UserReasonItem>& item, const json& extra, SignalErrorRef) {
            if (auto self = weak.lock())
                self->onRoomStatusByUser(item, extra);
        });
    client->addRoomStatusOtherReasonCallback(
        owner, QStringLiteral("msg_room_status_other"),
        [weak](bool, const std::shared_ptr<OtherReasonItem>& item, const json& extra, SignalErrorRef) {
            if (auto self = weak.lock())
                self->onRoomStatusOther(item, extra);
        });
    client->addCallback(owner, QStringLiteral("Member_Control"),
                        [weak](bool, const std::optional<QString>& content, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onMemberControl(content, extra);
                        });
    client->addCallback(owner, QStringLiteral("answer_disconn"),
                        [weak](bool, const std::optional<QString>&, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onDownlinkDisconnect(extra);
                        });
    client->addInviteRoomCallback(
        owner, QStringLiteral("cmd_invite_srs_room"),
        [weak](bool, const std::shared_ptr<XmppInviteRoomItem>& item, const json&, SignalErrorRef) {
            if (auto self = weak.lock())
                self->onRoomInvitation(item);
        });
    // This message and the refusal below carry nothing that is read, so the delegates are told
    // right here instead of through a handler method.
    client->addCallback(owner, QStringLiteral("msg_invite_srs_acceptByOther"),
                        [weak](bool, const std::optional<QString>&, const json&, SignalErrorRef) {
                            if (auto self = weak.lock()) {
                                self->print(QStringLiteral("😁😁😁----其它设备已接收邀请 回调----😁😁😁"));
                                self->fanOut([](RTCClientProtocol& d) { d.didAcceptByOther(); });
                            }
                        });
    client->addCallback(owner, QStringLiteral("msg_invite_srs_refuseByOther"),
                        [weak](bool, const std::optional<QString>&, const json&, SignalErrorRef) {
                            if (auto self = weak.lock()) {
                                self->print(QStringLiteral("😁😁😁----其它设备已拒绝邀请 回调----😁😁😁"));
                                self->fanOut([](RTCClientProtocol& d) { d.didRefuseByOther(); });
                            }
                        });
    client->addCallback(owner, QStringLiteral("msg_join_grabByOther"),
                        [weak](bool, const std::optional<QString>&, const json& extra, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onJoinGrabbedByOther(extra);
                        });
    client->addCallback(owner, QStringLiteral("msg_cohost_identity_inScheduleMeeting"),
                        [weak](bool, const std::optional<QString>& content, const json&, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onTemporaryCohost(content, true);
                        });
    // The expiry goes to the same handler as the grant, with no content and false, so one method
    // both sets and withdraws the temporary role.
    client->addCallback(owner, QStringLiteral("msg_cohost_identity_inScheduleMeeting_expire"),
                        [weak](bool, const std::optional<QString>&, const json&, SignalErrorRef) {
                            if (auto self = weak.lock())
                                self->onTemporaryCohost(std::nullopt, false);
                        });
}

void RtcRoomManager::removeXmppCallbacks()
{
    if (auto client = xmpp())
        client->removeCallbackFor(description_);
}

// --- Join and rejoin answers ---

RoomStatusCode RtcRoomManager::joinFailureCode(const std::optional<SignalError>& error, const json& extra)
{
    // join_error stands for a refusal that gives no readable reason; a reason that is readable but
    // unknown ends as serverError at the bottom.
    if (!error)
        return RoomStatusCode::join_error;
    // find is asked only of an object, and the test below checks the type again before the
    // iterator is used, so userInfo of another shape ends as join_error.
    const auto info = error->userInfo.is_object() ? error->userInfo.find("errorInfo") : error->userInfo.end();
    if (!error->userInfo.is_object() || info == error->userInfo.end() || !info->is_string())
        return RoomStatusCode::join_error;
    const QString text = QString::fromStdString(info->get<std::string>());
    // Built once, on the first refusal. The texts are compared whole and with case, so
    // "RoomExpired" would miss its entry and fall through to serverError.
    static const std::vector<std::pair<QString, RoomStatusCode>> table = {
        {QStringLiteral("roomNotExists"), RoomStatusCode::not_exist},
        {QStringLiteral("roomUserFull"), RoomStatusCode::isfull},
        {QStringLiteral("password_error"), RoomStatusCode::password_error},
        {QStringLiteral("acceptByOther"), RoomStatusCode::accept_byother},
        {QStringLiteral("joinLock"), RoomStatusCode::join_lock},
        {QStringLiteral("unknown_error"), RoomStatusCode::unknow},
        {QStringLiteral("kms_busy"), RoomStatusCode::kmsBusy},
        {QStringLiteral("kms_connerror"), RoomStatusCode::kmsConnError},
        {QStringLiteral("doubleConfere"), RoomStatusCode::doubleConfere},
        {QStringLiteral("roomExpired"), RoomStatusCode::roomExpired},
    };
    for (const auto& [name, code] : table)
        if (text == name)
            return code;
    // The two versions come as decimal texts inside the JSON text of recvContent. They are
    // compared as numbers, because as text "9" would sort after "10".
    if (text == QLatin1String("version_mismatch")) {
        if (const auto body = Tools::dictionary(eventsExtraText(extra, "recvContent").value_or(QString()))) {
            const auto client = eventsDecimal(*body, "clientVersion");
            const auto room = eventsDecimal(*body, "roomVersion");
            // With client "3" and room "5", 3 < 5 gives verMismatchH; a client equal to or above
            // the room gives verMismatchL. If either is missing or isn't a decimal string, the
            // refusal falls through to serverError.
            if (client && room)
                return *client < *room ? RoomStatusCode::verMismatchH : RoomStatusCode::verMismatchL;
        }
    }
    if (text == QLatin1String("roomInMultiCastMode"))
        return RoomStatusCode::inMultiCast;
    return RoomStatusCode::serverError;
}

void RtcRoomManager::onJoinRoomAnswer(bool status, const std::shared_ptr<XmppJoinRoomItem>& item, const json& extra,
                                      const std::optional<SignalError>& error)
{
    // An answer without an item, or whose extra isn't an object, is dropped whether it accepts or
    // refuses, since the room checks below read extra.
    if (!item || !extra.is_object())
        return;
    print(QStringLiteral("😁😁😁----加入房间 回调----😁😁😁"));
    if (status) {
        // The room is checked inside the posted work, not before it: the user may leave or join
        // elsewhere while the answer waits for the main thread, and a late answer must not set up
        // the wrong meeting.
        runOnMain([item, extra](RtcRoomManager& self) {
            if (self.isCurrentRoom(extra))
                self.applyJoinAnswer(item, extra);
            else
                self.print(QStringLiteral("加入房间回复已过时（已离开或在加入其他会议），不处理"));
        });
        return;
    }
    const RoomStatusCode code = joinFailureCode(error, extra);
    runOnMain([code, extra](RtcRoomManager& self) {
        // Only the join waited for is refused; an answer that names no room
        // is taken for it.
        const auto room = eventsExtraText(extra, "room");
        // While waiting for room 100, a refusal naming 200 is ignored, and one naming 100, an
        // empty room or no room is accepted. With no room number set, no join is being waited for.
        if (!self.roomNumber() || (room && !room->isEmpty() && room != self.roomNumber()))
            return;
        // The wish to open the camera belonged to the refused join; left set, it would open the
        // camera on the answer to a later one.
        self.joinCameraOnAnswer_ = false;
        self.completeRoom(code);
        self.setPresence(RTCPresenceStatus::online);
    });
}

void RtcRoomManager::onJoinRoomReconnectAnswer(bool status, const std::shared_ptr<XmppJoinRoomItem>& item,
                                               const json& extra, const std::optional<SignalError>& error)
{
    if (!item || !extra.is_object())
        return;
    print(QStringLiteral("😁😁😁----重连 加入房间 回调----😁😁😁"));
    if (status) {
        runOnMain([item, extra](RtcRoomManager& self) {
            // As with a first join, an answer for a room that is no longer current is dropped,
            // here without a log line.
            if (self.isCurrentRoom(extra))
                self.applyRejoinAnswer(item, extra);
        });
        return;
    }
    // The code is worked out before the hop because it needs only the answer itself; the closure
    // then carries just the code.
    const RoomStatusCode code = joinFailureCode(error, extra);
    runOnMain([code](RtcRoomManager& self) {
        self.completeRoom(code);
        self.setPresence(RTCPresenceStatus::online);
    });
}

void RtcRoomManager::applyJoinAnswer(const std::shared_ptr<XmppJoinRoomItem>& item, const json& extra)
{
    // Done before setRoomModule, so the room status that gets stored already lists the own host or
    // co-host role.
    eventsFixOwnRole(item);
    setRoomModule(item);
    setRoomNumber(eventsExtraText(extra, "room"));
    // A screen-only join publishes no camera or microphone here, so success is reported at once
    // and the publish, camera and mute steps below are skipped.
    if (isScreenOnly_) {
        completeRoom(RoomStatusCode::success);
        return;
    }
    startLocalPublish(true);
    // Joined with the camera on: it opens while the media connect, and
    // turning it on then finds it running.
    const bool ownVideoClosed = item->myself_info && item->myself_info->isCloseVideo;
    // The exchange stands first in the condition so that the wish is used up by this answer even
    // when the camera stays shut because the own video is closed or there is no capture.
    if (std::exchange(joinCameraOnAnswer_, false) && !ownVideoClosed && capture_) {
        // The encode values are applied before the capture starts, so that it doesn't begin with
        // older settings.
        applyCameraEncodeValue();
        capture_->startCapture(joinCamera_);
        joinCameraOpen_ = true;
    }
    const bool roomMuted = item->roomInfo && item->roomInfo->room_status && item->roomInfo->room_status->isCloseMic;
    // Joined with the own microphone closed: nothing of it is captured or sent.
    const bool ownMuted = item->myself_info && item->myself_info->isCloseMic;
    // Either the room's mute or the member's own is enough. It comes after startLocalPublish and
    // acts on the publish connection held at that point; without one, nothing is muted here.
    if ((roomMuted || ownMuted) && upPeerConnectionClient_)
        upPeerConnectionClient_->muteMic(true);
}

void RtcRoomManager::applyRejoinAnswer(const std::shared_ptr<XmppJoinRoomItem>& item, const json& extra)
{
    // Read before setRoomModule replaces it: the coturn data of the earlier module is carried over
    // into the new item, and an empty object takes its place when there was no module.
    const auto previous = roomModule();
    item->coturn = previous ? previous->coturn : SignalModel::raw(json::object());
    eventsFixOwnRole(item);
    setRoomModule(item);
    setRoomNumber(eventsExtraText(extra, "room"));
    // The map is emptied before the connections are closed, so a late report from one of them no
    // longer finds it here. The video pulls aren't reopened in this method, unlike the audio pulls
    // below.
    for (const auto& [key, connection] : std::exchange(videoPeerConnectionClients_, {}))
        closeVideoConnection(connection);
    // The old audio pulls died with the connection: they are replaced, not kept.
    for (const auto& [number, connection] : std::exchange(audioPeerConnectionClients_, {}))
        if (connection) {
            connection->clearRemoteAudioTrack();
            connection->disconnect();
        }
    // Runs after the old audio map has been emptied, since a connection still registered under a
    // member's number would stand in the way of the new one.
    openAudioPulls(item);
    completeRoom(RoomStatusCode::success);
}

// --- Stream addresses ---

void RtcRoomManager::onVideoUrlAnswer(const std::vector<std::shared_ptr<XmppRemoteVideoUrlItem>>& items)
{
    runOnMain([items](RtcRoomManager& self) {
        for (const auto& entry : items) {
            // Entries without a number, and numbers that belong to no current member, are skipped;
            // the rest of the answer is still taken in.
            if (!entry || !entry->number)
                continue;
            const auto m = self.member(*entry->number);
            if (!m)
                continue;
            // Absent addresses are read as empty texts, so they compare the same way as empty
            // ones. An empty host counts as a change each time, even when the stored host is empty
            // too.
            const QString host = entry->pullStreamIp.value_or(QString());
            const QString port = entry->pullStreamPort.value_or(QString());
            // A move to another host on the same port is a change too.
            if (host.isEmpty() || m->srsVideoUrl.value_or(QString()) != host ||
                m->srsVideoPort.value_or(QString()) != port)
                self.addAddressChangedNumber(*entry->number);
            // Stored only after the comparison above; written earlier, the new address would be
            // compared with itself and a move would go unnoticed.
            m->srsVideoUrl = host;
            m->srsVideoPort = port;
        }
        // Called once after the whole answer, so the pulls are brought up to date with every new
        // address and changed number in one pass.
        self.updateVideoPeerConnections(self.wantsVideoNumbers_);
    });
}

// --- Connection state ---

RtcRoomManager::Identified RtcRoomManager::identifyConnection(const void* source) const
{
    // The source is only compared as an address, never dereferenced, so it may point to a client
    // that no longer exists.
    const auto is = [source](const std::shared_ptr<RtcMediaConnection>& c) { return c && c->eventSource() == source; };
    if (is(upPeerConnectionClient_))
        return {ownNumber(), RTCConnectionType::upPC, upPeerConnectionClient_};
    if (is(sharePeerConnectionClient_))
        return {shareNumber().value_or(QString()), RTCConnectionType::sharePC, sharePeerConnectionClient_};
    for (const auto& [number, c] : audioPeerConnectionClients_)
        if (is(c))
            return {number, RTCConnectionType::audio, c};
    // For a video pull the number returned is the map key, such as "1001:640", not the bare member
    // number; users of the result cut it at the colon.
    for (const auto& [key, c] : videoPeerConnectionClients_)
        if (is(c))
            return {key, RTCConnectionType::video, c};
    // No match gives an empty number and a null connection, which callers must be ready for.
    return {};
}

void RtcRoomManager::rtcPeerConnectionDidChangeIceConnectionState(RtcPeerConnectionClient& client,
                                                                  RtcConnectionStateCode state)
{
    // The client is looked up among the connections on the main thread, by
    // its address. One gone by then is none of them, though a connection
    // made since may sit at its address (a publish opened anew where the one
    // it replaced was): its report names no connection.
    const void* source = &client;
    runOnMain([source, reporter = client.weak_from_this(), state](RtcRoomManager& self) {
        const auto alive = reporter.lock();
        // The locked reference lives until the handling ends, so the client can't be freed while
        // its address is being matched.
        self.handleIceConnectionState(alive ? source : nullptr, state);
    });
}

void RtcRoomManager::sendPlayNotice(const QString& qpNumber, const QString& vStreamProperty)
{
    // Tells the server which layers a publish offers: vStreamProperty is a comma-separated list of
    // "width:height:Camera" entries. Without a signalling client the notice is dropped.
    SRSPlayRequest request;
    request.serverType = 1;
    request.room = roomNumber().value_or(QString());
    request.qpNumber = qpNumber;
    request.vStreamProperty = vStreamProperty;
    if (auto client = xmpp())
        client->sendRequest(request);
}

void RtcRoomManager::handleIceConnectionState(const void* source, RtcConnectionStateCode state)
{
    const Identified id = identifyConnection(source);
    const auto code = rawValue(state);
    print(QStringLiteral("😢😢😢== ice连接状态 (0 连接 1 断开)-- %1 --%2").arg(code).arg(id.number));
    reportMessage(QStringLiteral("didChangeIceConnectionState  ice连接状态 (0 连接 1 断开)-- %1 --%2")
                      .arg(code)
                      .arg(id.number));
    const auto notify = [this](RTCConnectionStatus status, const QString& number, RTCConnectionType kind) {
        // Status, number and kind are captured by reference, which relies on fanOut making its
        // calls before it returns.
        fanOut([&](RTCClientProtocol& d) { d.didMediaConnectionState(status, number, kind); });
    };
    if (id.connection) {
        // The set holds weak references, so entries of destroyed connections are cleared out on
        // each report that matches a connection.
        std::erase_if(connectedConnections_, [](const auto& c) { return c.expired(); });
        // Other states leave the set alone: a connection counts as up from its connected report
        // until it reports failed or is destroyed. The removal comes before otherConnectionsUp is
        // asked below.
        if (state == RtcConnectionStateCode::connected)
            connectedConnections_.insert(id.connection);
        else if (state == RtcConnectionStateCode::failed)
            connectedConnections_.erase(id.connection);
    }
    if (state == RtcConnectionStateCode::failed) {
        // Failures of the publish connections aren't retried in this method; they are reported to
        // the delegates as disconnected at once.
        if (id.kind != RTCConnectionType::audio && id.kind != RTCConnectionType::video) {
            print(QStringLiteral("😢😢😢== 推流失败 将直接退出"));
            if (id.kind == RTCConnectionType::upPC) {
                // Reported now: a reopening under way ends here too.
                publishLost_ = true;
                publishReopenWatch_.cancel();
            }
            notify(RTCConnectionStatus::disconnected, id.number, id.kind);
            return;
        }
        // "1001:640" gives the member number "1001"; an audio number without a colon comes out
        // whole.
        const QString memberNumber = id.number.section(QChar(':'), 0, 0);
        // The retry count below isn't touched on this path, so a stream that falls silent alone
        // doesn't use up the tries meant for a failing media server.
        if (otherConnectionsUp(id.connection)) {
            // The media server serves the meeting's other streams: this one
            // fell silent on its own (a layer its sender no longer sends).
            // It is played anew, and never taken for the meeting's loss.
            if (!member(memberNumber))
                return;
            print(QStringLiteral("😢😢😢== 成员拉流连接尝试重连") + memberNumber);
            reopenPull(id, true);
            notify(RTCConnectionStatus::connected, id.number, RTCConnectionType::retry);
            return;
        }
        // The kind is part of the key, so a member's audio and video failures are counted apart.
        const QString key = id.number + rawValue(id.kind);
        // First failure: count 0, stored as 1, the pull is reopened and a retry is announced.
        // Second: count 1, stored as 2, reopened without an announcement. Third: count 2, given
        // up.
        const int count = retryForConnFailure_.count(key) ? retryForConnFailure_[key] : 0;
        if (count >= 2) {
            print(QStringLiteral("😢😢😢== 进入时连接重连后失败 退出"));
            DisconnectRequest request;
            request.serverType = 1;
            request.room = roomNumber().value_or(QString());
            request.qpNumber = ownNumber();
            request.dflag = id.number;
            if (auto client = xmpp())
                client->sendRequest(request);
            // Given up: the connection is closed and forgotten, and said so.
            auto& map = id.kind == RTCConnectionType::audio ? audioPeerConnectionClients_ : videoPeerConnectionClients_;
            // The entry is erased only if it still holds the connection that failed; a newer one
            // registered under the same key stays.
            if (auto it = map.find(id.number); it != map.end() && it->second == id.connection)
                map.erase(it);
            if (id.connection)
                id.connection->disconnect();
            // Forgetting the count gives a later pull under this key its two tries again.
            retryForConnFailure_.erase(key);
            notify(RTCConnectionStatus::disconnected, id.number, id.kind);
            return;
        }
        retryForConnFailure_[key] = count + 1;
        if (count == 1) {
            print(QStringLiteral("😢😢😢== 连接尝试重连"));
            reportMessage(QStringLiteral("连接尝试重连"));
        }
        // The failure has already been counted here, but a member who has left the meeting has
        // nothing to reopen.
        if (!member(memberNumber))
            return;
        if (count == 0)
            print(QStringLiteral("😢😢😢== 成员拉流连接尝试重连") + memberNumber);
        reopenPull(id, false);
        if (count == 0)
            notify(RTCConnectionStatus::connected, id.number, RTCConnectionType::retry);
        return;
    }
    // States other than failed and connected are logged, and that is all.
    if (state != RtcConnectionStateCode::connected)
        return;
    print(QStringLiteral("😢😢😢== 连接成功"));
    // The publish is up again, so the loss mark is cleared and the watch cancelled before the
    // delegates hear of the connection.
    if (id.kind == RTCConnectionType::upPC) {
        publishLost_ = false;
        publishReopenWatch_.cancel();
    }
    notify(RTCConnectionStatus::connected, id.number, id.kind);
    const QString share = shareNumber().value_or(QString());
    // Each publish connection announces its own layers.
    if (id.kind == RTCConnectionType::sharePC && !share.isEmpty()) {
        const QString name = shareName_;
        fanOut([&](RTCClientProtocol& d) {
            d.didShareStatus(ScreenShareCode::connectSuccess);
            d.didWirelessShareStatus(true, WirelessShareCode::connectSuccess{share, name});
        });
        // The share announces one layer, the desktop's original size: 1920 by 1080 is sent as
        // "1920:1080:Camera".
        const AcvValue desktop = acvConference().encodeShareDesktop;
        sendPlayNotice(share, QStringLiteral("%1:%2:Camera").arg(desktop.oriVideoSizeWidth).arg(desktop.oriVideoSizeHeight));
        print(QStringLiteral("😁😁😁----投屏 发送play: %1----😁😁😁").arg(share));
        reportMessage(QStringLiteral("投屏 发送play: ") + share);
    } else if (id.kind == RTCConnectionType::upPC) {
        // The own publish announces one entry per encode value, in the order
        // sortedEncodeSendValues gives; two of them might read "1280:720:Camera,640:360:Camera".
        QStringList layers;
        for (const AcvValue& v : sortedEncodeSendValues())
            layers << QStringLiteral("%1:%2:Camera").arg(v.videoSizeWidth).arg(v.videoSizeHeight);
        sendPlayNotice(ownNumber(), layers.join(QChar(',')));
        print(QStringLiteral("😁😁😁----发送play: %1----😁😁😁").arg(id.number));
        reportMessage(QStringLiteral("发送play: ") + id.number);
    }
}

bool RtcRoomManager::otherConnectionsUp(const std::shared_ptr<RtcMediaConnection>& failed) const
{
    // Up means registered now, reported connected, and not the connection that failed. The lookups
    // start from the manager's own members and maps, so a replaced connection still in the set
    // doesn't count.
    const auto up = [&](const std::shared_ptr<RtcMediaConnection>& c) {
        return c && c != failed && connectedConnections_.count(c);
    };
    if (up(upPeerConnectionClient_) || up(sharePeerConnectionClient_))
        return true;
    const auto anyUp = [&](const std::map<QString, std::shared_ptr<RtcMediaConnection>>& connections) {
        return std::any_of(connections.begin(), connections.end(), [&](const auto& entry) { return up(entry.second); });
    };
    // A single live pull of either kind is enough to show that the media server still answers.
    return anyUp(audioPeerConnectionClients_) || anyUp(videoPeerConnectionClients_);
}

void RtcRoomManager::reopenPull(const Identified& failed, bool fellSilentAlone)
{
    // The failed connection is closed first: a registered connection would
    // block the new one.
    if (failed.kind == RTCConnectionType::audio) {
        const auto m = member(failed.number);
        // The identity check protects a connection opened under the same number since the failure;
        // only the failed one is taken out, and this must happen before addAudioPeerConnection.
        if (auto it = audioPeerConnectionClients_.find(failed.number);
            it != audioPeerConnectionClients_.end() && it->second == failed.connection)
            audioPeerConnectionClients_.erase(it);
        if (failed.connection)
            failed.connection->disconnect();
        addAudioPeerConnection(m);
        return;
    }
    // A video pull is rebuilt from the member's wanted size, under its own
    // key; the member's other streams stay. A layer that fell silent while
    // the meeting's other streams go on is one its sender no longer sends
    // (a sender sends only its smallest while it shares its screen), and a
    // media server forwards what it is asked for: the smallest is asked for
    // instead, until the member's video is asked for anew.
    const QString memberNumber = failed.number.section(QChar(':'), 0, 0);
    const auto m = member(memberNumber);
    std::optional<RTCResolutionType> wanted;
    // The smallest size is asked for only while the member's video is still wanted; otherwise
    // wanted stays empty and nothing is reopened.
    if (fellSilentAlone) {
        if (wantsVideoOf(memberNumber))
            wanted = RTCResolutionType::Small;
    } else {
        // The failed key is matched against the wanted streams: with a layer of 640, "1001" builds
        // "1001:640", which matches a failed "1001:640" but not "1001:1280". With no match the
        // stream is no longer wanted.
        for (const auto& [number, size] : wantsVideoNumbers_)
            if (number == memberNumber) {
                const auto layer = streamSize(m, size);
                if (QStringLiteral("%1:%2").arg(number).arg(std::get<1>(layer)) == failed.number) {
                    wanted = size;
                    break;
                }
            }
    }
    // Returns before anything is closed or taken out of the map.
    if (!m || !wanted)
        return;
    if (auto it = videoPeerConnectionClients_.find(failed.number);
        it != videoPeerConnectionClients_.end() && it->second == failed.connection)
        videoPeerConnectionClients_.erase(it);
    closeVideoConnection(failed.connection);
    const StreamSize size = streamSize(m, *wanted);
    // The key is built anew because the layer may differ from the failed one: after a fall to
    // Small, "1001:1280" may be replaced by "1001:320".
    const QString key = QStringLiteral("%1:%2").arg(memberNumber).arg(std::get<1>(size));
    // The member's video may be played at that layer already.
    if (videoPeerConnectionClients_.count(key))
        return;
    // Only a connection that was really created is registered; a null entry would make the count
    // check above take the stream for already playing.
    if (auto connection = createVideoPeerConnection(key, m, size))
        videoPeerConnectionClients_[key] = connection;
}

// --- Peer-connection and view events ---

void RtcRoomManager::rtcPeerConnectionDidChangeAudioLevel(RtcPeerConnectionClient& client, std::int32_t level,
                                                          const QString& sourceNumber)
{
    // The address and the weak reference travel together, as for the connection state: the level
    // is matched on the main thread, and a client gone by then matches through a null source.
    const void* source = &client;
    runOnMain([source, reporter = client.weak_from_this(), level, sourceNumber](RtcRoomManager& self) {
        const auto alive = reporter.lock();
        // The delegates are told even when no connection matches; they then get an empty number.
        // For a video pull it would be the full key, layer included.
        const QString number = self.identifyConnection(alive ? source : nullptr).number;
        self.fanOut([&](RTCClientProtocol& d) { d.didChangeAudioLevel(level, number, sourceNumber); });
    });
}

void RtcRoomManager::rtcPeerConnectionDidChangeLocalAudioLevel(RtcPeerConnectionClient&, std::int32_t level)
{
    // A local level needs no lookup among the connections, so it goes to the delegates without the
    // hop to the main thread that remote levels take.
    fanOut([level](RTCClientProtocol& d) { d.didChangeLocalAudioLevel(level); });
}

void RtcRoomManager::remoteVideoViewDidChangeVideoViewSize(const RtcRemoteVideoView& view, QSizeF size)
{
    // The view is captured by value, since the reference passed in may not outlive this call;
    // sharesViewWith still recognises the copy.
    runOnMain([view, size](RtcRoomManager& self) {
        std::optional<QString> number;
        // The event carries no member, so the video pulls are searched for the one that draws into
        // the same view. Connections that are null or have no view yet are passed over.
        for (const auto& [key, c] : self.videoPeerConnectionClients_)
            if (auto own = c ? c->remoteVideoView() : std::nullopt; own && own->sharesViewWith(view)) {
                // The member number is cut from the connection's own number rather than from the
                // map key, dropping a layer after the colon.
                number = c->number().value_or(QString()).section(QChar(':'), 0, 0);
                break;
            }
        // A view that belongs to no current video pull, for example one closed while the event
        // waited, is dropped silently.
        if (!number)
            return;
        self.print(QStringLiteral("😁😁😁-收到视图变化---didChangeVideoViewSize--%1----😁😁😁").arg(*number));
        self.report(json{{"message", ("收到视图变化---didChangeVideoViewSize--" + *number).toStdString()},
                         {"width", size.width()},
                         {"height", size.height()}});
        self.fanOut([&](RTCClientProtocol& d) { d.didRemoteVideoViewRoom(view, size, *number); });
    });
}

// A view's change of source number needs no action here; size changes alone are passed on.
void RtcRoomManager::remoteVideoViewDidChangeVideoViewSourceNumber(const RtcRemoteVideoView&, const QString&) {}

void RtcRoomManager::rtcPeerConnectionUpdateCursorWithPosition(RtcPeerConnectionClient&, QPointF position)
{
    fanOut([position](RTCClientProtocol& d) { d.didUpdateRemoteCursor(position); });
}

void RtcRoomManager::rtcPeerConnectionUpdateCursorWithImageData(RtcPeerConnectionClient&, const QByteArray& pngData,
                                                                QPointF position, QSizeF size)
{
    // The image bytes are captured by reference and not copied, so they are good only for the
    // length of this call; the position-only update above copies its point instead.
    fanOut([&](RTCClientProtocol& d) { d.didUpdateRemoteCursor(pngData, position, size); });
}
