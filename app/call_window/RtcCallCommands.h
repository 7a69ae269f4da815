/*
 * Lets code written against CallCommandPort drive an RTCClient without knowing that class.
 */
#pragma once

// The direct call's commands on the real facade.

#include "call_window/CallWindowPorts.h"

#include <memory>

class RTCClient;

class RtcCallCommands final : public CallCommandPort {
public:
    explicit RtcCallCommands(std::shared_ptr<RTCClient> client);
    void sendP2PDialCommand(const RTCP2PDialCommandType& command) override;
    void sendDeviceCommand(const RTCDeviceCommandType& command) override;
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override;
    QWidget* localVideoView() override;
    void setLocalVideoMirror(bool isMirror) override;
    void clearP2PResource() override;
    void operateScreenShare(const ScreenShareOperateType& operation) override;

private:
    // Shared ownership keeps the client alive for as long as this object exists, even after other
    // holders let go.
    std::shared_ptr<RTCClient> client_;
};
