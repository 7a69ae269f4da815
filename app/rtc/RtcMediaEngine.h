#pragma once

#include "media/RtcPeerConnectionClient.h"
#include "media/RtcRemoteVideoView.h"

#include <QMetaType>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CaptureDevice;
class MouseDataHandler;
class QWidget;
class RtcCaptureController;
class RtcPeerConnectionDelegate;
class RtcRemoteVideoView;
class RtcRemoteVideoViewDelegate;
namespace rtc {
class VideoFrameBuffer;
}

// What both media managers use of one peer connection. The real one wraps
// an RtcPeerConnectionClient; tests record the calls and raise the events
// through the manager's delegate themselves.
class RtcMediaConnection {
public:
    using SdpCompletion = RtcPeerConnectionClient::SdpCompletion;

    virtual ~RtcMediaConnection();

    virtual void offerCall(const QStringList& iceStrings, bool shouldCreateDataChannel, SdpCompletion completion) = 0;
    virtual void answerCall(const QStringList& iceStrings) = 0;
    // Builds the answering side's connection ahead of answerCall with the
    // same ICE servers (while a call rings); sends and opens nothing.
    virtual void prepareAnswer(const QStringList& iceStrings) = 0;
    virtual void setRemoteSdp(const QString& sdp, const QString& type, SdpCompletion completion) = 0;
    virtual void setRemoteCandidate(const QString& candidate, const QString& mid, std::int32_t lineIndex) = 0;
    // The camera capture whose frames the connection sends (may be null).
    virtual void setCaptureController(std::shared_ptr<RtcCaptureController> controller) = 0;
    virtual std::shared_ptr<MouseDataHandler> mouseHandler() const = 0;
    virtual std::optional<RtcRemoteVideoView> remoteVideoView() const = 0;
    virtual void setRemoteVideoViewDelegate(std::weak_ptr<RtcRemoteVideoViewDelegate> delegate) = 0;
    virtual void muteMic(bool mute) = 0;
    virtual void muteSpeaker(bool mute) = 0;
    // The audio devices (the audio module's ids) the connection captures and plays with.
    virtual void setMicrophoneIndex(std::uint32_t deviceId) = 0;
    virtual void setSpeakerIndex(std::uint32_t deviceId) = 0;
    // Size, frame rate and bit rate (kbit/s) of the first video sender, once
    // per connection; the other video senders send nothing.
    virtual void applyVideoSenderEncoding(std::int32_t width, std::int32_t height, std::int32_t fps,
                                          std::int32_t maxBitrate) = 0;
    virtual std::optional<QString> number() const = 0;
    virtual void setNumber(const std::optional<QString>& number) = 0;
    // The received pictures are shown in step with the received voice of the
    // same group (another connection's too); by default the connection's own.
    virtual void setSyncGroup(const QString& group) = 0;
    virtual void clearRemoteAudioTrack() = 0;
    virtual void disconnect() = 0;
    // The offering side restarts ICE by itself while the connection is
    // disconnected; each new offer goes to `handler` (none: off). Timing on
    // `clock`, the process clock when null.
    virtual void setIceRestartHandler(RtcPeerConnectionClient::IceRestartHandler handler, rt::Clock* clock) = 0;

    // --- Meeting and share connections ---
    struct VideoSenderEncoding {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t fps = 0;
        std::int32_t maxBitrate = 0;
    };
    // Asked once per video sender, in the connection's order, with the
    // sender's track id and position; none leaves the sender as it is.
    using SenderEncodingChooser =
        std::function<std::optional<VideoSenderEncoding>(const std::optional<QString>& trackId, std::int32_t index)>;
    // The number of video tracks the next offer sends.
    virtual void setupVideoTrackerCount(std::int32_t count) = 0;
    virtual void setIndex(const QString& index) = 0;
    virtual void applyVideoSenderEncodings(const SenderEncodingChooser& choose) = 0;
    // Forgets that the sender encoding was applied, so that the next one is.
    virtual void clearVideoSenderEncodingMark() = 0;
    // Enables or disables every video sender's track but the last one.
    virtual void setVideoSenderEnabled(bool enable) = 0;
    // The offer of a share publisher (share tracks and the data channel).
    virtual void shareOfferCall(const QStringList& iceStrings, SdpCompletion completion) = 0;
    // The client that the connection's events name.
    virtual const void* eventSource() const { return this; }
    // A statistics report, delivered on the media thread; a connection without
    // a live peer connection never answers.
    virtual void getStatisStats(RtcPeerConnectionClient::StatsCallback callback) = 0;
};

// A peer-connection factory: every connection it makes shares its sources.
class RtcMediaConnectionFactory {
public:
    virtual ~RtcMediaConnectionFactory();
    virtual std::shared_ptr<RtcMediaConnection> createConnection(std::weak_ptr<RtcPeerConnectionDelegate> delegate,
                                                                 std::int64_t mode,
                                                                 RtcPeerConnectionClient::ReportLog reportLog) = 0;
};

// The media engine as the managers start it: field trials, one-time
// initialisation and new factories.
class RtcMediaEngine {
public:
    virtual ~RtcMediaEngine();
    // Kept as settings; the engine has no trial of its own to switch.
    virtual void initFieldTrialDictionary(const std::map<std::string, std::string>& trials) = 0;
    // Initialises the media framework (once per process, later calls do nothing).
    virtual void initializeSSL() = 0;
    virtual std::shared_ptr<RtcMediaConnectionFactory> createPeerConnectionFactory() = 0;
};

// The camera capture of a call or a meeting, as the managers drive it.
class RtcCameraCapture {
public:
    virtual ~RtcCameraCapture();
    virtual void setVideoTarget(std::int32_t width, std::int32_t height, std::int32_t fps, std::int32_t bitrate) = 0;
    // Points the share output at the camera output (the frame consumer of the current connection).
    virtual void shareIntoCameraOutput() = 0;
    virtual void setMouseHandler(std::shared_ptr<MouseDataHandler> handler) = 0;
    // The given camera, or the one the capture picks when none is given.
    virtual void startCapture(std::shared_ptr<CaptureDevice> device) = 0;
    virtual void stopCapture() = 0;
    // Stops the camera but keeps taking frames pushed from outside.
    virtual void stopCaptureForExternalCameraFrames() = 0;
    virtual void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::int64_t timestampNs) = 0;
    // The preview (null when there is none) and its mirroring.
    virtual QWidget* view() const = 0;
    virtual void setMirror(bool isMirror) = 0;
    // The real controller, handed to connections; null in tests.
    virtual std::shared_ptr<RtcCaptureController> controller() const = 0;
};

