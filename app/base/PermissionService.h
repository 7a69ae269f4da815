#pragma once

// Camera, microphone, screen-capture and accessibility permissions, and the
// settings panes that grant them. The shell binds it to Tools.

#include "core/Permissions.h"
#include "runtime/Observable.h"

class PermissionService {
public:
    virtual ~PermissionService();

    // One value, on the main thread.
    virtual rx::Single<bool> mediaAccess(MediaType type) = 0;
    virtual rx::Single<bool> screenCaptureAccess() = 0;
    // Whether the process may drive input; `prompt` asks the user when not.
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
    virtual void openSystemSettings(PrivacyPane pane) = 0;
};
