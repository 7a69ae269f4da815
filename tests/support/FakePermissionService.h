/*
 * Declares a permission service whose answers a test sets through plain fields before the code
 * under test asks.
 */
#pragma once

// Answers permissions from public fields and records "permissions.*" lines.

#include "base/PermissionService.h"
#include "support/CallLog.h"

#include <memory>

namespace testsupport {

class FakePermissionService final : public PermissionService {
public:
    explicit FakePermissionService(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
    const std::shared_ptr<CallLog> log;
    // Access is granted by default; a test clears a field to act out a refusal.
    bool camera = true;
    bool microphone = true;
    bool screenCapture = true;
    bool accessibility = true;

    rx::Single<bool> mediaAccess(MediaType type) override;
    rx::Single<bool> screenCaptureAccess() override;
    bool isAccessibilityTrusted(bool prompt) override;
    void openSystemSettings(PrivacyPane pane) override;
};

} // namespace testsupport
