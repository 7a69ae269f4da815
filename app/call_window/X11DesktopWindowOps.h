#pragma once

// The window manager's requests on X11 (EWMH): bring an application's window
// forward, keep a window on every desktop.

#include "call_window/CallSharePorts.h"

#include <QString>

class X11DesktopWindowOps final : public DesktopWindowOps {
public:
    // `display` empty: $DISPLAY.
    explicit X11DesktopWindowOps(QString display = QString());
    bool activateApplication(std::int32_t pid, std::int64_t frontWindow) override;
    void setSticky(QWidget* window) override;

private:
    QString display_;
};
