#pragma once

// The notice of the application core: the shared tips alert with one button,
// a 3-second count-down after which it confirms itself, and a width of 400.
// Texts are localisation keys, looked up now; nothing is shown when title and
// message are both blank. Any thread: the request goes to the main thread.

#include <QString>

#include <functional>
#include <optional>

class AlertPresenter;

void showStandardNotice(AlertPresenter* alerts, const std::optional<QString>& titleKey, const QString& messageKey,
                        const QString& buttonKey, std::function<void()> onConfirm);
