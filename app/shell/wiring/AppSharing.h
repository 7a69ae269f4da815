#pragma once

// The screen-sharing windows as the meeting and call pages open them: the
// share picker over the process's desktop window service, listing from the
// screen recorder when the display supports it and from the service's
// snapshots otherwise, and the share control bar. Main thread.

#include "sharing/ShareMenuController.h"

#include <functional>
#include <memory>

class AlertPresenter;
class RTCClient;
class ShareMenu;
class SharePicker;
class SharePickerPort;

namespace wiring {

// A picker for the meeting page; `alerts` outlives it.
std::unique_ptr<SharePicker> makeMeetingSharePicker(AlertPresenter* alerts);
// The call page's picker, kept by the call's parts.
std::unique_ptr<SharePickerPort> makeCallSharePicker(AlertPresenter* alerts);

// What a share control bar reads and asks: the sound devices, the cameras
// (of `client`'s facade), the permissions, the application's multi-share
// flag and, on the recorder path, the shared window's state.
ShareMenuController::Services shareBarServices(AlertPresenter* alerts,
                                               std::function<std::shared_ptr<RTCClient>()> client);
// A bar for the meeting page.
std::unique_ptr<ShareMenu> makeMeetingShareMenu(AlertPresenter* alerts,
                                                std::function<std::shared_ptr<RTCClient>()> client);

} // namespace wiring
