#include "x11/XFixesCursorSource.h"

#include "x11/DisplayConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace x11 {

XFixesCursorSource::XFixesCursorSource(QString displayName) : displayName_(std::move(displayName)) {}

XFixesCursorSource::~XFixesCursorSource() = default;

bool XFixesCursorSource::open()
{
    if (connection_)
        return true;
    auto connection = DisplayConnection::open(displayName_);
    if (!connection)
        return false;
    {
        auto lock = connection->lock();
        Display* display = connection->display();
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (!XFixesQueryExtension(display, &eventBase_, &errorBase) || !XFixesQueryVersion(display, &major, &minor) ||
            major < 2)
            return false;
        XFixesSelectCursorInput(display, DefaultRootWindow(display), XFixesDisplayCursorNotifyMask);
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            serial_ = std::uint32_t(image->cursor_serial);
            XFree(image);
        }
        connection->syncAndTakeErrors();
    }
    connection_ = std::move(connection);
    return true;
}

std::optional<PointerState> XFixesCursorSource::pointer()
{
    if (!connection_)
        return std::nullopt;
    auto lock = connection_->lock();
    Display* display = connection_->display();
    // Picture changes since the last call.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == eventBase_ + XFixesCursorNotify)
            serial_ = std::uint32_t(reinterpret_cast<XFixesCursorNotifyEvent*>(&event)->cursor_serial);
    }
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    const Bool sameScreen =
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    if (connection_->syncAndTakeErrors() > 0)
        return std::nullopt;
    PointerState state;
    state.position = QPoint(rootX, rootY);
    state.onScreen = sameScreen == True;
    state.serial = serial_;
    return state;
}

std::optional<CursorImage> XFixesCursorSource::image()
{
    if (!connection_)
        return std::nullopt;
    auto lock = connection_->lock();
    XFixesCursorImage* image = XFixesGetCursorImage(connection_->display());
    if (!image)
        return std::nullopt;
    CursorImage out;
    out.width = image->width;
    out.height = image->height;
    out.xhot = image->xhot;
    out.yhot = image->yhot;
    out.serial = std::uint32_t(image->cursor_serial);
    // Xlib hands each 32-bit pixel in an unsigned long.
    const std::size_t count = std::size_t(image->width) * std::size_t(image->height);
    out.argb.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        out.argb[i] = std::uint32_t(image->pixels[i]);
    XFree(image);
    serial_ = out.serial;
    return out;
}

QRect XFixesCursorSource::displayRect()
{
    return connection_ ? connection_->rootRect() : QRect();
}

std::optional<QRect> XFixesCursorSource::targetRect(const CaptureTarget& target)
{
    return connection_ ? connection_->targetRect(target) : std::nullopt;
}

} // namespace x11
