#pragma once

// The screen recorder RTCClient::shared() is made with; set it before the
// first use of the shared instance (no effect afterwards). Any thread.

#include <memory>

class ScreenRecorderPort;

void setSharedRtcRecorder(std::shared_ptr<ScreenRecorderPort> recorder);
