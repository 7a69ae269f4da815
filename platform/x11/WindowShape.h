#pragma once

// Shapes of windows with the X Shape extension: the bounding shape (what of
// a window shows and takes the pointer) and the input shape (where within it
// the pointer goes to it). Regions are in window coordinates, in pixels.

#include <QRegion>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace x11 {

enum class ShapeKind { Bounding, Input };

// Sets the shape on `window` over `connection` (flushed); an empty region
// leaves nothing of that kind.
void setWindowShape(xcb_connection_t* connection, std::uint32_t window, ShapeKind kind, const QRegion& region);

// Shapes any window of the display through a connection of its own.
class WindowShaper {
public:
    // Null when there is no display or it lacks the Shape extension.
    static std::unique_ptr<WindowShaper> create();
    ~WindowShaper();
    WindowShaper(const WindowShaper&) = delete;
    WindowShaper& operator=(const WindowShaper&) = delete;

    void set(std::uint32_t window, ShapeKind kind, const QRegion& region);
    // Back to the whole window.
    void clear(std::uint32_t window, ShapeKind kind);

private:
    explicit WindowShaper(xcb_connection_t* connection) : connection_(connection) {}
    xcb_connection_t* connection_;
};

// Whether the display of `connection` has input shapes (Shape 1.1).
bool hasInputShapes(xcb_connection_t* connection);

} // namespace x11
