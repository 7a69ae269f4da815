#pragma once

#include "meeting/MeetingDesktopCapture.h"
#include "meeting/SendSrsPlayParam.h"
#include "meeting/SendSrsPublishParam.h"
#include "meeting/SrsHttpSender.h"

#include "rtc/MultiDelegateSet.h"
#include "rtc/RtcRoomManagerPort.h"

#include "media/AcvConference.h"
#include "media/CallCodes.h"
#include "media/MediaInfo.h"
#include "media/RoomCodes.h"
#include "media/ShareCodes.h"
#include "media/RtcPeerConnectionDelegate.h"
#include "media/RtcRemoteVideoView.h"
#include "signalling/MemberOperateType.h"

#include "runtime/Clock.h"
#include "runtime/Subjects.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

class CaptureDevice;
class OtherReasonItem;
class QWidget;
class ScreenRecorderPort;
class Participants;
class UserReasonItem;
class XmppInviteRoomItem;
class RtcCameraCapture;
class RtcMediaConnection;
class RtcMediaConnectionFactory;
class RtcMediaEngine;
class SignalError;
class XmppJoinRoomItem;
class XmppRemoteVideoUrlItem;
namespace rtc {
class StatisticsReport;
}

// The meeting media manager: joins and leaves meetings over the signalling
// client, publishes the own camera and microphone to the meeting's media
// server, plays the other members' audio and the videos asked for, and
// resends failed exchanges with the media server.
//
// Every piece of meeting state lives on the main thread: signalling
// handlers, media-server replies and connection events move there before
// they touch it. The few values the facade reads from elsewhere are copied
// under a lock. Listeners are called after the listener lock is released.
class RtcRoomManager final : public RtcRoomManagerPort,
                             public RtcPeerConnectionDelegate,
                             public RtcRemoteVideoViewDelegate,
                             public std::enable_shared_from_this<RtcRoomManager> {
public:
    struct Collaborators {
        std::shared_ptr<RtcMediaEngine> engine;
        // The camera that feeds the publish connection.
        std::shared_ptr<RtcCameraCapture> capture;
        // The media server's HTTP interface; the bounded client when null.
        std::shared_ptr<SrsHttpSender> http;
        // Timers and wall time; the process clock when null.
        rt::Clock* clock = nullptr;
        // Receives the trace lines; standard output when empty.
        std::function<void(const QString& line)> console;
        int publishTimeoutMs = 15000;
        int playTimeoutMs = 60000;
        // The desktop capture of shares on the framework path; none: no
        // capturer (every attempt fails).
        std::shared_ptr<MeetingDesktopCapture> desktopCapture;
        // The screen recorder of the recorder path; none: no share can start there.
        std::shared_ptr<ScreenRecorderPort> recorder;
    };
    using RoomCompletion = std::function<void(RoomStatusCode code)>;
    // width, height, stream type
    using StreamSize = std::tuple<std::int32_t, std::int32_t, QString>;

    static const QString hostRole;   // "host"
    static const QString cohostRole; // "cohost"

    static std::shared_ptr<RtcRoomManager> shared();
    static std::shared_ptr<RtcRoomManager> create(Collaborators collaborators);
    ~RtcRoomManager() override;

    // --- RtcMediaManagerPort / RtcRoomManagerPort ---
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
    std::shared_ptr<XmppJoinRoomItem> roomModule() const override;
    std::optional<QString> roomNumber() const override;
    std::optional<QString> shareNumber() const override;
    bool muteVideo() const override;
    bool isVideoDataDeleted() const override;
    void setIsVideoDataDeleted(bool deleted) override;
    void setCurJid(const std::optional<QString>& jid) override;
    std::optional<QString> token() const override;
    void setToken(const std::optional<QString>& token) override;
    void resetStatus() override;
    void cleanRoomResource() override;
    void openCameraWhenAnswered(bool open, std::shared_ptr<CaptureDevice> device) override;

    // --- Joining and leaving ---
    void join(const QString& roomNumber, const QString& nickName, CallMediaMode mediaMode, const QString& password,
              bool isCloseMic, bool isCloseVideo, bool isStopRecvAudio, bool isScreenOnly,
              bool isWirelessScreenJoin, RoomCompletion completion) override;
    void rejoin(const QString& roomNumber, const QString& nickName, CallMediaMode mediaMode, const QString& password,
                bool isCloseMic, bool isCloseVideo, bool isStopRecvAudio, bool isScreenOnly,
                bool isWirelessScreenJoin, RoomCompletion completion) override;
    void refuse(const QString& roomNumber) override;
    void leave() override;
    void endMeeting() override;

    // --- Switches and devices ---
    RTCPresenceStatus presence() const;
    void setPresence(RTCPresenceStatus presence);
    bool muteSpeaker() const override;
    bool muteMic() const override;
    // The speaker reacts only to a change, microphone and camera to every write.
    void setMuteSpeaker(bool mute) override;
    void setMuteMic(bool mute) override;
    void setMuteVideo(bool mute) override;
    void setVideoSenderEnabled(bool enable) override;
    // The devices of the publish connection (main thread).
    void setSpeakerIndex(std::uint32_t deviceId) override;
    void setMicrophoneIndex(std::uint32_t deviceId) override;
    // The meeting's camera, whose frames the publish connection sends.
    void stopCapture() override;
    void startCapture(std::shared_ptr<CaptureDevice> device) override;
    QWidget* localVideoView() const override;
    void setLocalVideoMirror(bool isMirror) override;
    void shutdownMedia() override;
    // The room device's camera frames, pushed in while it stands in for the camera.
    bool isBYOMCameraActive() const override;
    void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::int64_t timestampNs) override;
    void stopCaptureForExternalCameraFrames() override;

    // --- Desktop sharing ---
    void startShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) override;
    void switchShareWindow(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) override;
    void startScreenCapture() override;
    void startScreenCapture(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency);
    void restartScreenCapture(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) override;
    void pauseResumeShare(bool pause) override;
    void stopShare() override;
    void setShareFluencyPreferred(bool isFluency) override;
    void stopShareCapture() override;
    void startSharePublish(bool initial = true);
    // The recorder path, by the one rule of the capture path.
    bool usesRecorderPath() const;
    QString sharePubUrl() const { return sharePubUrl_; }
    QString sharePubPort() const { return sharePubPort_; }
    std::int64_t desktopId() const { return desktopId_; }

    // --- Encodings and sizes ---
    bool isPortraitCapture() const;
    AcvConference acvConference() const;
    AcvValue orientedValue(const AcvValue& value) const;
    std::vector<AcvValue> encodeSendValues() const;
    std::vector<AcvValue> sortedEncodeSendValues() const;
    std::vector<AcvValue> publishEncodeValues() const { return sortedEncodeSendValues(); }
    std::optional<AcvValue> encodeValue(const std::optional<QString>& trackId, std::int64_t index) const;
    AcvValue cameraEncodeValue() const;
    void applyCameraEncodeValue() override;
    StreamSize resolution(RTCResolutionType type) const;
    QString ownNumber() const;
    bool isSharing() const;

    // --- Media-server exchange and its retry queues ---
    void sendSrsPublish(SendSrsPublishParam record);
    void sendSrsPlay(SendSrsPlayParam record);
    // Appends the record to its queue, then sends it.
    void queuePublish(SendSrsPublishParam record);
    void queuePlay(SendSrsPlayParam record);
    void startResendTimer();
    void resendDueRequests();
    std::vector<SendSrsPublishParam> failurePublishSdpParams() const { return failurePublishSdpParams_; }
    std::vector<SendSrsPlayParam> failurePlaySdpParams() const { return failurePlaySdpParams_; }
    bool resendTimerActive() const { return resendTimer_.isActive(); }

    // --- Connections ---
    void startLocalPublish(bool initial = true);
    // Whether the own publish was lost (its connection failed, or its
    // exchange with the media server was given up) and not reopened yet:
    // turning the microphone or the camera on opens it again, and an
    // attempt not connected within publishReopenBound is reported as a
    // failed publish. Main thread.
    bool publishLost() const { return publishLost_; }
    static constexpr rt::Millis publishReopenBound{10000};
    void addAudioPeerConnection(const std::shared_ptr<Participants>& member) override;
    void pullVideoStreams(const RemoteVideoList& list) override;
    void updateVideoPeerConnections(const RemoteVideoList& list);
    void removeAudioPeerConnection(const QString& number) override;
    void removeVideoPeerConnection(const QString& number);
    void sendChatMessage(const QString& say, const QString& type, const QString& toNumber) override;
    void changeNickName(const QString& nickName) override;
    // "number:width*height" of the own record and the wanted videos.
    QStringList recordRemoteVideoList(const RemoteVideoList& list) const override;

    std::shared_ptr<RtcMediaConnection> upPeerConnectionClient() const { return upPeerConnectionClient_; }
    std::shared_ptr<RtcMediaConnection> sharePeerConnectionClient() const { return sharePeerConnectionClient_; }
    std::map<QString, std::shared_ptr<RtcMediaConnection>> audioPeerConnectionClients() const
    {
        return audioPeerConnectionClients_;
    }
    std::map<QString, std::shared_ptr<RtcMediaConnection>> videoPeerConnectionClients() const
    {
        return videoPeerConnectionClients_;
    }
    std::shared_ptr<RtcMediaConnectionFactory> peerConnectionFactory() const { return peerConnectionFactory_; }
    std::shared_ptr<RtcMediaConnectionFactory> createPeerConnectionFactory();
    std::shared_ptr<RtcMediaConnectionFactory> createSharePeerConnectionFactory();
    std::map<QString, MediaInfo> mediaInfos() const;
    RemoteVideoList wantsVideoNumbers() const { return wantsVideoNumbers_; }
    QStringList addressChangedNumbers() const { return addressChangedNumbers_; }
    void addAddressChangedNumber(const QString& number);
    std::map<QString, int> retryForConnFailure() const { return retryForConnFailure_; }
    bool isStopRecvAudio() const override { return isStopRecvAudio_; }
    void setIsStopRecvAudio(bool stop) override { isStopRecvAudio_ = stop; }
    bool isScreenOnly() const { return isScreenOnly_; }
    CallMediaMode roomMediaMode() const { return roomMediaMode_; }
    QString selfNumber() const { return selfNumber_; }
    void setSelfNumber(const QString& number) { selfNumber_ = number; }
    QString curJid() const override;
    QString description() const { return description_; }

    // --- Signalling handlers (subscribed by registerXmppCallbacks) ---
    void onJoinRoomAnswer(bool status, const std::shared_ptr<XmppJoinRoomItem>& item, const nlohmann::json& extra,
                          const std::optional<SignalError>& error);
    void onJoinRoomReconnectAnswer(bool status, const std::shared_ptr<XmppJoinRoomItem>& item,
                                   const nlohmann::json& extra, const std::optional<SignalError>& error);
    static RoomStatusCode joinFailureCode(const std::optional<SignalError>& error, const nlohmann::json& extra);
    void onVideoUrlAnswer(const std::vector<std::shared_ptr<XmppRemoteVideoUrlItem>>& items);
    void onShareStreamJoinAnswer(const std::optional<QString>& content);
    void onRoomStatusByUser(const std::shared_ptr<UserReasonItem>& item, const nlohmann::json& extra);
    void onRoomStatusOther(const std::shared_ptr<OtherReasonItem>& item, const nlohmann::json& extra);
    void onMemberControl(const std::optional<QString>& content, const nlohmann::json& extra);
    // "msg_warn_srs_restart" (relocated false) and "msg_warn_srs_unavailable".
    void onSrsMoved(const std::optional<QString>& content, bool relocated);
    void relocateSrsConnections(const std::shared_ptr<XmppJoinRoomItem>& record, const QString& host,
                                const QString& port, const QString& newHost, const QString& newPort);
    // A member's sound or picture played anew after its server restarted or
    // moved (`key`: the member's number, or a video pull's key): a play that
    // brought nothing by `kRelocatedPlayBound` is made again, up to
    // `triesLeft` more times (the server may have answered it before the
    // member had published there again).
    static constexpr rt::Millis kRelocatedPlayBound{4000};
    static constexpr int kRelocatedPlayTries = 3;
    void watchRelocatedPlay(const QString& key, bool video, int triesLeft);
    void onLeaveRoomNotice(const nlohmann::json& extra);
    void onInviteAnswer(const std::optional<QString>& content);
    void onShareScreenJoinAnswer(bool status, const std::shared_ptr<XmppJoinRoomItem>& item);
    void onRoomClosed(const nlohmann::json& extra);
    void onDownlinkDisconnect(const nlohmann::json& extra);
    void onRoomInvitation(const std::shared_ptr<XmppInviteRoomItem>& item);
    void onJoinGrabbedByOther(const nlohmann::json& extra);
    void onTemporaryCohost(const std::optional<QString>& content, bool granted);

    // --- Statistics (the tick runs on the main thread) ---
    void pollMediaStats();
    void parseUpStats(const rtc::StatisticsReport& report);
    void parseShareStats(const rtc::StatisticsReport& report);
    void parsePullStats(const rtc::StatisticsReport& report, const std::shared_ptr<RtcMediaConnection>& connection,
                        bool audio);
    bool statsTimerActive() const;

    // --- Invitation and wireless-share status ---
    void invite(const QStringList& numbers, const QString& idType) override;
    void notifyWirelessShareStatus(bool isSuccess, const WirelessShareCode& code) override;
    // --- Wireless screen sharing into a room ---
    void startWirelessShare(const QString& qpNumber, const QString& roomNumber, std::int64_t desktopId,
                            std::int64_t processId, bool isScreen, bool isFluency, const QString& nickName,
                            bool isCloseMic, bool isCloseVideo, bool isRecvAudio, bool isMultiShare) override;
    // The reply to the share member's admission (any thread).
    void handleWirelessShareReply(const std::optional<QString>& content, bool isMultiShare);
    // The code of a refused admission: roomNotExists, notAllowPS, joinLock, else other.
    static WirelessShareCode wirelessShareRefusal(const nlohmann::json& body);

    // --- Connection state (events are moved to the main thread) ---
    struct Identified {
        QString number;
        RTCConnectionType kind = RTCConnectionType::none;
        std::shared_ptr<RtcMediaConnection> connection;
    };
    // `source`: what a connection's events name (RtcMediaConnection::eventSource).
    Identified identifyConnection(const void* source) const;
    void handleIceConnectionState(const void* source, RtcConnectionStateCode state);

    // --- Connection and view events ---
    void rtcPeerConnectionDidChangeIceConnectionState(RtcPeerConnectionClient& client,
                                                      RtcConnectionStateCode state) override;
    void rtcPeerConnectionDidChangeAudioLevel(RtcPeerConnectionClient& client, std::int32_t level,
                                              const QString& sourceNumber) override;
    void rtcPeerConnectionDidChangeLocalAudioLevel(RtcPeerConnectionClient& client, std::int32_t level) override;
    void remoteVideoViewDidChangeVideoViewSize(const RtcRemoteVideoView& view, QSizeF size) override;
    void remoteVideoViewDidChangeVideoViewSourceNumber(const RtcRemoteVideoView& view, const QString& number) override;
    void rtcPeerConnectionUpdateCursorWithPosition(RtcPeerConnectionClient& client, QPointF position) override;
    void rtcPeerConnectionUpdateCursorWithImageData(RtcPeerConnectionClient& client, const QByteArray& pngData,
                                                    QPointF position, QSizeF size) override;

