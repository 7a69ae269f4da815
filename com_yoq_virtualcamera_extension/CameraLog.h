#pragma once

#include <spdlog/logger.h>

namespace vcam {

inline constexpr const char* kExtensionIdentifier = "com.yoq.virtualcamera.extension";

// The one logger of the camera program: the system log with the program's
// identifier, category "CameraExtension". Created on first use.
spdlog::logger& cameraLog();

} // namespace vcam
