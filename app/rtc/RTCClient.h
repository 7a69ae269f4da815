#pragma once

#include "rtc/MultiDelegateSet.h"
#include "rtc/RtcClientPort.h"
#include "rtc/RtcEnvironment.h"

#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "runtime/SerialQueue.h"

#include <nlohmann/json_fwd.hpp>

#include "media/CallCodes.h"
#include "media/RoomCodes.h"
#include "media/ShareCodes.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AudioDeviceChoice;
class CaptureDevice;
class CaptureDeviceProvider;
class ScreenRecorderPort;
class QWidget;
class RtcManagerPort;
class RtcRoomManagerPort;
class XMPPClientPort;
namespace rtc {
class VideoFrameBuffer;
}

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
    static constexpr std::chrono::milliseconds defaultMediaConfigTimeout{15000};
    using RoomCompletion = RtcClientPort::RoomCompletion;

    struct Collaborators {
        std::shared_ptr<RtcManagerPort> p2pManager;
        std::shared_ptr<RtcRoomManagerPort> roomManager;
        std::shared_ptr<XMPPClientPort> xmppClient;
        // The application's version text; nothing refuses the login.
        std::function<std::optional<QString>()> appVersion;
        // How long a query waits for its reply before it fails.
        std::chrono::milliseconds queryTimeout = defaultQueryTimeout;
        // The cameras; the platform's list when null.
        std::shared_ptr<CaptureDeviceProvider> cameras;
        // The microphone and speaker choice; the audio module's when null.
        std::shared_ptr<AudioDeviceChoice> audioDevices;
        // The service host the user configured (the saved server address
        // when empty); the media-configuration query sends the jid and the
        // web token only to it or over https.
        std::function<std::optional<QString>()> serviceHost;
        // Transfer time-out of the media-configuration query.
        std::chrono::milliseconds mediaConfigTimeout = defaultMediaConfigTimeout;
        // The screen recorder of the recorder path; none: that path has nothing to stop.
        std::shared_ptr<ScreenRecorderPort> recorder;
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
    // As the process quits (main thread): the screen recorder's capture,
    // then both managers' captures and connections end before this returns.
    void shutdownMedia();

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

    // --- Direct calls: log, then the call manager, then the call type ---
    void sendP2PDialCommand(const RTCP2PDialCommandType& command);
    // Drops what the call manager holds; the call type stays.
    void clearP2PResource();
    // Refuses the unanswered offer of `number` as busy; a call held stays.
    void refuseDirectCall(const QString& number);

    // --- Meetings: the meeting manager, then the call type ---
    // A screen-only join never receives meeting audio.
    void joinRoom(const QString& roomNumber, const QString& nickName, const QString& password, bool isCloseVideo,
                  bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly, bool isWirelessScreenJoin,
                  RoomCompletion completion) override;
    void rejoinRoom(const QString& roomNumber, const QString& nickName, const QString& password, bool isCloseVideo,
                    bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly, bool isWirelessScreenJoin,
                    RoomCompletion completion) override;
    // Invite leaves the call type; refuse, leave and close set none.
    void sendRoomCommand(const RTCRoomCommandType& command);
    void requestVideoStreams(const RemoteVideoList& streams);
    void setVideoSenderEnabled(bool enabled);
    void sendChatMessage(const QString& say, const QString& type, const QString& toNumber);
    void renameInRoom(const QString& nickName);
    // The room-device camera path: frames are dropped unless usesBYOMCamera().
    void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::uint64_t timestampNs) override;
    // Called by the meeting manager once a share's capture runs / after it stopped.
    void stopBYOMCameraCapture() override;
    void resumeRoomCameraCapture() override;
    bool didStopRoomBYOMSystemCapture() const { return didStopRoomBYOMSystemCaptureForDirectPush.load(); }

    // --- Devices, routed by the call type ---
    void sendDeviceCommand(const RTCDeviceCommandType& command);
    // The cameras in the platform's order; selects the first when none is selected.
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices();
    // The camera chosen by the user; none until one is chosen.
    std::shared_ptr<CaptureDevice> captureDevice() const;
    // Only stores the choice; capture is not restarted.
    void setCaptureDevice(std::shared_ptr<CaptureDevice> device);
    // The selected camera is the room device's virtual camera ("BYOM" in its name).
    bool isBYOMCaptureDevice() const override;
    // The selected camera delivers portrait frames; the room device's camera
    // counts as portrait until its frame size is known.
    bool isPortraitCapture() const override;
    // In a meeting whose camera frames are pushed in from the room device.
    bool usesBYOMCamera() const override;
    // The local camera preview; outside a call a fresh empty widget, owned by the caller.
    QWidget* localVideoView() const;
    void setLocalVideoMirror(bool isMirror);

    // --- Contacts ---
    // Sends the command (new and changed contacts never auto-answer); the
    // completion, when given, gets the reply unchanged, once.
    void sendContactCommand(const RTCContactCommandType& command, XmppResponseCallback completion = {}) override;

    // --- Host controls of the meeting ---
    // Nothing outside a meeting. Requests go only when the own role is host
    // or co-host; own-number mic and camera act locally; mute-all only when
    // it changes someone; the chat permission is stored before sending.
    // False when nothing was sent or changed (no meeting, or the role may not).
    bool sendRoomControl(const RTCRoomControlCommandType& command);

    // --- Screen sharing, routed by the call type ---
    // Notices go out before the capture changes; on the recorder path the
    // end of a share tears the manager down (on the main thread) only once
    // the recorder has stopped, for the call type current at the call.
    void operateScreenShare(const ScreenShareOperateType& operation);
    // A direct desktop share outside a call: delegate, then p2p, then the manager.
    void startP2PDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency,
                              const std::shared_ptr<ShareInputProtocol>& shareDelegate);
    void updateP2PDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency);

    // --- Wireless share to a typed number or share code ---
    // Resolves the target with a user query and reports the possible share
    // (desktopId -1) or starts it. The call type and a manager's share
    // delegate change only when a manager start is issued. Text that is not
    // a number or share code is refused with `wrong` before any query.
    void startWirelessShare(const QString& oriNumber, const QString& number, std::int64_t desktopId,
                            std::int64_t processId, bool isScreen, bool isFluency, const QString& nickName,
                            const std::shared_ptr<ShareInputProtocol>& shareDelegate, bool isCloseMic,
                            bool isCloseVideo, bool isRecvAudio, bool isMultiShare, bool isConnected) override;
    // A typed number or share code: 1 to 32 ASCII letters and digits.
    static bool isShareTargetText(const QString& text);

    // --- Media configuration of the service ---
    // POSTs {"mainboard":"MAC"} ("IOS" for other kinds) with the jid and the
    // web token; the reply replaces the two configuration records whole, on
    // the main thread. A foreign http address gets nothing (logged once).
    void requestMediaConfiguration(const QUrl& url, RTCResourceType kind);
    // The body and whether `url` may carry the jid and token.
    static QByteArray mediaConfigurationBody(RTCResourceType kind);
    bool mayCarryCredentials(const QUrl& url) const;

    // --- RtcEnvironment ---
    void report(const nlohmann::json& record) const override;

