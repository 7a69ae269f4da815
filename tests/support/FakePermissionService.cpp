/*
 * Answers permission questions at once from fields the test sets, logging each request except the
 * one for screen capture.
 */
#include "support/FakePermissionService.h"

namespace testsupport {

rx::Single<bool> FakePermissionService::mediaAccess(MediaType type)
{
    // Every type other than video counts as audio, both in the line and in the answer.
    log->add(type == MediaType::video ? QStringLiteral("permissions.video") : QStringLiteral("permissions.audio"));
    return rx::Single<bool>::just(type == MediaType::video ? camera : microphone);
}

rx::Single<bool> FakePermissionService::screenCaptureAccess() { return rx::Single<bool>::just(screenCapture); }

bool FakePermissionService::isAccessibilityTrusted(bool prompt)
{
    // A true prompt is logged as prompt=1.
    log->add(QStringLiteral("permissions.accessibility prompt=%1").arg(prompt));
    return accessibility;
}

void FakePermissionService::openSystemSettings(PrivacyPane pane)
{
    log->add(QStringLiteral("permissions.open %1").arg(int(pane)));
}

} // namespace testsupport
