#include "shell/ToolsPermissionService.h"

#include "core/Tools.h"
#include "media/GstCaptureDeviceProvider.h"
#include "runtime/MainThread.h"
#include "x11/XTestInputInjector.h"

// The cameras the capture itself would open: a check that does not load the
// toolkit's own media framework, which the process would then hold for good.
rx::Single<bool> ToolsPermissionService::mediaAccess(MediaType type)
{
    if (type != MediaType::video)
        return Tools::microphoneAccess();
    return rx::Single<bool>::create([](const rx::SingleObserver<bool>& observer) {
        rt::onMain([observer] { observer.onSuccess(!GstCaptureDeviceProvider().captureDevices().empty()); });
        return rx::Disposable();
    });
}

rx::Single<bool> ToolsPermissionService::screenCaptureAccess() { return Tools::screenCaptureAccess(); }

bool ToolsPermissionService::isAccessibilityTrusted(bool)
{
    return x11::InputInjectionAvailability::isTrusted();
}

void ToolsPermissionService::openSystemSettings(PrivacyPane pane) { Tools::openSystemSettings(pane); }
