#pragma once

// The screen-sharing windows as the meeting and call pages open them: the
// share picker over the process's desktop window service, listing from the
// screen recorder when the display supports it and from the service's
// snapshots otherwise. Main thread.

#include <memory>

class AlertPresenter;
class SharePicker;
class SharePickerPort;

namespace wiring {

// A picker for the meeting page; `alerts` outlives it.
std::unique_ptr<SharePicker> makeMeetingSharePicker(AlertPresenter* alerts);
// The call page's picker, kept by the call's parts.
std::unique_ptr<SharePickerPort> makeCallSharePicker(AlertPresenter* alerts);

} // namespace wiring
