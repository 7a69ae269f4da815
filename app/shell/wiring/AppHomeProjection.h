#pragma once

// The projection side of a share from the home window: the user's consent
// to the room device's touch control (with the hotkey that takes it back)
// and what the home share asks of the projection module, the real-time
// layer's capture and remote control. Main thread.

#include "sharing/ShareModels.h"

#include <QString>

#include <memory>

class AlertPresenter;
class RTCClient;
class TouchControlConsent;

namespace wiring {

// Made on the first call; the process's one consent.
std::shared_ptr<TouchControlConsent> touchControlConsent(AlertPresenter* alerts);

namespace homeProjection {
// One control message to the module.
void sendInfo(const QString& json);
// The projection's desktop capture (of `client`) stops.
void stopCapture(RTCClient& client);
// The projected source's video again: the module's and `client`'s capture.
void resumeVideo(RTCClient& client, const ShareWindowViewModelPtr& vm);
// Queued touch input is dropped and a pressed button let go.
void endRemoteControl();
} // namespace homeProjection

} // namespace wiring
