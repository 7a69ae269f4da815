#pragma once

// What remote touch control asks of the desktop: the main display's frame and
// the size of its current mode, whether a point lies on one of this process's
// windows, and which window is active. Any thread, one caller at a time.

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>

class RemoteControlDesktop {
public:
    struct MainDisplay {
        QRectF frame;   // in root coordinates
        QSizeF modeSize; // the output's current mode
    };
    struct ActiveWindow {
        std::uint32_t window = 0; // 0: none
        bool ownedByUs = false;
    };

    virtual ~RemoteControlDesktop();

    virtual std::optional<MainDisplay> mainDisplay() = 0;
    virtual bool isOwnWindowAt(QPointF rootPoint) = 0;
    virtual ActiveWindow activeWindow() = 0;
};
