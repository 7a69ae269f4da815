#pragma once

// Desktop requests of the window manager made by the owners of a share.

#include <cstdint>

class QWidget;

class DesktopWindowOps {
public:
    virtual ~DesktopWindowOps();
    // Brings the application forward with `frontWindow` in front when that
    // is one of its windows (another of them may lie over a shared one),
    // else its topmost window; false when it has none.
    virtual bool activateApplication(std::int32_t pid, std::int64_t frontWindow) = 0;
    // The window stays on every desktop.
    virtual void setSticky(QWidget* window) = 0;
};
