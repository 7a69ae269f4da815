// Login status, log-off, account changes, display sleep and wake.

#include "shell/Application.h"

void Application::handleLoginStatus(RTCLoginStatus, RTCLoginFailure) {}
void Application::handleLogOff() {}
void Application::handleUserInfoChanged(const RTCUserChangeType&) {}
void Application::methodScreensDidSleepNotification() {}
void Application::methodScreensDidWakeNotification() {}
void Application::logout() {}
