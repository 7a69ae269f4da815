#pragma once

#include "rtc/MultiDelegateSet.h"
#include "rtc/RtcManagerPort.h"

#include "media/CallCodes.h"
#include "media/Candidate.h"
#include "media/AcvP2P.h"
#include "media/MediaInfo.h"
#include "media/RtcPeerConnectionClient.h"
#include "media/RtcPeerConnectionDelegate.h"
#include "media/RtcRemoteVideoView.h"

#include "runtime/Clock.h"
#include "runtime/Subjects.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class MeetingDesktopCapture;
class ScreenRecorderPort;
class RtcCameraCapture;
class RtcMediaConnection;
class RtcMediaConnectionFactory;
class RtcMediaEngine;
class XmppSDPItem;
class XmppUserItem;
namespace rtc {
class StatisticsReport;
}

// The direct-call manager: one one-to-one call at a time, negotiated over
// the signalling client and carried by one peer connection. Signalling
// handlers and connection events run on the threads that deliver them;
// connection set-up and tear-down that they start go to the main thread.
// Listeners are called after the listener lock is released.
class RtcManager final : public RtcManagerPort,
                         public RtcPeerConnectionDelegate,
                         public RtcRemoteVideoViewDelegate,
                         public std::enable_shared_from_this<RtcManager> {
public:
    struct Collaborators {
        std::shared_ptr<RtcMediaEngine> engine;
        std::shared_ptr<RtcCameraCapture> capture;
        // The timer source of the statistics tick; the process clock when null.
        rt::Clock* clock = nullptr;
        // Receives the trace lines; standard output when empty.
        std::function<void(const QString& line)> console;
        // The desktop capturer of the call's capture controller (none: no
        // desktop share can start on the framework path) and the screen
        // recorder of the recorder path (none: no share can start there).
        std::shared_ptr<MeetingDesktopCapture> desktopCapture;
        std::shared_ptr<ScreenRecorderPort> recorder;
    };

    // The shared source of a desktop share; it outlives the share and the call.
    struct ShareSource {
        std::int64_t desktopId = 0;
        std::int64_t processId = 0;
        bool isScreen = false;
        bool isFluency = false;
    };

    // The call's identity and progress, as one copy.
    struct CallState {
        bool isCaller = false;
        std::optional<QString> sid;
        std::optional<QString> jid;
        std::optional<QString> version;
        std::optional<QString> qpNumber;
        std::optional<QString> nickName;
        std::optional<QString> phoneNumber;
        std::shared_ptr<XmppSDPItem> recvSDP;
        std::vector<Candidate> recvCandidates;
        CallMediaMode mode = CallMediaMode::av;
        bool hasConnection = false;
        RTCPresenceStatus presence = RTCPresenceStatus::online;
    };

    // The process's manager on the real engine and camera.
    static std::shared_ptr<RtcManager> shared();
    static std::shared_ptr<RtcManager> create(Collaborators collaborators);
    ~RtcManager() override;

    // --- RtcMediaManagerPort / RtcManagerPort ---
    void setXmppClient(std::shared_ptr<XMPPClientPort> xmppClient) override;
    void setEnvironment(std::weak_ptr<RtcEnvironment> environment) override;
    void registerXmppCallbacks() override;
    void removeXmppCallbacks() override;
    void addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override;
    void removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override;
    void setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate) override;
    void setDebugOSTag(bool tag) override;
    rx::Observable<RTCPresenceStatus> presenceSubject() const override;
    std::optional<QString> sid() const override;
    void startMediaStats(bool start) override;
    // The statistics tick and the parser of its report (any thread).
    void pollMediaStats();
    void parseUpStats(const rtc::StatisticsReport& report);
    std::shared_ptr<XmppSDPItem> recvSDP() const override;
    void setCurUser(std::shared_ptr<XmppUserItem> user) override;
    void clearResource() override;
    void clearSid() override;
    // The call's camera, through its capture controller (nothing without one).
    void stopCapture() override;
    void startCapture(std::shared_ptr<CaptureDevice> device) override;
    QWidget* localVideoView() const override;
    void setLocalVideoMirror(bool isMirror) override;
    void shutdownMedia() override;
    // The devices of the call's connection.
    void setSpeakerIndex(std::uint32_t deviceId) override;
    void setMicrophoneIndex(std::uint32_t deviceId) override;
    void call(const QString& number, CallMediaMode mode) override;
    void hangup() override;
    void accept(CallMediaMode mode, CallResultHandler complete) override;
    void refuse() override;
    void refuseBusy(const QString& number) override;

    // --- Sharing in the call and the wireless share to a user ---
    void startDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) override;
    void switchShareWindow(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) override;
    void sendShareStatus(bool pause) override;
    void startShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) override;
    void startCapturing() override;
    void sendShareAction() override;
    void startP2PDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) override;
    void updateShareSource(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) override;
    void startWirelessShare(std::shared_ptr<XmppUserItem> target, std::int64_t desktopId, std::int64_t processId,
                            bool isScreen, bool isFluency, bool isCloseMic, bool isCloseVideo,
                            bool isRecvAudio) override;
    void setupFluencyPreferred(bool isFluency) override;
    void stopScreenShare() override;
    ShareSource shareSource() const;
    // The recorder path, by the one rule of the capture path.
    bool usesRecorderPath() const;

    // --- State ---
    QString description() const { return description_; }
    CallState callState() const;
    RTCPresenceStatus presence() const;
    void setPresence(RTCPresenceStatus presence);
    bool muteSpeaker() const override;
    bool muteMic() const override;
    bool muteVideo() const;
    void setMuteSpeaker(bool mute) override;
    void setMuteMic(bool mute) override;
    void setMuteVideo(bool mute) override;
    bool debugOSTag() const;
    std::shared_ptr<XmppUserItem> curUser() const;
    std::shared_ptr<RtcMediaConnection> upPeerConnectionClient() const;
    std::shared_ptr<RtcMediaConnectionFactory> peerConnectionFactory() const;
    std::map<QString, MediaInfo> mediaInfos() const;
    std::shared_ptr<RtcCameraCapture> captureController() const { return capture_; }

    // A new factory each call; the meeting manager builds its own the same way.
    std::shared_ptr<RtcMediaConnectionFactory> createPeerConnectionFactory();
    // Compact JSON with "/" unescaped; the empty text when it cannot be written.
    static QString jsonText(const nlohmann::json& dictionary);

    // --- Connection and view events ---
    void rtcPeerConnectionDidGenerateIceCandidate(RtcPeerConnectionClient& client, const QString& candidate,
                                                  const QString& mid, std::int32_t lineIndex) override;
    void rtcPeerConnectionDidChangeIceConnectionState(RtcPeerConnectionClient& client,
                                                      RtcConnectionStateCode state) override;
    void rtcPeerConnectionDidChangeAudioLevel(RtcPeerConnectionClient& client, std::int32_t level,
                                              const QString& sourceNumber) override;
    void rtcPeerConnectionDidChangeLocalAudioLevel(RtcPeerConnectionClient& client, std::int32_t level) override;
    void rtcPeerConnectionClosed(RtcPeerConnectionClient& client) override;
    void rtcPeerConnectionUpdateCursorWithPosition(RtcPeerConnectionClient& client, QPointF position) override;
    void rtcPeerConnectionUpdateCursorWithImageData(RtcPeerConnectionClient& client, const QByteArray& pngData,
                                                    QPointF position, QSizeF size) override;
    void remoteVideoViewDidChangeVideoViewSize(const RtcRemoteVideoView& view, QSizeF size) override;
    void remoteVideoViewDidChangeVideoViewSourceNumber(const RtcRemoteVideoView& view, const QString& number) override;

    // The same events without the raising client (what the overrides above
    // forward to), for connections that are not peer-connection clients.
    void handleLocalCandidate(const QString& candidate, const QString& mid, std::int32_t lineIndex);
    void handleIceConnectionState(RtcConnectionStateCode state, const std::optional<QString>& number);
    void handleConnectionClosed(const std::optional<QString>& number);

    // --- Signalling handlers (subscribed by registerXmppCallbacks) ---
    void handleLoginStatus(const nlohmann::json& extra);
    void handleIncomingOffer(const std::shared_ptr<XmppSDPItem>& item, const nlohmann::json& extra);
    // While `offer` rings: its answering connection, built ahead of the click.
    void prepareAnswer(const std::shared_ptr<XmppSDPItem>& offer);
    void handleAnswer(const std::shared_ptr<XmppSDPItem>& item, const nlohmann::json& extra);
    void handleRemoteCandidate(const std::optional<QString>& content, const nlohmann::json& extra);
    void handleRemoteDeviceStatus(const std::optional<QString>& content, const nlohmann::json& extra);
    void handleTerminate(const nlohmann::json& extra);
    // The server told that a session ended ("presence-unavailable"): when it
    // is the call's peer, the call ends as if the peer had hung up.
    void handlePeerUnavailable(const nlohmann::json& extra);
    void handleSynergy(const std::optional<QString>& content, const nlohmann::json& extra);
    void handleDialReply(bool success, const std::vector<std::shared_ptr<XmppUserItem>>& users);