private:
    explicit RtcRoomManager(Collaborators collaborators);
    void construct();

    // Every listener, after the listener lock is released.
    template <class Event> void fanOut(Event&& event)
    {
        notifyDelegates<RTCClientProtocol>(lock_, signalDelegates, std::forward<Event>(event));
    }
    void print(const QString& line) const;
    std::shared_ptr<RtcEnvironment> environment() const;
    void report(const nlohmann::json& record) const;
    void reportMessage(const QString& message) const;
    std::function<void(const nlohmann::json&)> reportLog() const;
    rt::Clock& clock() const;
    double nowSeconds() const;
    std::shared_ptr<XMPPClientPort> xmpp() const;
    std::weak_ptr<RtcPeerConnectionDelegate> connectionDelegate();
    void runOnMain(std::function<void(RtcRoomManager&)> work);
    void setRoomNumber(const std::optional<QString>& number);
    void storeJoin(const QString& room, CallMediaMode mediaMode, bool isStopRecvAudio, bool isScreenOnly,
                   bool isWirelessScreenJoin, RoomCompletion completion);
    void setRoomModule(std::shared_ptr<XmppJoinRoomItem> item);
    void sendMemberOperate(MemberOperateType type);
    void completeRoom(RoomStatusCode code);

    // Exchange.
    void handleSrsPublishReply(const SrsHttpSender::Reply& reply, const SendSrsPublishParam& record);
    void handleSrsPlayReply(const SrsHttpSender::Reply& reply, const SendSrsPlayParam& record);
    // `final`: a server that answered and never finished is not asked again.
    void handleSrsPublishFailure(const SendSrsPublishParam& record, bool final = false);
    void handleSrsPlayFailure(const SendSrsPlayParam& record, bool final = false);
    void giveUpSrsPublish(const SendSrsPublishParam& entry);
    void giveUpSrsPlay(const SendSrsPlayParam& entry);
    // A media server's answer the connection could not apply: the exchange
    // failed after all.
    void onPublishAnswerRefused(const SendSrsPublishParam& record, const QString& error);
    void onPlayAnswerRefused(const SendSrsPlayParam& record, const QString& error);
    // Drops the pull connection a record was made for, so that it can be made again.
    void dropPlayConnection(const SendSrsPlayParam& record);
    std::shared_ptr<RtcMediaConnection> publishTarget(const SendSrsPublishParam& record) const;
    std::shared_ptr<RtcMediaConnection> playTarget(const SendSrsPlayParam& record) const;
    void postSrs(const QString& host, const QString& port, const QString& path, const nlohmann::json& body,
                 int timeoutMs, SrsHttpSender::Completion done);

    // Connections.
    void reopenLostPublish();
    void publishReopenTimedOut();
    void onPublishOffer(bool initial, const std::weak_ptr<RtcMediaConnection>& connection,
                        const std::optional<QString>& error, const std::optional<QString>& sdp);
    void onAudioPullOffer(const std::weak_ptr<RtcMediaConnection>& connection,
                          const std::shared_ptr<Participants>& member, const std::optional<QString>& error,
                          const std::optional<QString>& sdp, const std::optional<QString>& type,
                          const std::optional<QString>& sid);
    void onVideoPullOffer(const std::weak_ptr<RtcMediaConnection>& connection, const QString& key,
                          const std::shared_ptr<Participants>& member, const StreamSize& size,
                          const std::optional<QString>& error, const std::optional<QString>& sdp,
                          const std::optional<QString>& type, const std::optional<QString>& sid);
    std::shared_ptr<RtcMediaConnection> createVideoPeerConnection(const QString& key,
                                                                  const std::shared_ptr<Participants>& member,
                                                                  const StreamSize& size);
    void closeVideoConnection(const std::shared_ptr<RtcMediaConnection>& connection);
    std::shared_ptr<Participants> member(const QString& number) const;
    std::vector<std::shared_ptr<Participants>> members() const;
    // The layer of a member's video for a wanted size: none when the member
    // publishes a layer list that cannot be read.
    StreamSize streamSize(const std::shared_ptr<Participants>& member, RTCResolutionType type) const;
    std::optional<std::int32_t> requestHeight(const std::shared_ptr<Participants>& member,
                                              RTCResolutionType type) const;
    void applyJoinAnswer(const std::shared_ptr<XmppJoinRoomItem>& item, const nlohmann::json& extra);
    void applyRejoinAnswer(const std::shared_ptr<XmppJoinRoomItem>& item, const nlohmann::json& extra);
    void openAudioPulls(const std::shared_ptr<XmppJoinRoomItem>& item);
    void connectWirelessShare(const QString& number, const QString& roomId, const QString& host, const QString& port,
                              bool isMultiShare);
    void publishWirelessShare(const std::shared_ptr<RtcMediaConnection>& connection, bool isMultiShare,
                              const QString& host, const QString& port, const QString& number, const QString& roomId,
                              const QString& sdp);
    void onShareOffer(bool initial, const std::weak_ptr<RtcMediaConnection>& connection,
                      const std::optional<QString>& error, const std::optional<QString>& sdp);
    void captureAttempt(int attempt);
    void notifyCaptureResult(bool success);
    void notifyShareSwitchResult(bool success);
    void notifyShareStatus(ScreenShareCode code);
    // A failed pull played anew; `fellSilentAlone`: while the meeting's
    // other streams go on.
    void reopenPull(const Identified& failed, bool fellSilentAlone);
    // Whether a connection of the meeting other than `failed` is connected.
    bool otherConnectionsUp(const std::shared_ptr<RtcMediaConnection>& failed) const;
    void sendPlayNotice(const QString& qpNumber, const QString& vStreamProperty);
    bool isCurrentRoom(const nlohmann::json& extra) const;
    void applyRoomStatusByUser(const std::shared_ptr<UserReasonItem>& item, std::uint64_t code,
                               const std::shared_ptr<XmppJoinRoomItem>& record);
    void applyRoomStatusOther(const std::shared_ptr<OtherReasonItem>& item, std::uint64_t code,
                              const std::shared_ptr<XmppJoinRoomItem>& record);
    // The member a change record names, with the stream address the meeting
    // already holds (its roster entry's, else the room's media server) where
    // the record names none.
    std::shared_ptr<Participants> withHeldAddress(const std::shared_ptr<Participants>& changed,
                                                  const std::shared_ptr<Participants>& entry,
                                                  const XmppJoinRoomItem& record) const;
    // A member changed: its plays that were given up are tried again.
    // Whether the member's video is among the wanted streams.
    bool wantsVideoOf(const QString& number) const;
    void retryGivenUpPlays(const QString& number, const std::shared_ptr<Participants>& entry,
                           const XmppJoinRoomItem& record);

    const QString description_;
    std::shared_ptr<RtcMediaEngine> engine_;
    std::shared_ptr<RtcCameraCapture> capture_;
    std::shared_ptr<SrsHttpSender> http_;
    rt::Clock* clock_;
    std::function<void(const QString&)> console_;
    int publishTimeoutMs_;
    int playTimeoutMs_;
    std::shared_ptr<MeetingDesktopCapture> desktopCapture_;
    std::shared_ptr<ScreenRecorderPort> recorder_;
    rt::TimerHandle captureRetry_;
    bool publishLost_ = false;
    rt::TimerHandle publishReopenWatch_;
    // By pull key: the check of a play made anew after a server move; the
    // members whose video waits to be pulled anew after one.
    std::map<QString, rt::TimerHandle> relocatedPlayWatches_;
    std::set<QString> relocatedVideoNumbers_;

    // Listener set and its lock.
    mutable std::mutex lock_;
    MultiDelegateSet signalDelegates;
    std::weak_ptr<ShareInputProtocol> shareDelegate_;

    rx::Relay<RTCPresenceStatus> presenceSubject_{RTCPresenceStatus::online};

    // What the facade may read from any thread.
    mutable std::recursive_mutex state_;
    std::shared_ptr<XMPPClientPort> xmppClient_;
    std::weak_ptr<RtcEnvironment> environment_;
    RTCPresenceStatus presence_ = RTCPresenceStatus::online;
    QString token_;
    QString curJid_;
    std::shared_ptr<XmppJoinRoomItem> roomModule_;
    std::optional<QString> roomNumber_;
    QString shareNumber_;
    std::optional<QString> sid_;
    bool isVideoDataDeleted_ = false;
    bool debugOSTag_ = true;
    bool muteSpeaker_ = false;
    bool muteMic_ = true;
    bool muteVideo_ = true;

    rt::TimerHandle statsTimer_;

    // Main thread only.
    std::shared_ptr<RtcMediaConnectionFactory> peerConnectionFactory_;
    std::shared_ptr<RtcMediaConnection> upPeerConnectionClient_;
    std::map<QString, std::shared_ptr<RtcMediaConnection>> audioPeerConnectionClients_;
    std::map<QString, std::shared_ptr<RtcMediaConnection>> videoPeerConnectionClients_;
    std::shared_ptr<RtcMediaConnection> sharePeerConnectionClient_;
    CallMediaMode roomMediaMode_ = CallMediaMode::av;
    RemoteVideoList wantsVideoNumbers_;
    QStringList addressChangedNumbers_;
    std::vector<SendSrsPlayParam> failurePlaySdpParams_;
    // Members whose audio or video play was given up, until their next change.
    std::set<QString> givenUpPlays_;
    std::vector<SendSrsPublishParam> failurePublishSdpParams_;
    rt::TimerHandle resendTimer_;
    std::map<QString, int> retryForConnFailure_;
    // Connections whose last report was that they connected.
    std::set<std::weak_ptr<RtcMediaConnection>, std::owner_less<std::weak_ptr<RtcMediaConnection>>>
        connectedConnections_;
    RoomCompletion roomCompletionHandler_;
    QString shareName_;
    QString sharePubUrl_;
    QString sharePubPort_;
    QString selfNumber_;
    std::int64_t desktopId_ = 0;
    std::int64_t processId_ = 0;
    bool isScreen_ = false;
    bool isFluency_ = false;
    bool isCloseMic_ = true;
    bool isCloseVideo_ = true;
    bool isRecvAudio_ = false;
    bool isStopRecvAudio_ = false;
    bool isScreenOnly_ = false;
    bool isWirelessScreenJoin_ = false;
    // The camera the next join's answer opens (openCameraWhenAnswered), and
    // whether it opened it: the meeting's end closes it even while the
    // camera has not been turned on yet.
    bool joinCameraWanted_ = false;
    bool joinCameraOnAnswer_ = false; // the join waited for opens it
    std::shared_ptr<CaptureDevice> joinCamera_;
    bool joinCameraOpen_ = false;

    mutable std::recursive_mutex mediaInfosLock;
    std::map<QString, MediaInfo> mediaInfos_;
};
