#include "shell/ToolsPermissionService.h"

#include "core/Tools.h"

rx::Single<bool> ToolsPermissionService::mediaAccess(MediaType type) { return Tools::mediaAccess(type); }

rx::Single<bool> ToolsPermissionService::screenCaptureAccess() { return Tools::screenCaptureAccess(); }

bool ToolsPermissionService::isAccessibilityTrusted(bool) { return true; }

void ToolsPermissionService::openSystemSettings(PrivacyPane pane) { Tools::openSystemSettings(pane); }
