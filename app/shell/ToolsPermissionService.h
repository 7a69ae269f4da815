#pragma once

// The permissions of the desktop: a camera or microphone may be used when
// the capture finds one (there is no desktop permission prompt here).

#include "base/PermissionService.h"

class ToolsPermissionService final : public PermissionService {
public:
    rx::Single<bool> mediaAccess(MediaType type) override;
    rx::Single<bool> screenCaptureAccess() override;
    // Input may be driven where the display offers XTEST; no prompt exists.
    bool isAccessibilityTrusted(bool prompt) override;
    void openSystemSettings(PrivacyPane pane) override;
};
