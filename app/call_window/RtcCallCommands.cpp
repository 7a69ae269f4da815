/*
 * Passes every call command straight to the shared RTC client, with no checks, state or thread
 * change of its own, so timing and failure behaviour are the client's.
 */
#include "call_window/RtcCallCommands.h"

#include "rtc/RTCClient.h"

// The client must not be null, because the methods below dereference it without a check.
RtcCallCommands::RtcCallCommands(std::shared_ptr<RTCClient> client) : client_(std::move(client)) {}

void RtcCallCommands::sendP2PDialCommand(const RTCP2PDialCommandType& command) { client_->sendP2PDialCommand(command); }
void RtcCallCommands::sendDeviceCommand(const RTCDeviceCommandType& command) { client_->sendDeviceCommand(command); }
std::vector<std::shared_ptr<CaptureDevice>> RtcCallCommands::captureDevices() { return client_->captureDevices(); }
QWidget* RtcCallCommands::localVideoView() { return client_->localVideoView(); }
void RtcCallCommands::setLocalVideoMirror(bool isMirror) { client_->setLocalVideoMirror(isMirror); }
void RtcCallCommands::clearP2PResource() { client_->clearP2PResource(); }
void RtcCallCommands::operateScreenShare(const ScreenShareOperateType& operation)
{
    client_->operateScreenShare(operation);
}
