#pragma once

#include "room_device/BYOMDiscoveredDevice.h"
#include "room_device/BYOMRemoteMediaDevice.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ExtensionActivator;
namespace rtc {
struct VideoFrame;
}

// The services the room-device model owns, as the model uses them. Each has
// one real implementation in this folder; tests put fakes in their place.

class ByomDiscoveryPort {
public:
    using StateHandler = std::function<void(bool searching, const QString& text)>;
    using DevicesHandler = std::function<void(const QList<BYOMDiscoveredDevice>&)>;
    using LogHandler = std::function<void(const QString&)>;

    virtual ~ByomDiscoveryPort();
    virtual void setOnStateChange(StateHandler handler) = 0;
    virtual void setOnDevicesChanged(DevicesHandler handler) = 0;
    virtual void setOnLog(LogHandler handler) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void clearDevices() = 0;
};

class ByomLinkPort {
public:
    using StateHandler = std::function<void(bool, const QString&)>;
    using CapabilitiesHandler = std::function<void(const BYOMRemoteDeviceCapabilities&)>;
    using TextHandler = std::function<void(const QString&)>;

    virtual ~ByomLinkPort();
    virtual void setOnConnectionStateChange(StateHandler handler) = 0;
    virtual void setOnCapabilitiesChanged(CapabilitiesHandler handler) = 0;
    virtual void setOnRTCStateChange(StateHandler handler) = 0;
    virtual void setOnLog(TextHandler handler) = 0;
    virtual void setOnOfferSDPReceived(TextHandler handler) = 0;
    virtual void setOnAnswerSDPReceived(TextHandler handler) = 0;
    virtual void setOnCandidateReceived(TextHandler handler) = 0;

    virtual void connect(const BYOMDiscoveredDevice& device) = 0;
    virtual void disconnect() = 0;
    virtual void sendJSON(const nlohmann::json& message) = 0;
    virtual void sendSignalling(std::uint8_t type, const QString& payload) = 0;
    virtual void reportRTCState(bool running, const QString& message) = 0;
    virtual void sendChangeDevice(const std::optional<BYOMRemoteMediaDevice>& camera,
                                  const std::optional<BYOMRemoteMediaDevice>& microphone,
                                  const std::optional<BYOMRemoteMediaDevice>& speaker) = 0;
    virtual void sendCandidate(const QString& sdp, const std::optional<QString>& mid, std::int32_t index) = 0;
};

class ByomWebRTCPort {
public:
    using TextHandler = std::function<void(const QString&)>;
    using CandidateHandler =
        std::function<void(const QString& sdp, const std::optional<QString>& sdpMid, std::int32_t sdpMLineIndex)>;
    // A BGRA frame (alpha 255, upright) and its time in nanoseconds.
    using VideoFrameHandler = std::function<void(const rtc::VideoFrame& frame, std::uint64_t timestampNs)>;
    using AudioHandler = std::function<void(const std::vector<float>& samples, int sampleRate)>;
    using StateHandler = std::function<void(bool ok, const QString& text)>;

    virtual ~ByomWebRTCPort();
    virtual void setOnLocalOfferSDP(TextHandler handler) = 0;
    virtual void setOnLocalAnswerSDP(TextHandler handler) = 0;
    virtual void setOnLocalCandidate(CandidateHandler handler) = 0;
    virtual void setOnRemoteVideoFrame(VideoFrameHandler handler) = 0;
    virtual void setOnRemoteAudioPCM(AudioHandler handler) = 0;
    virtual void setOnStateChange(StateHandler handler) = 0;
    virtual void setOnLog(TextHandler handler) = 0;
    virtual void setOnVirtualSpeakerState(StateHandler handler) = 0;

    virtual void createOffer() = 0;
    virtual void handleRemoteOffer(const QString& sdp) = 0;
    virtual void handleRemoteAnswer(const QString& sdp) = 0;
    virtual void addRemoteCandidate(const QString& json) = 0;
    virtual void stop() = 0;
};

class ByomVideoOutputPort {
public:
    using LogHandler = std::function<void(const QString&)>;

    virtual ~ByomVideoOutputPort();
    virtual void setOnLog(LogHandler handler) = 0;
    virtual void startOutput(const QString& message) = 0;
    // From the frame thread.
    virtual void write(const rtc::VideoFrame& frame, std::uint64_t timestampNs) = 0;
    virtual void stopOutput(const QString& message) = 0;
    // Whether the shared surface could be made; without it nothing is published.
    virtual bool hasSurfacePublisher() const = 0;
    virtual std::uint32_t surfaceID() const = 0;
    // Zeroes the surface and announces state 0 at once.
    virtual void clearSurface() = 0;
};

class ByomMicrophoneWriterPort {
public:
    virtual ~ByomMicrophoneWriterPort();
    virtual void clearRing() = 0;
    // Mono 48 kHz samples from any thread; dropped while the feeder is stopped.
    virtual void enqueueRealtimeSamples(const std::vector<float>& samples) = 0;
    // Both return once the feeder's thread has taken the change.
    virtual void startRealtimeFeeder() = 0;
    virtual void stopRealtimeFeeder(bool clearRing) = 0;
};

// Makes the room-device model's services.
struct ByomServices {
    std::function<std::unique_ptr<ByomDiscoveryPort>()> discovery;
    std::function<std::unique_ptr<ByomLinkPort>()> link;
    std::function<std::unique_ptr<ByomWebRTCPort>()> webRTC;
    std::function<std::unique_ptr<ByomVideoOutputPort>(qint64 frameRate)> videoOutput;
    // Null with the error's text when the ring cannot be made.
    std::function<std::unique_ptr<ByomMicrophoneWriterPort>(std::size_t capacityFrames, QString* error)>
        microphoneWriter;
    // Starts the camera extension's program; the default one when empty.
    std::function<std::unique_ptr<ExtensionActivator>()> extensionActivator;

    // The real services of this folder.
    static ByomServices real();
};
