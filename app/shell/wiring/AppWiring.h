#pragma once

// The composition root's bindings of the application's seams to the real
// subsystems: the sign-in and home flows, the meeting window, the screen
// recorder and the capture reports. Only the executable links this.

#include "shell/Application.h"

#include <functional>
#include <memory>

class AppCallUi;
class RTCClient;
class AppFlows;

namespace wiring {

// Before anything makes the shared facade: the screen recorder it and the
// call and meeting managers drive on the recorder path, and the capture
// code's reports, which go to the facade's log function.
void bindRealtimeCollaborators();

// Fills the flows and the call-and-meeting screens of `services`, whose
// facade, alerts and provider are set; the screens use the shared facade,
// or `client`'s.
using ClientSource = std::function<std::shared_ptr<RTCClient>()>;
void bindScreens(Application::Services& services);
void bindScreens(Application::Services& services, const ClientSource& client);

} // namespace wiring
