/*
 * Builds the logger on the first call and hands that same object to later callers.
 */
#include "com_yoq_virtualcamera_extension/CameraLog.h"

#include <spdlog/sinks/syslog_sink.h>

#include <syslog.h>

namespace vcam {

spdlog::logger& cameraLog()
{
    static spdlog::logger* logger = [] {
        auto sink = std::make_shared<spdlog::sinks::syslog_sink_mt>(kExtensionIdentifier, LOG_PID, LOG_USER, false);
        // Held by a plain pointer and not deleted, so it remains usable during static destruction.
        auto* made = new spdlog::logger("CameraExtension", std::move(sink));
        made->set_pattern("[%n] %v");
        made->set_level(spdlog::level::info);
        made->flush_on(spdlog::level::info);
        return made;
    }();
    return *logger;
}

} // namespace vcam
