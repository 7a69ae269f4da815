#include "x11/DisplayConnection.h"

#include <QDebug>

#include <map>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace x11 {

namespace {

// Xlib's error handler is process-wide and its default ends the process. Ours
// counts errors on our own connections and, for any other connection, defers
// to a handler someone else installed, or logs the error and carries on.
std::mutex gErrorMutex;
std::map<Display*, int> gErrors;
XErrorHandler gPrevious = nullptr;
XErrorHandler gDefault = nullptr;

int onXError(Display* display, XErrorEvent* event)
{
    {
        std::lock_guard lock(gErrorMutex);
        auto it = gErrors.find(display);
        if (it != gErrors.end()) {
            ++it->second;
            return 0;
        }
    }
    if (gPrevious && gPrevious != gDefault)
        return gPrevious(display, event);
    char text[160] = {};
    XGetErrorText(display, event->error_code, text, sizeof text - 1);
    qWarning("X error ignored: %s (request %d)", text, int(event->request_code));
    return 0;
}

void installErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XErrorHandler current = XSetErrorHandler(nullptr); // restores the default, returns what was set
        gDefault = XSetErrorHandler(current);                // returns the default
        gPrevious = XSetErrorHandler(&onXError);
    });
}

} // namespace

std::unique_ptr<DisplayConnection> DisplayConnection::open(const QString& name)
{
    installErrorHandler();
    const QByteArray utf8 = name.toUtf8();
    Display* display = XOpenDisplay(name.isEmpty() ? nullptr : utf8.constData());
    if (!display)
        return nullptr;
    std::unique_ptr<DisplayConnection> out(new DisplayConnection());
    out->display_ = display;
    out->name_ = QString::fromUtf8(DisplayString(display));
    {
        std::lock_guard lock(gErrorMutex);
        gErrors[display] = 0;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    out->hasMonitors_ = XRRQueryExtension(display, &eventBase, &errorBase) &&
                        XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    return out;
}

DisplayConnection::~DisplayConnection()
{
    if (!display_)
        return;
    XCloseDisplay(display_);
    std::lock_guard lock(gErrorMutex);
    gErrors.erase(display_);
}

int DisplayConnection::syncAndTakeErrors()
{
    XSync(display_, False);
    std::lock_guard lock(gErrorMutex);
    return std::exchange(gErrors[display_], 0);
}

QRect DisplayConnection::rootRect()
{
    std::lock_guard lock(mutex_);
    const int screen = DefaultScreen(display_);
    return QRect(0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
}

std::vector<QRect> DisplayConnection::monitors()
{
    std::vector<QRect> out;
    {
        std::lock_guard lock(mutex_);
        if (hasMonitors_) {
            int count = 0;
            XRRMonitorInfo* list = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
            for (int i = 0; list && i < count; ++i) {
                if (list[i].width > 0 && list[i].height > 0)
                    out.emplace_back(list[i].x, list[i].y, list[i].width, list[i].height);
            }
            if (list)
                XRRFreeMonitors(list);
            syncAndTakeErrors();
        }
    }
    if (out.empty())
        out.push_back(rootRect());
    return out;
}

std::optional<QRect> DisplayConnection::windowRect(std::int64_t window)
{
    if (window <= 0 || window > 0xFFFFFFFFll)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    syncAndTakeErrors();
    XWindowAttributes attributes{};
    const Window w = Window(window);
    if (!XGetWindowAttributes(display_, w, &attributes) || syncAndTakeErrors() > 0)
        return std::nullopt;
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0)
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child) ||
        syncAndTakeErrors() > 0)
        return std::nullopt;
    return QRect(x, y, attributes.width, attributes.height);
}

std::optional<QRect> DisplayConnection::targetRect(const CaptureTarget& target)
{
    if (!target.isScreen)
        return windowRect(target.id);
    const auto list = monitors();
    if (target.id < 0 || target.id >= std::int64_t(list.size()))
        return std::nullopt;
    return list[size_t(target.id)];
}

} // namespace x11
