#pragma once

#include "room_device/BYOMDiscoveredDevice.h"
#include "room_device/BYOMRemoteMediaDevice.h"
#include "room_device/ByomServices.h"
#include "runtime/Clock.h"
#include "runtime/Subjects.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

class BYOMSessionControl;
class ExtensionActivationRequest;
class ExtensionActivator;
class RtcClientPort;
class VirtualAudioTestToneSource;
struct ExtensionActivationError;
struct ExtensionProperties;
namespace rtc {
struct VideoFrame;
}

// The one object through which the desktop uses a meeting-room device: owns
// discovery, the signalling link, the WebRTC session, the video output of the
// virtual camera and the virtual microphone's writer, publishes what the
// room-device page shows and keeps the activity log.
//
// Lives on the GUI thread. Every callback it gives away holds it weakly and
// does nothing once it is gone. The device's video and audio arrive on the
// WebRTC client's threads and are routed from there: every frame to the
// virtual camera and, while a meeting uses the room-device camera, the newest
// one to the meeting; the audio into the virtual microphone while its output
// is on.
class HostAppModel final : public QObject {
public:
    static constexpr std::size_t virtualAudioCapacityFrames = 96000;
    static constexpr qint64 videoOutputFrameRate = 30;
    static constexpr int remoteAudioSampleRate = 48000;
    // Older lines fall off beyond this.
    static constexpr int activityLogLimit = 2000;

    // The delayed steps of session control: one pending item per kind.
    enum class WorkItem { offer, answerTimeout, reconnect, rtcRestart, mediaStart };

    // `rtcClient` is the facade whose meeting may take the device's camera;
    // none leaves the video to the virtual camera alone.
    explicit HostAppModel(std::shared_ptr<RtcClientPort> rtcClient, ByomServices services = ByomServices::real(),
                          QObject* parent = nullptr);
    ~HostAppModel() override;
    HostAppModel(const HostAppModel&) = delete;
    HostAppModel& operator=(const HostAppModel&) = delete;

    // Published state, written on the GUI thread only.
    const rx::Relay<bool> isRequestInFlight{false};
    const rx::Relay<QString> extensionStatus{QStringLiteral("尚未查询")};
    const rx::Relay<QString> virtualAudioStatus{QStringLiteral("虚拟麦克风尚未输出音频")};
    const rx::Relay<bool> isOutputtingVirtualAudio{false};
    const rx::Relay<QString> virtualSpeakerStatus{QStringLiteral("虚拟扬声器尚未开始转发")};
    const rx::Relay<QString> byomDiscoveryStatus{QStringLiteral("尚未搜索 BYOM 设备")};
    const rx::Relay<bool> isDiscoveringBYOMDevices{false};
    const rx::Relay<QList<BYOMDiscoveredDevice>> discoveredBYOMDevices{{}};
    const rx::Relay<std::optional<QString>> selectedBYOMDeviceID{std::nullopt};
    const rx::Relay<QString> byomTCPStatus{QStringLiteral("尚未连接 BYOM TCP 服务")};
    const rx::Relay<bool> isConnectingBYOMTCP{false};
    const rx::Relay<bool> isBYOMTCPConnected{false};
    const rx::Relay<QString> byomRTCStatus{QStringLiteral("RTC 尚未建立")};
    const rx::Relay<bool> isBYOMRTCStarted{false};
    const rx::Relay<QList<BYOMRemoteMediaDevice>> remoteBYOMCameras{{}};
    const rx::Relay<QList<BYOMRemoteMediaDevice>> remoteBYOMMicrophones{{}};
    const rx::Relay<QList<BYOMRemoteMediaDevice>> remoteBYOMSpeakers{{}};
    const rx::Relay<std::optional<QString>> selectedRemoteBYOMCameraID{std::nullopt};
    const rx::Relay<std::optional<QString>> selectedRemoteBYOMMicrophoneID{std::nullopt};
    const rx::Relay<std::optional<QString>> selectedRemoteBYOMSpeakerID{std::nullopt};
    // Newest first.
    const rx::Relay<QStringList> activityLog{{}};
    // The camera program found no loopback camera device to write to at its
    // last start: it waits for one (the page shows why).
    const rx::Relay<bool> isWaitingForCameraDevice{false};
    // The camera program started for the page ended and is not back (it is
    // being started again, or could not be).
    const rx::Relay<bool> isRoomCameraUnavailable{false};
    // The sound bridge of the virtual microphone ended and is not back (the
    // installer's state, given by the application).
    const rx::Relay<bool> isRoomMicrophoneUnavailable{false};
    // The last call got no media from the device in time and was ended;
    // cleared by the next connect or disconnect.
    const rx::Relay<bool> hasBYOMCallFailed{false};
    // The connected device's link was lost and is being reconnected: nothing
    // feeds the room's microphone or plays its speaker until it is back.
    const rx::Relay<bool> isBYOMDeviceAway{false};

    ByomDiscoveryPort& byomDiscoveryService() const { return *discovery_; }
    ByomLinkPort& byomTCPClientService() const { return *link_; }
    ByomWebRTCPort& byomWebRTCClient() const { return *webRTC_; }
    ByomVideoOutputPort& videoOutputService() const;
    // None when the ring could not be made.
    ByomMicrophoneWriterPort* virtualAudioWriter() const;
    VirtualAudioTestToneSource* virtualAudioTestToneSource() const { return toneSource_.get(); }
    const std::optional<QString>& virtualAudioInitializationError() const;

