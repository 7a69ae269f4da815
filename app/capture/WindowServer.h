#pragma once

// The platform seam of the window tracking: the window server's list of
// windows, the screens, and the shareable content. The X11 one is
// X11WindowServer; tests use fakes. Every call may come from any thread.

#include "capture/CaptureTypes.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One window of the window server's list.
struct WindowListEntry {
    std::int32_t windowID = 0;
    QString title;
    QRectF frame;
    bool isOnScreen = false;
    std::int32_t windowLayer = 0;

    bool operator==(const WindowListEntry&) const = default;
};

// What the window server says of one window.
struct WindowListInfo {
    QRectF frame;
    QString title;
    bool isOnScreen = false;
};

// A list entry with its owner.
struct WindowServerWindow {
    WindowListEntry entry;
    std::int32_t ownerPID = 0;
    QString ownerName;
    // 0 (clear) to 1 (opaque): the window's _NET_WM_WINDOW_OPACITY.
    double alpha = 1.0;
};

class WindowServer {
public:
    virtual ~WindowServer();

    // Every managed window, front to back, minimised ones too; none when the
    // list cannot be read.
    virtual std::optional<std::vector<WindowServerWindow>> windowList() = 0;
    // The screens' frames, the primary first.
    virtual std::vector<QRectF> screens() = 0;
    // Displays, windows and their applications; none with the reason.
    virtual std::optional<ShareableContent> shareableContent(QString* error) = 0;
    // The window's picture at one pixel per point; null when it has none.
    virtual QImage windowImage(std::uint32_t windowID) = 0;
    // The display's picture; null when it cannot be read.
    virtual QImage displayImage(const ShareableDisplay& display) = 0;
    // Whether windowImage() gives a picture; this reads the picture, a
    // server may answer more cheaply.
    virtual bool hasThumbnail(std::uint32_t windowID);
};
