#pragma once

// Desktop requests of the window manager made by the owners of a share.

#include <cstdint>

class QWidget;

class DesktopWindowOps {
public:
    virtual ~DesktopWindowOps();
    // Brings the application's topmost window forward; false when it has none.
    virtual bool activateApplication(std::int32_t pid) = 0;
    // The window stays on every desktop.
    virtual void setSticky(QWidget* window) = 0;
};
