// Following the shared window while it is shared.

#include "call_window/P2PController.h"

bool P2PController::usesRecorderObservation() const { return false; }

void P2PController::startWindowSizeMonitor() {}

void P2PController::stopRecorderObservation() {}