    // Session control: choosing a device, its link, the call, and bringing
    // both back after a loss.
    std::optional<BYOMDiscoveredDevice> selectedBYOMDevice() const;
    void selectBYOMDevice(const BYOMDiscoveredDevice& device);
    void connectSelectedBYOMDevice();
    void disconnectBYOMTCP();
    void clearBYOMDevices();
    void startBYOMRTC();
    void stopBYOMRTC();
    void sendRemoteBYOMDeviceSelection();

    // "[<UTC time>] <message>" at the top of the log. From another thread the
    // line is added once the GUI loop runs, together with every other line
    // that came from other threads meanwhile.
    void appendActivityLog(const QString& message);

    // Media routing. The two handlers run on the WebRTC client's threads.
    void handleRemoteVideoFrame(const rtc::VideoFrame& frame, std::uint64_t timestampNs);
    void handleRemoteAudioPCM(const std::vector<float>& samples, int sampleRate);
    // Remote audio output on or off; each waits for the microphone's feeder.
    void prepareRemoteAudioOutput();
    void stopRemoteAudioOutput(const QString& status);
    void stopVirtualMicrophoneOutput();
    // A call starts: the device's first video frame or sound after this
    // ends the media wait of session control.
    void expectRemoteMedia();
    // Forgets the frame waiting for the meeting; a worker already on its way
    // finds nothing.
    void dropPendingRTCDirectFrame();
    bool hasPendingRTCDirectFrame() const;

    // Runs `step` on the GUI thread after `delay`, replacing (and cancelling)
    // the item of that kind; nothing runs once the model is gone.
    void scheduleWorkItem(WorkItem kind, rt::Millis delay, std::function<void(HostAppModel&)> step);
    // Cancels and clears the item of that kind.
    void cancelWorkItem(WorkItem kind);
    bool hasPendingWorkItem(WorkItem kind) const;

    // Activation of the camera extension, as the room-device page runs it
    // each time it shows: the embedded extensions into the log, then one
    // activation request, unless the last one is still under way; the
    // setting "VirtualCamera/sink" chooses where the program writes
    // (HostAppModelExtension.cpp). While the page shows, a program it
    // started that ends is started again after 1, 2 and 4 s, then given up.
    // The page's disappearance cancels both.
    static const QString extensionBundleIdentifier; // "com.yoq.virtualcamera.extension"
    ExtensionActivator& extensionActivator() const { return *extensionActivator_; }
    void activateCameraExtension();
    void cancelCameraExtensionActivation();
    bool hasPendingCameraExtensionActivation() const { return pendingActivation_ != nullptr; }
    void logEmbeddedSystemExtensions();
    QStringList embeddedExtensionURLs() const;
    std::optional<QString> matchingExtensionURL() const;
    void submitExtensionRequest(const std::shared_ptr<ExtensionActivationRequest>& request, const QString& action);
    static QString extensionFailureText(const ExtensionActivationError& error);
    // The request's reports.
    void requestActionForReplacingExtension(const ExtensionProperties& existing, const ExtensionProperties& extension);
    void requestNeedsUserApproval();
    void requestDidFinishWithResult(int result);
    void requestDidFailWithError(const ExtensionActivationError& error);
    void requestFoundProperties(const std::vector<ExtensionProperties>& properties);

private:
    class Route;

    void installCallbacks();
    void remoteMediaStarted(std::uint64_t generation);
    // Oldest first; one publication for all of them.
    void addLogEntries(const QStringList& messages);

    // Reports of the services, on the GUI thread; session control takes
    // them further.
    void handleDiscoveredDevicesChanged(const QList<BYOMDiscoveredDevice>& devices);
    void handleTCPConnectionStateChange(bool isConnected, const QString& message);
    void handleRemoteCapabilitiesChanged(const BYOMRemoteDeviceCapabilities& capabilities);
    void handleRemoteOfferSDP(const QString& sdp);
    void handleRemoteAnswerSDP(const QString& sdp);
    void handleLocalOfferSDP(const QString& sdp);
    void handleWebRTCStateChange(bool isStarted, const QString& message);

    std::shared_ptr<Route> route_;
    std::unique_ptr<ByomDiscoveryPort> discovery_;
    std::unique_ptr<ByomLinkPort> link_;
    std::unique_ptr<ByomWebRTCPort> webRTC_;
    std::unique_ptr<VirtualAudioTestToneSource> toneSource_;
    std::unique_ptr<ExtensionActivator> extensionActivator_;
    // The arguments the activator was made with, when no sink is set.
    QStringList extensionArguments_;
    std::shared_ptr<ExtensionActivationRequest> pendingActivation_;
    std::array<rt::TimerHandle, 5> workItems_;
    // The camera program this model's activation started, watched while
    // the page shows: one that ends is started again.
    void checkCameraProgram();
    rt::TimerHandle cameraWatch_;
    rt::TimerHandle cameraRestart_;
    pid_t cameraWatched_ = 0;
    rt::SteadyTime cameraWatchedSince_{};
    int cameraRestarts_ = 0;

    std::unique_ptr<BYOMSessionControl> session_;
};
