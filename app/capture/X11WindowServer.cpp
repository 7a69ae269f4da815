#include "capture/X11WindowServer.h"

#include "capture/XcbSupport.h"

#include <QFile>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

WindowServer::~WindowServer() = default;

namespace {

QImage x11ImageFromPixels(const QByteArray& pixels, QSize size)
{
    if (pixels.isEmpty() || size.isEmpty())
        return {};
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_RGB32)
        .copy();
}

} // namespace

QString X11WindowServer::processCommandName(std::int32_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (pid <= 0 || !comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

X11WindowServer::X11WindowServer(QString display) : display_(std::move(display)) {}

X11WindowServer::~X11WindowServer() = default;

xcbsupport::Connection* X11WindowServer::connectionLocked()
{
    if (!connection_ || !connection_->isOpen())
        connection_ = std::make_unique<xcbsupport::Connection>(display_);
    return connection_->isOpen() ? connection_.get() : nullptr;
}

std::optional<std::vector<WindowServerWindow>> X11WindowServer::windowListLocked()
{
    auto* x = connectionLocked();
    if (!x)
        return std::nullopt;
    xcb_connection_t* c = x->get();
    const std::uint32_t utf8 = x->atom("UTF8_STRING");
    const std::uint32_t netName = x->atom("_NET_WM_NAME");
    const std::uint32_t typeDesktop = x->atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const std::uint32_t typeDock = x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    const std::uint32_t typeUtility = x->atom("_NET_WM_WINDOW_TYPE_UTILITY");
    const std::uint32_t typeToolbar = x->atom("_NET_WM_WINDOW_TYPE_TOOLBAR");
    const std::uint32_t typeSplash = x->atom("_NET_WM_WINDOW_TYPE_SPLASH");
    const std::uint32_t stateHidden = x->atom("_NET_WM_STATE_HIDDEN");
    const std::uint32_t stateAbove = x->atom("_NET_WM_STATE_ABOVE");

    auto clients = x->clientsStacking();
    std::reverse(clients.begin(), clients.end()); // front first
    std::vector<WindowServerWindow> list;
    for (const auto client : clients) {
        const auto types = x->cardinals(client, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
        if (std::find(types.begin(), types.end(), typeDesktop) != types.end())
            continue;
        const auto rect = x->windowRect(client);
        if (!rect)
            continue; // gone meanwhile
        WindowServerWindow w;
        w.entry.windowID = std::int32_t(client);
        auto title = x->bytes(client, netName, utf8);
        if (!title)
            title = x->bytes(client, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        w.entry.title = title ? QString::fromUtf8(*title) : QString();
        const auto extents = x->cardinals(client, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        QRect frame = *rect;
        if (extents.size() >= 4)
            frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        w.entry.frame = QRectF(frame);
        const auto states = x->cardinals(client, "_NET_WM_STATE", XCB_ATOM_ATOM);
        const bool hidden = std::find(states.begin(), states.end(), stateHidden) != states.end();
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, client), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        w.entry.isOnScreen = viewable && !hidden;
        const auto has = [&types](std::uint32_t a) { return std::find(types.begin(), types.end(), a) != types.end(); };
        if (has(typeDock))
            w.entry.windowLayer = 20;
        else if (has(typeUtility) || has(typeToolbar) || has(typeSplash) ||
                 std::find(states.begin(), states.end(), stateAbove) != states.end())
            w.entry.windowLayer = 3;
        if (const auto opacity = x->cardinals(client, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL); !opacity.empty())
            w.alpha = double(opacity.front()) / double(0xFFFFFFFFu);
        w.ownerPID = x->processOf(client).value_or(0);
        if (const auto cls = x->bytes(client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
            const QList<QByteArray> parts = cls->split('\0');
            if (parts.size() >= 2)
                w.ownerName = QString::fromUtf8(parts[1]);
        }
        if (w.ownerName.isEmpty())
            w.ownerName = processCommandName(w.ownerPID);
        list.push_back(std::move(w));
    }
    return list;
}

std::optional<std::vector<WindowServerWindow>> X11WindowServer::windowList()
{
    std::lock_guard lock(mutex_);
    return windowListLocked();
}

std::vector<ShareableDisplay> X11WindowServer::displaysLocked()
{
    std::vector<ShareableDisplay> displays;
    auto* x = connectionLocked();
    if (!x)
        return displays;
    std::uint32_t index = 0;
    for (const auto& [name, rect] : x->monitors()) {
        ++index;
        ShareableDisplay d;
        d.displayID = name ? name : index;
        d.width = rect.width();
        d.height = rect.height();
        d.frame = QRectF(rect);
        displays.push_back(d);
    }
    return displays;
}

std::vector<QRectF> X11WindowServer::screens()
{
    std::lock_guard lock(mutex_);
    std::vector<QRectF> frames;
    for (const auto& d : displaysLocked())
        frames.push_back(d.frame);
    return frames;
}

std::optional<ShareableContent> X11WindowServer::shareableContent(QString* error)
{
    std::lock_guard lock(mutex_);
    auto list = windowListLocked();
    if (!list) {
        if (error)
            *error = QStringLiteral("The display cannot be read.");
        return std::nullopt;
    }
    ShareableContent content;
    content.displays = displaysLocked();
    std::map<std::int32_t, ShareableApplication> apps;
    for (const auto& w : *list) {
        ShareableWindow window;
        window.windowID = std::uint32_t(w.entry.windowID);
        window.frame = w.entry.frame;
        window.title = w.entry.title;
        window.windowLayer = w.entry.windowLayer;
        window.isOnScreen = w.entry.isOnScreen;
        if (w.ownerPID > 0) {
            ShareableApplication app{w.ownerName.toLower(), w.ownerName, w.ownerPID};
            window.owningApplication = app;
            apps.emplace(w.ownerPID, app);
        }
        content.windows.push_back(std::move(window));
    }
    for (auto& [pid, app] : apps)
        content.applications.push_back(app);
    return content;
}

QImage X11WindowServer::windowImage(std::uint32_t windowID)
{
    std::lock_guard lock(mutex_);
    auto* x = connectionLocked();
    if (!x || !x->redirectTopLevels())
        return {};
    const auto frame = x->topLevelOf(windowID);
    if (!frame)
        return {};
    // A window that is not shown (minimised, or on its way there) has no
    // usable picture.
    auto* attributes = xcb_get_window_attributes_reply(x->get(), xcb_get_window_attributes(x->get(), windowID), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    const auto rect = viewable ? x->windowRect(frame) : std::nullopt;
    int error = 0;
    const std::uint32_t pixmap = rect ? x->namePixmap(frame, &error) : 0;
    if (pixmap) {
        const QByteArray pixels = x->image(pixmap, QRect(QPoint(0, 0), rect->size()), &error);
        x->freePixmap(pixmap);
        QImage image = x11ImageFromPixels(pixels, rect->size());
        if (!image.isNull())
            return image;
    }
    // A minimised window has no picture: its largest icon stands for it.
    const auto icon = x->cardinals(windowID, "_NET_WM_ICON", XCB_ATOM_CARDINAL);
    QImage best;
    for (std::size_t i = 0; i + 2 <= icon.size();) {
        const std::uint32_t w = icon[i], h = icon[i + 1];
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || icon.size() - i - 2 < std::size_t(w) * h)
            break;
        if (best.isNull() || int(w * h) > best.width() * best.height()) {
            best = QImage(int(w), int(h), QImage::Format_ARGB32);
            for (std::uint32_t y = 0; y < h; ++y)
                std::memcpy(best.scanLine(int(y)), &icon[i + 2 + std::size_t(y) * w], std::size_t(w) * 4);
        }
        i += 2 + std::size_t(w) * h;
    }
    return best;
}

QImage X11WindowServer::displayImage(const ShareableDisplay& display)
{
    std::lock_guard lock(mutex_);
    auto* x = connectionLocked();
    if (!x)
        return {};
    const QRect rect = display.frame.toAlignedRect().intersected(QRect(QPoint(0, 0), x->rootSize()));
    int error = 0;
    return x11ImageFromPixels(x->image(x->root(), rect, &error), rect.size());
}
