#pragma once

#include <memory>

class ProjectionModule;

namespace wiring {

// The screen projection to room devices, on the capture engine, with its
// discovery target and port from the settings store.
std::shared_ptr<ProjectionModule> makeProjectionModule();
// The module made by makeProjectionModule while it lives; null before.
std::shared_ptr<ProjectionModule> projectionModule();

} // namespace wiring
