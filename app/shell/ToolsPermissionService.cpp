#include "shell/ToolsPermissionService.h"

#include "core/Tools.h"
#include "x11/XTestInputInjector.h"

rx::Single<bool> ToolsPermissionService::mediaAccess(MediaType type) { return Tools::mediaAccess(type); }

rx::Single<bool> ToolsPermissionService::screenCaptureAccess() { return Tools::screenCaptureAccess(); }

bool ToolsPermissionService::isAccessibilityTrusted(bool)
{
    return x11::InputInjectionAvailability::isTrusted();
}

void ToolsPermissionService::openSystemSettings(PrivacyPane pane) { Tools::openSystemSettings(pane); }
