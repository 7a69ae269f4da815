// The update check.

#include "shell/Application.h"

void Application::checkUpdateStatus(const nlohmann::json&) {}
