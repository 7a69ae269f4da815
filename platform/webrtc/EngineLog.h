#pragma once

#include "webrtc/RtcTypes.h"

#include <functional>
#include <string>

namespace rtc {

// Where the engine's own diagnostic lines go. The application sets a handler
// once at start-up; until then lines go to qDebug. Lines never carry ICE
// credentials or TURN passwords.
using LogHandler = std::function<void(LogLevel, const std::string&)>;

void setLogHandler(LogHandler handler);
void log(LogLevel level, const std::string& line);

} // namespace rtc
