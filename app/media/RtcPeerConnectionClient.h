#pragma once

#include "media/MouseDataDelegate.h"
#include "media/RtcPeerConnectionDelegate.h"
#include "media/RtcRemoteVideoView.h"

#include "webrtc/DataChannel.h"
#include "webrtc/MediaConstraints.h"
#include "webrtc/PeerConnectionObserver.h"
#include "webrtc/RtcConfiguration.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AudioInputDevices;
class MouseDataHandler;
class RtcCaptureController;
class RtcIceRestartWatch;

namespace rt {
class Clock;
}

namespace rtc {
class AudioTrack;
class MediaStreamTrack;
class PeerConnection;
class PeerConnectionFactory;
class RtpSender;
class SessionDescription;
class StatisticsReport;
class VideoTrack;
} // namespace rtc

// One peer connection of a call, a meeting stream or a share: builds the
// connection from ICE server texts, sends the local tracks that its media
// mask asks for, opens the remote-cursor channel, renders the remote video
// into its view, runs offers and answers and reports states, candidates,
// levels and the remote cursor to its delegate and to the log callback.
//
// Callers create, negotiate and disconnect a client from one thread at a
// time. Reports and completions come on the engine's threads.
class RtcPeerConnectionClient final : public rtc::PeerConnectionObserver,
                                      public MouseDataDelegate,
                                      public std::enable_shared_from_this<RtcPeerConnectionClient> {
public:
    using ReportLog = std::function<void(const nlohmann::json& dictionary)>;
    // Error text, SDP text, SDP type text and session id, each optional.
    using SdpCompletion =
        std::function<void(const std::optional<QString>& error, const std::optional<QString>& sdp,
                           const std::optional<QString>& type, const std::optional<QString>& sid)>;
    using ConnectionBlock = std::function<void(const std::shared_ptr<rtc::PeerConnection>& connection)>;
    using StatsCallback = std::function<void(const rtc::StatisticsReport& report)>;
    // SDP text and type text of an offer that restarts ICE.
    using IceRestartHandler = std::function<void(const QString& sdp, const QString& type)>;

    // Bits of the media mask.
    static constexpr std::int64_t kSendAudio = 1;
    static constexpr std::int64_t kSendVideo = 2;
    static constexpr std::int64_t kReceiveAudio = 4;
    static constexpr std::int64_t kReceiveVideo = 8;
    static constexpr std::int32_t kDefaultVideoTrackerCount = 3;

    static const QString kFailedDescription;      // "Failed to create session description"
    static const QString kDataChannelLabel;       // "data-channel"
    static const QString kBYOMVirtualMicrophone; // "ZUVANOR BYOM Audio"

    // On a shared factory. The mode shorthands 16 to 19 stand for 3, 12, 5 and 15.
    static std::shared_ptr<RtcPeerConnectionClient> create(std::shared_ptr<rtc::PeerConnectionFactory> factory,
                                                           std::weak_ptr<RtcPeerConnectionDelegate> delegate,
                                                           std::int64_t mode, ReportLog reportLog);
    // On a factory of its own.
    static std::shared_ptr<RtcPeerConnectionClient> create(std::weak_ptr<RtcPeerConnectionDelegate> delegate,
                                                           std::int64_t mode, ReportLog reportLog);
    ~RtcPeerConnectionClient() override;

    static std::int64_t maskForMode(std::int64_t mode);
    // One server per text: "url", "url1,url2", or "url,user,credential[,...]".
    static std::vector<rtc::IceServer> iceServersFromStrings(const QStringList& iceStrings);
    // The texts with every credential replaced by "***", for logs.
    static QStringList redactedIceStrings(const QStringList& iceStrings);

    // Negotiation. The completion of a created description is called once,
    // after the local description is set: with the SDP, its type and session
    // id, or with kFailedDescription. One still waiting when disconnect()
    // runs fails then.
    void offerCall(const QStringList& iceStrings, bool shouldCreateDataChannel, SdpCompletion completion);
    // The offer of a share publisher: share tracks, the data channel, nothing received.
    void shareOfferCall(const QStringList& iceStrings, SdpCompletion completion);
    // The answer is made when setRemoteSdp applies the offer.
    void answerCall(const QStringList& iceStrings);
    // The peer connection and its senders that answerCall with the same ICE
    // servers then uses, built ahead (while a call rings): the microphone's
    // track off until answerCall, the camera's bound to no capture, no
    // description, nothing sent.
    void prepareAnswer(const QStringList& iceStrings);
    // On the answering side a valid offer completes with the answer; on the
    // offering side only a failure completes. Without a connection it
    // completes at once with kFailedDescription.
    void setRemoteSdp(const QString& sdp, const QString& type, SdpCompletion completion);
    void setRemoteCandidate(const QString& candidate, const QString& mid, std::int32_t lineIndex);
    // An offer with new ICE credentials on the connection there is; the
    // completion as for offerCall, the answer comes back through setRemoteSdp.
    void restartIce(SdpCompletion completion);
    // An offering client then restarts ICE by itself when its connection goes
    // disconnected: at once, then every few seconds on `clock` (null: the
    // process clock) until it is back, fails or closes. Each offer goes to
    // `handler`; an empty handler turns this off.
    void setIceRestartHandler(IceRestartHandler handler, rt::Clock* clock = nullptr);
    // Applies a ready local description; a failure is not reported.
    void setLocalSdp(const rtc::SessionDescription& description);
    // Moves rendering of the remote view to `track` (nullptr: none).
    void setRemoteVideoTrack(std::shared_ptr<rtc::VideoTrack> track);
    // Opens the remote-cursor channel; its first "ts" message counts again.
    void createDataChannel();

    // Releases everything; the client is finished. A second call does nothing.
    void disconnect();
    void clearRemoteAudioTrack() {}

    // Local media.
    void createMediaSenders();
    void createShareMediaSenders();
    // The number of video tracks the next offer or answer sends; creation sets 3.
    void setupVideoTrackerCount(std::int32_t count);
    std::int32_t videoTrackerCount() const;
    // The constraints of the microphone a capture opens now (the chosen
    // one, else the default).
    rtc::MediaConstraints defaultMediaAudioConstraints();
    static rtc::MediaConstraints mediaAudioConstraintsBypassingProcessing(bool bypass);
    std::uint32_t inputAudioDeviceInUse();
    bool isBYOMVirtualAudioDevice(std::uint32_t deviceId);
    void replaceLocalAudioTrackBypassingProcessing(bool bypass);
    void setMicrophoneIndex(std::uint32_t deviceId);
    void setSpeakerIndex(std::uint32_t deviceId);
    void muteMic(bool mute);
    void muteSpeaker(bool mute);
    // Size, frame rate and maximum bit rate (kbit/s) of every encoding of `sender`;
    // a bit rate of 0 or below changes nothing.
    void setVideoWidth(std::int32_t width, std::int32_t height, std::int32_t fps, std::int32_t maxBitrate,
                       const std::shared_ptr<rtc::RtpSender>& sender);
    // Whether `sender` encodes and sends its track at all.
    void setVideoSenderActive(bool active, const std::shared_ptr<rtc::RtpSender>& sender);
    // Runs once per connection.
    void setVideoSizeWithExcuteBlock(const ConnectionBlock& block);
    void setVideoTrackerWithExcuteBlock(const ConnectionBlock& block);
    // Layered sizes of the client's own video senders.
    void setVideoSenderWidth(std::int32_t width, std::int32_t height);
    void setVideoSenderWidth(std::int32_t width, std::int32_t height, std::int32_t fps, std::int32_t maxBitrate,
                             const std::shared_ptr<rtc::PeerConnection>& connection);
    // Never called without a connection.
    void getStats(StatsCallback callback);
    void getStatisStats(StatsCallback callback);

    static rtc::MediaConstraints defaultPeerConnectionConstraints();
    rtc::MediaConstraints defaultOfferConstraints() const;
    rtc::MediaConstraints defaultAnswerConstraints() const;
    static rtc::MediaConstraints defaultShareOfferConstraints();

    // From the engine.
    void onIceConnectionChange(rtc::IceConnectionState state) override;
    void onConnectionChange(rtc::PeerConnectionState state) override;
    void onIceCandidate(const rtc::IceCandidate& candidate) override;
    void onDataChannel(std::shared_ptr<rtc::DataChannel> channel) override;
    void onTrack(std::shared_ptr<rtc::RtpTransceiver> transceiver) override;
    void dataChannelDidReceiveMessage(const rtc::DataChannel& channel, const rtc::DataBuffer& buffer);
    // From the cursor handler.
    void updateCursorWithImageData(const QByteArray& pngData, QPointF position, QSizeF size) override;
    void updateCursorWithPosition(QPointF position) override;

    // The label of a connection state in logs; empty for an unknown one.
    static QString connectionStateLabel(rtc::PeerConnectionState state);

    // Fields.
    bool initiator() const;
    bool lowSize() const;
    void setLowSize(bool lowSize);
    bool isResolutionSetted() const;
    bool isSettedTS() const;
    bool bypassesMicrophoneAudioProcessing() const;
    bool hasSelectedMicrophoneDevice() const;
    bool hasSelectedSpeakerDevice() const;
    std::uint32_t selectedMicrophoneDeviceID() const;
    std::uint32_t selectedSpeakerDeviceID() const;
    std::shared_ptr<rtc::PeerConnection> peerConnection() const;
    std::int64_t mode() const;
    std::shared_ptr<rtc::PeerConnectionFactory> factory() const;
    std::shared_ptr<RtcPeerConnectionDelegate> delegate() const;
    void setDelegate(std::weak_ptr<RtcPeerConnectionDelegate> delegate);
    std::shared_ptr<rtc::VideoTrack> remoteVideoTrack() const;
    std::vector<std::shared_ptr<rtc::VideoTrack>> localVideoTracks() const;
    std::shared_ptr<rtc::AudioTrack> localAudioTrack() const;
    std::shared_ptr<rtc::AudioTrack> remoteAudioTrack() const;
    // Made at creation; none after disconnect.
    std::optional<RtcRemoteVideoView> remoteVideoView() const;
    std::shared_ptr<RtcCaptureController> captureController() const;
    void setCaptureController(std::weak_ptr<RtcCaptureController> controller);
    std::shared_ptr<MouseDataHandler> mouseHandler() const;
    void setMouseHandler(std::shared_ptr<MouseDataHandler> handler);
    QString index() const;
    void setIndex(const QString& index);
    std::optional<QString> number() const;
    void setNumber(const std::optional<QString>& number);
    // The received pictures are shown in step with the received voice of the
    // same group (another connection's too); empty: this connection's own.
    void setSyncGroup(const QString& group);
    std::shared_ptr<rtc::DataChannel> dataChannel() const;
    ReportLog logCallback() const;
    void setLogCallback(ReportLog callback);

    // Plain setters of the fields (the managers set them directly).
    void setInitiator(bool value);
    void setIsResolutionSetted(bool value);
    void setIsSettedTS(bool value);
    void setBypassesMicrophoneAudioProcessing(bool value);
    void setHasSelectedMicrophoneDevice(bool value);
    void setHasSelectedSpeakerDevice(bool value);
    void setSelectedMicrophoneDeviceID(std::uint32_t value);
    void setSelectedSpeakerDeviceID(std::uint32_t value);
    void setPeerConnection(std::shared_ptr<rtc::PeerConnection> value);
    void setMode(std::int64_t value);
    void setFactory(std::shared_ptr<rtc::PeerConnectionFactory> value);
    void setLocalVideoTracks(std::vector<std::shared_ptr<rtc::VideoTrack>> value);
    void setLocalAudioTrack(std::shared_ptr<rtc::AudioTrack> value);
    void setRemoteAudioTrack(std::shared_ptr<rtc::AudioTrack> value);
    void setDataChannel(std::shared_ptr<rtc::DataChannel> value);

    // Where connections gather candidates and how they watch the peer; the
    // ICE servers come from the negotiation calls.
    void setBaseConfiguration(const rtc::RtcConfiguration& configuration);
    // The audio inputs for the room-device microphone check.
    void setAudioInputDevices(std::shared_ptr<AudioInputDevices> devices);

private:
    class ChannelObserver;

    RtcPeerConnectionClient(std::shared_ptr<rtc::PeerConnectionFactory> factory,
                            std::weak_ptr<RtcPeerConnectionDelegate> delegate, std::int64_t mode, ReportLog reportLog);

    void report(const nlohmann::json& dictionary) const;
    template <typename Fn> void tellDelegate(Fn&& fn);
    bool createPeerConnection(const QStringList& iceStrings);
    void openDataChannelWithHandler();
    void observeChannel(const std::shared_ptr<rtc::DataChannel>& channel);
    void makeLocalAudioTrack();
    void makeVideoTracks(std::int32_t first, std::int32_t last, bool share);
    void bindCaptureController(bool share);
    std::function<void(int)> localLevelObserver();
    void bindFirstVideoReceiver();
    void didCreateSessionDescription(std::optional<rtc::SessionDescription> description, const std::string& error,
                                     SdpCompletion completion);
    void didSetRemoteDescription(const std::string& error, SdpCompletion completion);
    void failDescription(const SdpCompletion& completion, const char* message);
    // The completion, callable once; disconnect() fails it if it still waits.
    SdpCompletion pendingCompletion(SdpCompletion completion);
    void failPendingCompletions();
    std::shared_ptr<rtc::PeerConnection> connection() const { return peerConnection(); }

    mutable std::mutex mutex_;
    struct PendingSdp;
    // Held here as well: a closing connection may drop its own copies first.
    std::vector<std::shared_ptr<PendingSdp>> pendingSdps_;
    bool initiator_ = false;
    std::optional<QStringList> preparedIce_; // the connection prepareAnswer built
    bool preparing_ = false;
    bool lowSize_ = false;
    bool isResolutionSetted_ = false;
    bool isSettedTS_ = false;
    bool bypassesMicrophoneAudioProcessing_ = false;
    bool micMuted_ = false; // the last muteMic, also for a track made later
    bool hasSelectedMicrophoneDevice_ = false;
    bool hasSelectedSpeakerDevice_ = false;
    std::uint32_t selectedMicrophoneDeviceID_ = 0;
    std::uint32_t selectedSpeakerDeviceID_ = 0;
    std::shared_ptr<rtc::PeerConnection> peerConnection_;
    std::int64_t mode_ = 0;
    std::shared_ptr<rtc::PeerConnectionFactory> factory_;
    std::weak_ptr<RtcPeerConnectionDelegate> delegate_;
    std::shared_ptr<rtc::VideoTrack> remoteVideoTrack_;
    std::vector<std::shared_ptr<rtc::VideoTrack>> localVideoTracks_;
    std::shared_ptr<rtc::AudioTrack> localAudioTrack_;
    std::shared_ptr<rtc::AudioTrack> remoteAudioTrack_;
    std::optional<RtcRemoteVideoView> remoteVideoView_;
    std::weak_ptr<RtcCaptureController> captureController_;
    std::shared_ptr<MouseDataHandler> mouseHandler_;
    QString index_;
    std::optional<QString> number_;
    QString syncGroup_;
    std::shared_ptr<rtc::DataChannel> dataChannel_;
    ReportLog logCallback_;
    std::int32_t videoTrackerCount_ = kDefaultVideoTrackerCount;
    // The section of the remote video stream the view shows, once one has
    // arrived (-1: a stream not paired with a section).
    std::optional<int> carryingVideoLine_;
    rtc::RtcConfiguration baseConfiguration_;
    std::shared_ptr<AudioInputDevices> audioInputDevices_;
    std::vector<std::shared_ptr<ChannelObserver>> channelObservers_;
    std::shared_ptr<RtcIceRestartWatch> iceRestartWatch_;

    // Serialises moves of the remote view between tracks; the renderer calls
    // made meanwhile may reach the view's delegate.
    std::recursive_mutex bindMutex_;
};
