// The meeting window's alerts: share switching and share status, host
// control of the own devices, removal, room closure and leaving.

#include "meeting_controller/ConferenceController.h"

void ConferenceController::didShareStatus(ScreenShareCode) {}
void ConferenceController::shareSwitchResult(bool) {}
void ConferenceController::didHostControl(const QString&, std::int64_t) {}
void ConferenceController::didRoomClosed(const QString&) {}
void ConferenceController::didLeaveRoom(bool) {}
