#pragma once

// Shapes of windows with the X Shape extension: the bounding shape (what of
// a window shows and takes the pointer) and the input shape (where within it
// the pointer goes to it). Regions are in window coordinates, in pixels.

#include <QRegion>

#include <cstdint>

struct xcb_connection_t;

namespace x11 {

enum class ShapeKind { Bounding, Input };

// Sets the shape on `window` over `connection` (flushed); an empty region
// leaves nothing of that kind.
void setWindowShape(xcb_connection_t* connection, std::uint32_t window, ShapeKind kind, const QRegion& region);

// Back to the whole window (flushed).
void clearWindowShape(xcb_connection_t* connection, std::uint32_t window, ShapeKind kind);

// Whether the display of `connection` has input shapes (Shape 1.1).
bool hasInputShapes(xcb_connection_t* connection);

} // namespace x11
