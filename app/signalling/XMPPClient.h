#pragma once

#include "signalling/XmppResponseCallback.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class BaseReqHandler;
class BaseRequest;
class ConversationReqHandler;
class P2PReqHandler;
class ResponseHandler;
class UserReqHandler;

// The one object through which the real-time layer uses signalling: requests
// leave through the four handler chains, everything the service sends comes
// back through the dispatcher, which the connection has as its delegate. One
// instance per process, created on first use and kept until the process ends.
class XMPPClient {
public:
    using LogReportCallback = std::function<void(const nlohmann::json& record)>;

    // The one facade. The first call, also when several threads make it at
    // once, builds the chains (direct call, meeting, user, base), then the
    // dispatcher, then starts the connection with the dispatcher as delegate.
    static XMPPClient& sharedInstance();

    XMPPClient(const XMPPClient&) = delete;
    XMPPClient& operator=(const XMPPClient&) = delete;
    XMPPClient(XMPPClient&&) = delete;
    XMPPClient& operator=(XMPPClient&&) = delete;

    // Ends the connection; nothing is started again afterwards. Runs when the
    // process ends.
    void destory();

    // Hands the request to the chains on the calling thread: true when the
    // connection accepted the message made for it; false when no handler
    // took it or the connection refused it.
    bool sendRequest(const BaseRequest& request);
    // Keeps `callback` as the one-shot callback for the request's recvType
    // before the request leaves. When the send fails the callback is taken
    // back and called at once with status false and errorInfo "not sent";
    // for a refused login, with the connection's failure code and reason.
    bool sendRequest(const BaseRequest& request, XmppResponseCallback callback);

    // Subscriptions under an owner key of the caller's choosing; see ResponseHandler.
    void addCallback(const QString& owner, const QString& type, XmppResponseCallback callback);
    void addP2PSDPCallback(const QString& owner, const QString& type, XmppSDPItemCallback callback);
    void addUsersCallback(const QString& owner, const QString& type, XmppUserItemsCallback callback);
    void addConfigInfoCallback(const QString& owner, const QString& type, XmppConfigItemCallback callback);
    void addRoomInfoCallback(const QString& owner, const QString& type, XmppRoomItemCallback callback);
    void addReqVideoUrlCallback(const QString& owner, const QString& type, XmppVideoUrlItemCallback callback);
    void addJoinRoomCallback(const QString& owner, const QString& type, XmppJoinRoomItemCallback callback);
    void addJoinRoomReconnectCallback(const QString& owner, const QString& type,
                                      XmppJoinRoomReconnectItemCallback callback);
    void addInviteRoomCallback(const QString& owner, const QString& type, XmppInviteRoomItemCallback callback);
    void addRoomStatusByUserCallback(const QString& owner, const QString& type, XmppRoomStatusByUserCallback callback);
    void addRoomStatusOtherReasonCallback(const QString& owner, const QString& type,
                                          XmppRoomStatusOtherReasonCallback callback);
    void removeCallbackFor(const QString& owner, const QString& type);
    void removeCallbackFor(const QString& owner);

    // The connection's verdict on a peer's signalling version: -1 and 1 are
    // the two conflicts, anything else allows a call.
    std::int32_t checkVerIsSupport(const QString& version);
    // Receives a record of every incoming message; replaces an earlier one.
    void setupLogReportCallback(LogReportCallback callback);

    // Declared, and so created, in the order the chains are linked: each
    // group is made with the one after it.
    const std::shared_ptr<P2PReqHandler> p2pReqHandler;
    const std::shared_ptr<ConversationReqHandler> conversationReqHandler;
    const std::shared_ptr<UserReqHandler> userReqHandler;
    const std::shared_ptr<BaseReqHandler> baseReqHandler;
    const std::shared_ptr<ResponseHandler> respHandler;

private:
    XMPPClient();
    ~XMPPClient();
};
