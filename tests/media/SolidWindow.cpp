#include "SolidWindow.h"

#include <QThread>

#include <chrono>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mediatest {

SolidWindow::SolidWindow(const QString& display, QRect geometry, QRgb color)
{
    display_ = XOpenDisplay(display.toUtf8().constData());
    if (!display_)
        return;
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), geometry.x(), geometry.y(),
                                  unsigned(geometry.width()), unsigned(geometry.height()), 0, 0,
                                  color & 0x00FFFFFFu);
    // Ask the window manager to keep the size and place.
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PMinSize | PMaxSize;
    hints.x = geometry.x();
    hints.y = geometry.y();
    hints.width = hints.min_width = hints.max_width = geometry.width();
    hints.height = hints.min_height = hints.max_height = geometry.height();
    XSetWMNormalHints(display_, window_, &hints);
    XMapRaised(display_, window_);
    XSync(display_, False);
}

SolidWindow::~SolidWindow()
{
    if (!display_)
        return;
    if (window_)
        XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool SolidWindow::waitShown(int timeoutMs)
{
    if (!display_ || !window_)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable) {
            QThread::msleep(100); // let the server paint the background
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

void SolidWindow::warpPointer(QPoint root)
{
    if (!display_)
        return;
    XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, root.x(), root.y());
    XSync(display_, False);
}

} // namespace mediatest