private:
    void forgetSentPresence();
    struct PendingQuery;
    struct QueryBook;
    struct ReplyOnce;

    explicit RTCClient(Collaborators collaborators);
    void start();
    void subscribeContacts();
    void notifyContactEvent(void (RTCClientProtocol::*event)(const std::optional<QString>&),
                            const std::optional<QString>& content);
    void logRecord(const char* message, const std::optional<QString>& number = std::nullopt) const;
    void startRoomCamera(bool applyTarget);
    void applyMediaConfiguration(const QByteArray& body);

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

    const std::shared_ptr<CaptureDeviceProvider> cameras_;
    const std::shared_ptr<AudioDeviceChoice> audioDevices_;
    const std::function<std::optional<QString>()> serviceHost_;
    const std::chrono::milliseconds mediaConfigTimeout_;
    const std::shared_ptr<ScreenRecorderPort> recorder_;
    // The records as the reply handler last built them; only its queue touches them.
    std::unique_ptr<AcvP2P> stagedP2P_;
    std::unique_ptr<AcvConference> stagedConference_;
    rt::SerialQueue mediaConfigQueue{QStringLiteral("RTCClient.mediaConfig")};

    std::atomic<RTCCallType> callType_{RTCCallType::none};
    std::atomic<bool> didStopRoomBYOMSystemCaptureForDirectPush{false};
    std::atomic<RTCPresenceStatus> presence_{RTCPresenceStatus::online};
    // The presence last sent on this session (none before the first, and
    // again after a log-in or log-out): an unchanged presence is not sent twice.
    std::mutex presenceLock;
    std::optional<RTCPresenceStatus> sentPresence_;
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
