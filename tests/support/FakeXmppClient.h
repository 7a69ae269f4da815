#pragma once

#include "rtc/XMPPClientPort.h"
#include "support/CallLog.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class XmppSDPItem;
class XmppUserItem;
class XmppConfigItem;

namespace testsupport {

// A signalling client without a connection. It records every request and
// subscription and lets the test deliver replies. Subscriptions behave as
// the real dispatcher's: an owner keeps its first subscription to a type
// until it removes it; a later one-shot callback for a type replaces the
// earlier one, which is called with "superseded". Callbacks run on the
// thread that delivers, never under the fake's lock.
class FakeXmppClient final : public XMPPClientPort {
public:
    // One request as it was sent: the base fields and, for the request
    // classes the real-time facade sends, their own fields ("show",
    // "userName", "password", "server", "port", "version", "resource",
    // "qpNumber", "reqTurn", "shareScreen", "ver", "roomId").
    struct Sent {
        QString kind; // the request's class, e.g. "LoginRequest"
        QString recvType;
        std::uint64_t reqType = 0;
        std::uint64_t reqSubType = 0;
        std::uint64_t serverType = 0;
        nlohmann::json fields = nlohmann::json::object();
        bool withCallback = false;
    };

    explicit FakeXmppClient(std::shared_ptr<CallLog> log = std::make_shared<CallLog>());

    // False: every send fails (and a one-shot callback is called at once with "not sent").
    void setSendsSucceed(bool succeed);
    std::vector<Sent> sent() const;
    std::vector<Sent> sentOfKind(const QString& kind) const;
    void clearSent();
    // Called with every request before it is recorded (e.g. to run it through
    // the real request chain). Set before the client is shared.
    std::function<void(const BaseRequest&)> onSend;
    // Waits up to `timeoutMs` until `count` requests were sent.
    bool waitForSent(std::size_t count, int timeoutMs = 5000) const;
    // (owner, type) of the live subscriptions, in subscription order.
    std::vector<std::pair<QString, QString>> subscriptions() const;
    bool hasSubscription(const QString& owner, const QString& type) const;
    int logReportCallbacksSet() const;
    XmppConfiguration lastConfiguration() const;
    std::shared_ptr<CallLog> log() const { return log_; }

    // Deliveries: first the one-shot callback of the type (plain only), then
    // the subscribers of the kind. Returns how many callbacks ran.
    int deliver(const QString& type, bool status, const std::optional<QString>& content,
                const nlohmann::json& extra = nlohmann::json::object(),
                const std::optional<SignalError>& error = std::nullopt);
    int deliverUsers(const QString& type, bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users,
                     const std::optional<SignalError>& error = std::nullopt);
    int deliverSdp(const QString& type, bool status, const std::shared_ptr<XmppSDPItem>& item,
                   const nlohmann::json& extra = nlohmann::json::object());
    // What checkVerIsSupport answers (0 unless set).
    void setVersionCheck(std::int32_t answer);
    int deliverConfig(const QString& type, bool status, const std::shared_ptr<XmppConfigItem>& item,
                      const std::optional<SignalError>& error = std::nullopt);

    // --- XMPPClientPort ---
    bool sendRequest(const BaseRequest& request) override;
    bool sendRequest(const BaseRequest& request, XmppResponseCallback callback) override;
    void addCallback(const QString& owner, const QString& type, XmppResponseCallback callback) override;
    void addP2PSDPCallback(const QString& owner, const QString& type, XmppSDPItemCallback callback) override;
    void addUsersCallback(const QString& owner, const QString& type, XmppUserItemsCallback callback) override;
    void addConfigInfoCallback(const QString& owner, const QString& type, XmppConfigItemCallback callback) override;
    void addRoomInfoCallback(const QString& owner, const QString& type, XmppRoomItemCallback callback) override;
    void addReqVideoUrlCallback(const QString& owner, const QString& type, XmppVideoUrlItemCallback callback) override;
    void addJoinRoomCallback(const QString& owner, const QString& type, XmppJoinRoomItemCallback callback) override;
    void addJoinRoomReconnectCallback(const QString& owner, const QString& type,
                                      XmppJoinRoomReconnectItemCallback callback) override;
    void addInviteRoomCallback(const QString& owner, const QString& type, XmppInviteRoomItemCallback callback) override;
    void addRoomStatusByUserCallback(const QString& owner, const QString& type,
                                     XmppRoomStatusByUserCallback callback) override;
    void addRoomStatusOtherReasonCallback(const QString& owner, const QString& type,
                                          XmppRoomStatusOtherReasonCallback callback) override;
    void removeCallbackFor(const QString& owner, const QString& type) override;
    void removeCallbackFor(const QString& owner) override;
    std::int32_t checkVerIsSupport(const QString& version) override;
    void setupLogReportCallback(LogReportCallback callback) override;
    XmppConfiguration configuration() const override;
    void setConfiguration(const XmppConfiguration& configuration) override;

private:
    struct Subscription {
        QString owner;
        QString type;
        XmppCallbackEntry entry;
    };

    void subscribe(const QString& owner, const QString& type, XmppCallbackEntry entry);
    std::vector<XmppCallbackEntry> subscribersOf(const QString& type, XmppCallbackKind kind) const;
    Sent record(const BaseRequest& request, bool withCallback) const;

    const std::shared_ptr<CallLog> log_;
    mutable std::mutex mutex_;
    mutable std::condition_variable sentChanged_;
    bool sendsSucceed_ = true;
    std::vector<Sent> sent_;
    std::vector<Subscription> subscriptions_;
    std::map<QString, XmppResponseCallback> oneShots_;
    int logReportCallbacks_ = 0;
    XmppConfiguration configuration_;
    std::int32_t versionCheck_ = 0;
};

} // namespace testsupport
