#pragma once

#include "room_device/BYOMDiscoveredDevice.h"
#include "room_device/BYOMRemoteMediaDevice.h"

#include <QList>
#include <QString>

#include <optional>

class HostAppModel;

// The room-device model's session control: from the chosen device to a
// running call and back after a lost link or a failed call. Works on the
// model's published state and services; everything runs on the GUI thread.
//
// The link: idle, connecting, connected, or waiting to reconnect (5, 10, 20,
// then every 30 s for as long as it stays armed). The call: idle, offer
// pending (0.35 s), waiting for the device's answer (5 s), started, or
// restore pending (2 s). A call that gets no media within 30 s of its start
// (restores included) has failed: it ends with the link, and says so.
class BYOMSessionControl {
public:
    explicit BYOMSessionControl(HostAppModel& model) : model_(model) {}
    BYOMSessionControl(const BYOMSessionControl&) = delete;
    BYOMSessionControl& operator=(const BYOMSessionControl&) = delete;

    // The page's operations.
    std::optional<BYOMDiscoveredDevice> selectedBYOMDevice() const;
    void selectBYOMDevice(const BYOMDiscoveredDevice& device);
    void connectSelectedBYOMDevice();
    void disconnectBYOMTCP();
    void clearBYOMDevices();
    void startBYOMRTC();
    void stopBYOMRTC();
    void sendRemoteBYOMDeviceSelection();

    // The services' reports, on the GUI thread.
    void handleDiscoveredDevicesChanged(const QList<BYOMDiscoveredDevice>& devices);
    void handleTCPConnectionStateChange(bool isConnected, const QString& message);
    void handleRemoteCapabilitiesChanged(const BYOMRemoteDeviceCapabilities& capabilities);
    void handleRemoteOfferSDP(const QString& sdp);
    void handleRemoteAnswerSDP(const QString& sdp);
    void handleLocalOfferSDP(const QString& sdp);
    void handleWebRTCStateChange(bool isStarted, const QString& message);
    // The device's first picture or sound of the call.
    void handleRemoteMediaStarted();

    // `preferred` when the list has it (exact text), else the first id, else none.
    static std::optional<QString> pickRemoteDeviceID(const std::optional<QString>& preferred,
                                                     const QList<BYOMRemoteMediaDevice>& devices);
    static std::optional<BYOMRemoteMediaDevice> selectedRemoteBYOMDevice(const QList<BYOMRemoteMediaDevice>& devices,
                                                                         const std::optional<QString>& selectedID);

private:
    void scheduleBYOMReconnect(const QString& reason);
    void performBYOMReconnect(const BYOMDiscoveredDevice& target);
    void scheduleBYOMRTCRestore(const QString& reason);
    void performBYOMRTCRestore();
    void createBYOMOfferIfNeeded();
    void armBYOMAnswerTimeout();
    void handleBYOMAnswerTimeout();
    void handleBYOMMediaTimeout();
    void endMediaWait();
    void rememberRemoteBYOMSelection();
    void clearRemoteBYOMDevices();
    bool isLinkConnected() const;
    void connectLink(const BYOMDiscoveredDevice& device);

    HostAppModel& model_;
    int lastLoggedBYOMDeviceCount = 0;
    bool hasReceivedRemoteBYOMOffer = false;
    // Armed by a connect, disarmed only by the user's disconnect.
    bool shouldAutoReconnectBYOM = false;
    bool isIntentionalBYOMDisconnect = false;
    std::optional<BYOMDiscoveredDevice> lastBYOMConnectionTarget;
    // The user wants the call: set by a start, cleared by a stop, the user's
    // disconnect and a loss that is not followed by a reconnect.
    bool isBYOMRTCWanted = false;
    // Set only by a loss of the link during a wanted call: the call comes
    // back once the device's lists arrive again. A start clears it, so that
    // lists reported during a running call restart nothing.
    bool shouldRestoreBYOMRTCOnReconnect = false;
    // The device's media reached us since the call last (re)started.
    bool isMediaFlowing = false;
    int byomReconnectAttempt = 0;
    // The link answers every disconnect with one loss report, in order. A
    // report still owed when a new connect is issued belongs to the old link
    // and must not touch the new one.
    int pendingDisconnectReports = 0;
    int staleDisconnectReports = 0;
    std::optional<QString> lastRemoteBYOMCameraID;
    std::optional<QString> lastRemoteBYOMMicrophoneID;
    std::optional<QString> lastRemoteBYOMSpeakerID;
};
