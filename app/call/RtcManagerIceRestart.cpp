// ICE restarts of a direct call: the caller offers again on the call's own
// session while its connection is disconnected; the callee answers such an
// offer from the call's peer on the connection it has.

#include "call/RtcManager.h"

#include "rtc/RtcMediaEngine.h"
#include "rtc/XMPPClientPort.h"

#include "signalling/SendAcceptSdpRequest.h"
#include "signalling/XmppSDPItem.h"
#include "signalling/models/XmppUserItem.h"

#include <nlohmann/json.hpp>

// Connects a connection's restart events to the signalling: each offer it makes for a restart goes
// to sendIceRestartOffer with the peer given here. A null connection or peer leaves the call
// without restarts.
void RtcManager::watchIceRestarts(const std::shared_ptr<RtcMediaConnection>& connection,
                                  const std::shared_ptr<XmppUserItem>& peer)
{
    if (!connection || !peer)
        return;
    std::weak_ptr<RtcManager> weak = weak_from_this();
    // The connection keeps the handler, so a strong reference to itself inside the handler would
    // keep it alive for good. Once it is gone, lock() yields null and sendIceRestartOffer drops
    // the offer.
    std::weak_ptr<RtcMediaConnection> watched = connection;
    connection->setIceRestartHandler(
        [weak, watched, peer](const QString& sdp, const QString& type) {
            if (auto self = weak.lock())
                self->sendIceRestartOffer(watched.lock(), peer, sdp, type);
        },
        clock_);
}

void RtcManager::sendIceRestartOffer(const std::shared_ptr<RtcMediaConnection>& connection,
                                     const std::shared_ptr<XmppUserItem>& peer, const QString& sdp,
                                     const QString& type)
{
    std::shared_ptr<XmppUserItem> own;
    std::optional<QString> session;
    std::optional<QString> ver;
    CallMediaMode callMode;
    {
        // The checks, the copies and the count share one lock, so the offer carries the identity
        // of the same call whose restart is counted.
        std::lock_guard guard(state_);
        // A restart of a call that has ended meanwhile goes nowhere.
        if (!connection || connection != upPeerConnectionClient_ || !sid_ || !curUser_)
            return;
        own = curUser_;
        session = sid_;
        ver = version;
        callMode = mode;
        // Counted before the message goes out, because the answer may arrive on another thread as
        // soon as it is sent.
        ++iceRestartAnswersDue_;
    }
    print(QStringLiteral("ICE restart: offer again on session %1").arg(*session));
    sendCallOffer(*peer, *own, session, ver,
                  callMode == CallMediaMode::av ? rawValue(CallMediaType::stream) : rawValue(CallMediaType::audio),
                  sdp, type);
}

// False leaves the offer to the calling code. True means the offer was taken for the running call,
// even if no answer can be made from it later.
bool RtcManager::answerIceRestart(const std::shared_ptr<XmppSDPItem>& item, const nlohmann::json& extra)
{
    std::shared_ptr<RtcMediaConnection> connection;
    std::optional<QString> ver;
    {
        std::lock_guard guard(state_);
        // Only the callee's connection of the call in progress takes a new offer.
        if (isCaller || !upPeerConnectionClient_ || !sid_ || item->sid != *sid_)
            return false;
        connection = upPeerConnectionClient_;
        ver = version;
    }
    // A matching session identifier alone is not enough; the sender must also be the call's peer.
    if (!fromCallPeer(extra))
        return false;
    print(QStringLiteral("ICE restart: the caller offers again on session %1").arg(item->sid));
    std::weak_ptr<RtcManager> weak = weak_from_this();
    // The callback may run after the manager's fields have changed, so it works on copies and
    // answers the session that was offered.
    const QString to = item->jid;
    const QString session = item->sid;
    connection->setRemoteSdp(item->sdp, item->sdpType,
                             [weak, to, session, ver](const std::optional<QString>& error,
                                                      const std::optional<QString>& sdp,
                                                      const std::optional<QString>& type, const std::optional<QString>&) {
                                 auto self = weak.lock();
                                 // Without a complete local description no answer goes out.
                                 if (!self || error || !sdp || !type)
                                     return;
                                 SendAcceptSdpRequest request;
                                 request.to = to;
                                 request.sid = session;
                                 request.version = ver.value_or(QStringLiteral("0"));
                                 request.mediaType = rawValue(CallMediaType::stream);
                                 request.sdpType = *type;
                                 request.sdp = *sdp;
                                 if (auto client = self->xmpp())
                                     client->sendRequest(request);
                             });
    return true;
}

// Each answer uses up one outstanding restart offer. With two offers due, two calls return true
// and the third returns false, as does an answer that arrives before any restart.
bool RtcManager::takeIceRestartAnswer()
{
    std::lock_guard guard(state_);
    if (iceRestartAnswersDue_ <= 0)
        return false;
    --iceRestartAnswersDue_;
    return true;
}

bool RtcManager::refusedIceRestart(const std::optional<QString>& content, const nlohmann::json& extra)
{
    if (!content || !fromCallPeer(extra))
        return false;
    // With exceptions switched off, malformed text gives a discarded value, which fails the
    // is_object() test below.
    const auto body = nlohmann::json::parse(content->toStdString(), nullptr, false);
    if (!body.is_object() || body.value("reason", std::string()) != "busy")
        return false;
    std::shared_ptr<RtcMediaConnection> connection;
    {
        std::lock_guard guard(state_);
        // Busy with no restart outstanding is not about a restart, so the calling code gets it
        // back.
        if (iceRestartAnswersDue_ <= 0)
            return false;
        // One refusal settles all outstanding offers, so a later answer is not taken for a restart
        // answer.
        iceRestartAnswersDue_ = 0;
        connection = upPeerConnectionClient_;
    }
    print(QStringLiteral("ICE restart: the peer takes no second offer; the call goes on without"));
    // An empty handler replaces the one set by watchIceRestarts, which ends further restart offers
    // on this connection.
    if (connection)
        connection->setIceRestartHandler({}, nullptr);
    return true;
}
