#pragma once

#include "signalling/XmppResponseCallback.h"

#include "xmpp/RTCZuvanirXmppDelegate.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BaseRequest;

// Receives everything the signalling connection reports, turns each message
// into its models and hands them to the callbacks registered for its action:
// first the one-shot callback waiting for the reply (plain and join
// deliveries only), then the subscribers of that action whose kind matches
// the delivery. Every callback runs synchronously on the delivering thread and
// never while the dispatcher holds its lock, so a callback may register or
// remove callbacks, its own included.
class ResponseHandler : public RTCZuvanirXmppDelegate {
public:
    // errorInfo of a one-shot callback replaced by a later one for the same action.
    static constexpr const char* supersededErrorInfo = "superseded";
    // errorInfo of a one-shot callback whose reply did not come in time.
    static constexpr const char* timeoutErrorInfo = "timeout";
    // errorInfo of a one-shot callback whose request was not sent.
    static constexpr const char* notSentErrorInfo = "not sent";
    // errorInfo of a one-shot callback whose session ended before the reply.
    static constexpr const char* disconnectedErrorInfo = "disconnected";
    // Settings key of the reply time-out in milliseconds.
    static constexpr const char* replyTimeoutKey = "signallingReplyTimeoutMs";
    static constexpr std::chrono::milliseconds defaultReplyTimeout{30000};

    using LogCallback = std::function<void(const nlohmann::json& record)>;
    // Runs a delivery on the connection's thread; false when it cannot.
    using DeliveryExecutor = std::function<bool(std::function<void()>)>;

    // `replyTimeout`: how long a one-shot callback waits; nothing: the
    // setting (replyTimeoutKey; absent or not above zero gives the default).
    explicit ResponseHandler(std::optional<std::chrono::milliseconds> replyTimeout = std::nullopt);
    ~ResponseHandler() override;

    ResponseHandler(const ResponseHandler&) = delete;
    ResponseHandler& operator=(const ResponseHandler&) = delete;

    // The reply time-out from the settings.
    static std::chrono::milliseconds replyTimeoutSetting();

    // Receives one record (secrets replaced) per incoming message, before
    // any delivery of it. An empty function stops the records.
    void setRespLogCallback(LogCallback callback);

    // Where reply time-outs are delivered: the thread of every other
    // delivery. Without an executor, or when it refuses, they run on the
    // timer's (main) thread rather than not at all.
    void setDeliveryExecutor(DeliveryExecutor executor);

    // --- Registration ---

    // Waits for the first plain or join delivery of the request's recvType.
    // A callback already waiting there is replaced and called once with
    // status false and errorInfo "superseded"; a callback still waiting after
    // the reply time-out is called with status false and errorInfo "timeout"
    // (through the delivery executor); when the session ends, every callback
    // but the login's is called at once with status false, errorInfo
    // "disconnected" and the session's failure code. False, and nothing
    // stored, without recvType or callback.
    bool addCallbackForReq(const BaseRequest& request, XmppResponseCallback callback);
    // The same, giving the ticket that withdraws this callback; nothing when
    // it was not stored.
    std::optional<std::uint64_t> storeCallbackForReq(const BaseRequest& request, XmppResponseCallback callback);
    // Takes the one-shot callback stored under `ticket` out of the cache, if
    // it still waits there (neither answered, replaced nor timed out). The
    // caller decides how it ends.
    XmppResponseCallback withdrawCallbackForReq(const QString& action, std::uint64_t ticket);

    // Subscribes `owner` to `type`. An owner keeps its first subscription to
    // an action, of whatever kind, until it removes it; later ones are dropped.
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
    // The common store of the operations above. Nothing is stored without
    // owner, action or callback.
    void addCallback(XmppCallbackEntry entry, const QString& objKey, const QString& type);

    // Ends the owner's subscription to one action; an action left without
    // subscribers is dropped.
    void removeCallbackFor(const QString& owner, const QString& type);
    // Ends every subscription of the owner.
    void removeCallbackFor(const QString& owner);

