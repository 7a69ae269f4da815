#pragma once

#include "rtc/MultiDelegateSet.h"
#include "rtc/RtcClientPort.h"
#include "rtc/RtcEnvironment.h"

#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "runtime/SerialQueue.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CaptureDevice;
class RtcManagerPort;
class RtcRoomManagerPort;
class XMPPClientPort;

// The one object through which every screen reaches the real-time layer. It
// holds the direct-call manager, the meeting manager and the signalling
// client, wires them together when it is created, routes commands by the
// kind of call in progress, keeps the listener set and logs through the
// function the application installs with setup().
class RTCClient final : public RtcClientPort,
                        public RtcEnvironment,
                        public std::enable_shared_from_this<RTCClient> {
public:
    using ReportCallback = std::function<void(const nlohmann::json& record)>;

    // errorInfo of a login refused before anything was sent: no host, port
    // or application version.
    static constexpr const char* notConfiguredErrorInfo = "not configured";
    static constexpr std::chrono::milliseconds defaultQueryTimeout{15000};

    struct Collaborators {
        std::shared_ptr<RtcManagerPort> p2pManager;
        std::shared_ptr<RtcRoomManagerPort> roomManager;
        std::shared_ptr<XMPPClientPort> xmppClient;
        // The application's version text; nothing refuses the login.
        std::function<std::optional<QString>()> appVersion;
        // How long a query waits for its reply before it fails.
        std::chrono::milliseconds queryTimeout = defaultQueryTimeout;
    };

    // The process-wide instance with the real managers and signalling
    // client, made on first use from any thread and never destroyed.
    static std::shared_ptr<RTCClient> shared();
    // A client on the given collaborators, wired as shared() wires its own:
    // the managers get the signalling client and this client, subscribe,
    // both presences are published (meeting manager first), then the six
    // contact subscriptions are made.
    static std::shared_ptr<RTCClient> create(Collaborators collaborators);
    ~RTCClient() override;

    RTCClient(const RTCClient&) = delete;
    RTCClient& operator=(const RTCClient&) = delete;

    // Keeps the signalling host and port for login and the application's log
    // function; a present function also receives the signalling client's
    // records. Without one, the signalling client keeps what it has.
    void setup(const QString& server, std::int32_t port, ReportCallback reportCallback);
    // Teardown: ends both managers' subscriptions, forgets host and port,
    // ends the call state and the presence subscription. Listeners, contact
    // subscriptions and the log function stay.
    void releaseResource();

    // The key under which this client subscribes at the signalling client.
    const QString& description() const { return description_; }

    // --- RtcClientPort ---
    void addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override;
    void removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override;
    void setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate) override;
    bool debugOSTag() const override;
    // Stores the flag, then sets it on the meeting manager, then on the call manager.
    void setDebugOSTag(bool tag) override;

    // Fails at once (status false, "not configured") without host, port or
    // application version; an earlier login still waiting fails with
    // "superseded". The log record names the account, never the password.
    void login(const QString& account, const QString& password, RTCResourceType resource,
               XmppResponseCallback completion) override;
    void logout() override;
    // Publishes and stores the presence; online with clear set while a
    // meeting room number is held also resets the meeting.
    void setPresence(RTCPresenceStatus presence, bool clear) override;
    RTCPresenceStatus presence() const override;

    // Each query is answered by the reply that belongs to it, or fails
    // ("timeout") after the query time-out, or at once when it could not be
    // sent. Only the reply to the own-user query sets the own identity.
    void queryUserInfo(const QString& number, XmppUserItemsCallback completion) override;
    // Stores the reply's "vwt" as the meeting token when it is a string.
    void requestWebToken(XmppResponseCallback completion) override;
    // Always asks for room "-1"; the reply goes to the room-list subscribers.
    void queryRoomInfo(const QString& room, const QString& number) override;
    void queryConfigInfo(const QString& ownNumber, XmppConfigItemCallback completion) override;
    void queryMemberInfo(const QString& number, XmppResponseCallback completion) override;

    RTCCallType callType() const override;
    bool isRoomCall() const override;
    QString currentSid() const override;
    std::optional<QString> shareNumber() const override;
    std::shared_ptr<XmppJoinRoomItem> roomModule() const override;
    bool hasNoRoomNumber() const override;
    bool isRoomVideoMuted() const override;
    bool isVideoDataDeleted() const override;
    void setIsVideoDataDeleted(bool deleted) override;
    bool hasNoPendingOffer() const override;
    AcvP2P acvP2P() const override;
    AcvConference acvConference() const override;
    void startMediaStats(bool start) override;

    // The camera chosen by the user; none until one is chosen.
    std::shared_ptr<CaptureDevice> captureDevice() const;

    // --- RtcEnvironment ---
    void report(const nlohmann::json& record) const override;

private:
    struct PendingQuery;
    struct QueryBook;
    struct ReplyOnce;

    explicit RTCClient(Collaborators collaborators);
    void start();
    void subscribeContacts();
    void notifyContactEvent(void (RTCClientProtocol::*event)(const std::optional<QString>&),
                            const std::optional<QString>& content);

    // Queries: a pending entry per request, one subscription per reply type
    // while any entry waits.
    // Adds the query, subscribing the book's reply type for the first one,
    // and arms its time-out; gives the query's id.
    std::uint64_t addPendingQuery(QueryBook& book, PendingQuery query, const std::function<void()>& subscribe);
    // Takes out the query at the index `pick` chooses (none: negative),
    // ending the subscription when no query is left.
    std::optional<PendingQuery> takeQuery(QueryBook& book,
                                          const std::function<std::ptrdiff_t(const std::deque<PendingQuery>&)>& pick);
    // Fails the query with `why` unless it was answered already.
    void settleQuery(QueryBook& book, std::uint64_t id, const char* why);
    void handleUserReply(bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users,
                         const nlohmann::json& extra, SignalErrorRef error);
    bool isOwnRecord(const XmppUserItem& user) const;

    const std::shared_ptr<RtcManagerPort> p2pManager;
    const std::shared_ptr<RtcRoomManagerPort> roomManager;
    const std::shared_ptr<XMPPClientPort> xmppClient;
    const std::function<std::optional<QString>()> appVersion_;
    const std::chrono::milliseconds queryTimeout_;
    const QString description_;

    // Guards server, port, reportCallback and the media configurations.
    mutable std::mutex fieldsLock;
    std::optional<QString> server;
    std::optional<std::int32_t> port;
    ReportCallback reportCallback;
    AcvP2P acvP2P_;
    AcvConference acvConference_;
    std::shared_ptr<CaptureDevice> captureDevice_;

    // Guards signalDelegates only.
    std::mutex lock;
    MultiDelegateSet signalDelegates;

    std::atomic<RTCCallType> callType_{RTCCallType::none};
    std::atomic<bool> didStopRoomBYOMSystemCaptureForDirectPush{false};
    std::atomic<RTCPresenceStatus> presence_{RTCPresenceStatus::online};
    std::atomic<bool> debugOSTag_{true};
    // The merged presence subscription (meeting manager first).
    std::optional<std::vector<rx::Disposable>> cancelable;

    mutable std::mutex loginLock;
    std::shared_ptr<ReplyOnce> pendingLogin;
    std::optional<QString> loginAccount;
    rt::SerialQueue loginQueue{QStringLiteral("RTCClient.login")};

    std::unique_ptr<QueryBook> userQueries;
    std::unique_ptr<QueryBook> configQueries;
    std::unique_ptr<QueryBook> memberQueries;
};