private:
    explicit RtcManager(Collaborators collaborators);
    void construct();

    // Every listener, after the listener lock is released.
    template <class Event> void fanOut(Event&& event)
    {
        notifyDelegates<RTCClientProtocol>(lock_, signalDelegates, std::forward<Event>(event));
    }
    void print(const QString& line) const;
    void report(const nlohmann::json& record) const;
    RtcPeerConnectionClient::ReportLog reportLog() const;
    AcvP2P acvP2P() const;
    std::shared_ptr<XMPPClientPort> xmpp() const;
    bool fromCallPeer(const nlohmann::json& extra) const;
    // The call's peer's session, whatever the session identifier.
    bool isCallPeerSession(const QString& from) const;
    // The call is over on the peer's side: resources, listeners, share.
    void endedByPeer();

    void notifyCallResult(CallStatusCode code, const QVariantMap& details);
    void prepareOffer(const std::shared_ptr<XmppUserItem>& peer, const QVariantMap& details);
    void sendOffer(const std::shared_ptr<XmppUserItem>& peer, QVariantMap details, const std::optional<QString>& error,
                   const std::optional<QString>& sdp, const std::optional<QString>& type,
                   const std::optional<QString>& sessionId);
    // The offer message "session-initiate" to `peer`, sent by `own`.
    void sendCallOffer(const XmppUserItem& peer, const XmppUserItem& own, const std::optional<QString>& sessionId,
                       const std::optional<QString>& ver, const QString& mediaType, const std::optional<QString>& sdp,
                       const std::optional<QString>& type);
    void applyCameraEncoding(const std::shared_ptr<RtcMediaConnection>& connection);
    void finishAccept(CallStatusCode code, const CallResultHandler& complete);
    void sendAnswer(const QString& sdp, const QString& sdpType, const CallResultHandler& complete);
    void disconnectCall();
    // Sends "session-terminate" for `offer` with `reason` (1 busy, 2 decline).
    void sendTermination(const XmppSDPItem& offer, const std::optional<QString>& ver, std::uint64_t reason);
    // An offer is held or a call has its connection.
    bool busy() const;
    void seedMediaInfos();
    void switchChanged(bool& field, bool value, int switchKind);
    // Sends a share-state message; false (nothing sent) without the call's identity.
    bool sendShareState(std::uint64_t action);
    void notifyCaptureResult(bool success);
    void notifyShareSwitchResult(bool success);
    // The source and smoothness change of a switch: none when the source is
    // already the stored one, else whether it was switched.
    std::optional<bool> changeShareSource(std::int64_t desktopId, std::int64_t processId, bool isScreen,
                                          bool isFluency);
    void captureAttempt(int attempt);
    // ICE restarts of the call (RtcManagerIceRestart.cpp).
    void watchIceRestarts(const std::shared_ptr<RtcMediaConnection>& connection,
                          const std::shared_ptr<XmppUserItem>& peer);
    void sendIceRestartOffer(const std::shared_ptr<RtcMediaConnection>& connection,
                             const std::shared_ptr<XmppUserItem>& peer, const QString& sdp, const QString& type);
    // True when `item` offers again on the call in progress: it is answered.
    bool answerIceRestart(const std::shared_ptr<XmppSDPItem>& item, const nlohmann::json& extra);
    // True for an answer to a restart offer (the call was answered before).
    bool takeIceRestartAnswer();
    // True when the peer answered a restart offer with busy (a peer that
    // takes no second offer): the call goes on without further restarts.
    bool refusedIceRestart(const std::optional<QString>& content, const nlohmann::json& extra);
    void openWirelessShareConnection(const std::shared_ptr<XmppUserItem>& target, const ShareSource& source);
    void sendWirelessShareOffer(const std::shared_ptr<XmppUserItem>& target, const ShareSource& source,
                                const std::optional<QString>& error, const std::optional<QString>& sdp,
                                const std::optional<QString>& type, const std::optional<QString>& sessionId);

    const QString description_;
    std::shared_ptr<RtcMediaEngine> engine_;
    std::shared_ptr<RtcCameraCapture> capture_;
    rt::Clock* clock_;
    std::function<void(const QString&)> console_;
    const std::shared_ptr<MeetingDesktopCapture> desktopCapture_;
    const std::shared_ptr<ScreenRecorderPort> recorder_;

    // Listener set and its lock.
    mutable std::mutex lock_;
    MultiDelegateSet signalDelegates;
    std::weak_ptr<ShareInputProtocol> shareDelegate_;

    rx::Relay<RTCPresenceStatus> presenceSubject_{RTCPresenceStatus::online};

    // Every other field, held only for short reads and writes, never while
    // a listener, a connection or the signalling client is called.
    mutable std::recursive_mutex state_;
    std::shared_ptr<XMPPClientPort> xmppClient_;
    std::weak_ptr<RtcEnvironment> environment_;
    RTCPresenceStatus presence_ = RTCPresenceStatus::online;
    std::shared_ptr<RtcMediaConnectionFactory> peerConnectionFactory_;
    std::shared_ptr<RtcMediaConnection> upPeerConnectionClient_;
    // The answering connection made while a call rings, and its offer.
    std::shared_ptr<RtcMediaConnection> ringConnection_;
    std::shared_ptr<XmppSDPItem> ringOffer_;
    std::shared_ptr<XmppUserItem> curUser_;
    bool isCaller = false;
    std::optional<QString> sid_;
    std::optional<QString> jid;
    std::optional<QString> version;
    std::optional<QString> qpNumber;
    std::optional<QString> nickName;
    std::optional<QString> phoneNumber;
    std::shared_ptr<XmppSDPItem> recvSDP_;
    std::vector<Candidate> recvCandidates;
    CallMediaMode mode = CallMediaMode::av;
    bool muteSpeaker_ = false;
    bool muteMic_ = false;
    bool muteVideo_ = false;
    bool debugOSTag_ = true;
    rt::TimerHandle statsTimer;
    ShareSource shareSource_;
    bool isCloseMic_ = false;
    bool isCloseVideo_ = false;
    bool isRecvAudio_ = false;
    rt::TimerHandle captureRetry_;
    int iceRestartAnswersDue_ = 0;

    mutable std::recursive_mutex mediaInfosLock;
    std::map<QString, MediaInfo> mediaInfos_;
};