    // Actions that have at least one subscriber.
    QStringList subscribedActions() const;

    // --- Delivery ---

    void sendResponse(const QString& action, bool status, const std::optional<QString>& content,
                      const nlohmann::json& extra, const std::optional<SignalError>& error);
    void sendP2PSDPResponse(const QString& action, bool status, const std::shared_ptr<XmppSDPItem>& sdpItem,
                            const nlohmann::json& extra, const std::optional<SignalError>& error);
    void sendUserListResponse(const QString& action, bool status,
                              const std::vector<std::shared_ptr<XmppUserItem>>& userList, const nlohmann::json& extra,
                              const std::optional<SignalError>& error);
    void sendConfigResponse(const QString& action, bool status, const std::shared_ptr<XmppConfigItem>& config,
                            const nlohmann::json& extra, const std::optional<SignalError>& error);
    void sendRoomResponse(const QString& action, bool status,
        const std::vector<std::shared_ptr<XmppRoomItem>>& roomList, const nlohmann::json& extra,
        const std::optional<SignalError>& error);
    void sendVideoUrlResponse(const QString& action, bool status,
                              const std::vector<std::shared_ptr<XmppRemoteVideoUrlItem>>& remoteVideos,
                              const nlohmann::json& extra, const std::optional<SignalError>& error);
    // The one-shot callback of the action, if any, receives the raw content.
    void sendJoinRoomResponse(const QString& action, bool status, const std::optional<QString>& content,
                              const std::shared_ptr<XmppJoinRoomItem>& joinRoomItem, const nlohmann::json& extra,
                              const std::optional<SignalError>& error);
    void sendJoinRoomReconnectResponse(const QString& action, bool status, const std::optional<QString>& content,
                                       const std::shared_ptr<XmppJoinRoomItem>& joinRoomItem,
                                       const nlohmann::json& extra, const std::optional<SignalError>& error);
    void sendInviteRoomResponse(const QString& action, bool status,
                                const std::shared_ptr<XmppInviteRoomItem>& inviteRoomItem, const nlohmann::json& extra,
                                const std::optional<SignalError>& error);
    void sendRoomStatusByUserResponse(const QString& action, bool status,
                                      const std::shared_ptr<UserReasonItem>& roomStatusItem,
                                      const nlohmann::json& extra, const std::optional<SignalError>& error);
    void sendRoomStatusOtherReasonResponse(const QString& action, bool status,
                                           const std::shared_ptr<OtherReasonItem>& roomStatusItem,
                                           const nlohmann::json& extra, const std::optional<SignalError>& error);

    // --- What the connection reports ---

    void didXmppLogin(std::int32_t state, std::int32_t loginError, const QString& loginReason) override;
    void didXmppRecvUserInfo(const QString& recvAction, const QString& recvContent) override;
    void didXmppRecvServerInfo(const QString& recvAction, const QString& recvContent) override;
    void didXmppRecvConfInfo(const QString& recvAction, const QString& recvRoom, const QString& recvContent) override;
    void didXmppRecvCallInfo(const QString& recvAction, const QString& recvFrom, const QString& recvSid,
                             const QString& recvVersion, const QString& recvContent) override;
    void didXmppOperatorSuccess(const QString& message) override;
    void didXmppOperatorError(const QString& message, const QString& sendError) override;

private:
    struct State;

    // Takes the one-shot callback waiting for `action` out of the cache.
    XmppResponseCallback takeOneShot(const QString& action);
    // Fails every waiting one-shot callback but the one of `except`.
    void failWaiting(const QString& except, std::int32_t code);
    // The subscriptions of `action` of the given kind, copied.
    std::vector<XmppCallbackEntry> subscribers(const QString& action, XmppCallbackKind kind) const;
    void report(const nlohmann::json& record) const;

    std::shared_ptr<State> state_;
    std::chrono::milliseconds replyTimeout_;
};
