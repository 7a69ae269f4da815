#pragma once

#include "x11/CaptureTarget.h"

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace x11 {

// The pointer as the display sees it.
struct PointerState {
    QPoint position;        // root coordinates
    bool onScreen = false;  // false while the pointer is on another screen of the display
    std::uint32_t serial = 0; // changes whenever the cursor picture changes
};

// The current cursor picture: premultiplied ARGB pixels, row by row.
struct CursorImage {
    int width = 0;
    int height = 0;
    int xhot = 0;
    int yhot = 0;
    std::uint32_t serial = 0;
    std::vector<std::uint32_t> argb;
};

// Where the cursor is and what it looks like. Used from one thread at a time.
class CursorSource {
public:
    virtual ~CursorSource();

    // Connects to the display; false when there is none or it cannot report
    // the cursor. Idempotent.
    virtual bool open() = 0;
    virtual std::optional<PointerState> pointer() = 0;
    virtual std::optional<CursorImage> image() = 0;
    // The whole screen, in root coordinates.
    virtual QRect displayRect() = 0;
    // A screen or window in root coordinates; nothing when it does not exist.
    virtual std::optional<QRect> targetRect(const CaptureTarget& target) = 0;
};

} // namespace x11
