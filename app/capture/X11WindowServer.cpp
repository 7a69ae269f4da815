/*
 * Answers window, screen and picture queries by asking an X server over xcb. Two slots, one for
 * lists and lookups and one for pictures, each pair a mutex with a connection that is opened on
 * first use and reopened after a loss. Public methods take the slot's mutex and then call the
 * Locked helpers, which take no lock themselves. The window list is built in two passes, first
 * sending the requests for the clients and then collecting the answers. Pictures come from the
 * Composite pixmap of a window's frame, or from its icon when that gives none.
 */
#include "capture/X11WindowServer.h"

#include "capture/XcbSupport.h"

#include <QFile>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

WindowServer::~WindowServer() = default;

namespace {

// Expects tightly packed rows of four bytes per pixel, as Connection::image returns them; RGB32
// makes Qt ignore the fourth byte, which holds no usable alpha.
QImage x11ImageFromPixels(const QByteArray& pixels, QSize size)
{
    if (pixels.isEmpty() || size.isEmpty())
        return {};
    // QImage only wraps the foreign buffer here, so the deep copy is what lets the result outlive
    // `pixels`.
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_RGB32)
        .copy();
}

} // namespace

// The kernel ends the name with a newline, which trimmed() takes off. A process that has exited
// has no such file and gives an empty name.
QString X11WindowServer::processCommandName(std::int32_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (pid <= 0 || !comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

X11WindowServer::X11WindowServer(QString display) : display_(std::move(display)) {}

// Defaulted here rather than in the header because the slots' unique_ptr needs the complete
// Connection type to destroy it.
X11WindowServer::~X11WindowServer() = default;

// Fallback for servers without a cheaper test: it makes the whole picture just to see whether
// there is one. X11WindowServer overrides it.
bool WindowServer::hasThumbnail(std::uint32_t windowID) { return !windowImage(windowID).isNull(); }

// Call with the slot's mutex held and use the pointer only while holding it, since a later call
// may replace the connection. A failed attempt gives null and is tried again on the next call. A
// new connection starts with an empty atom cache and without the Composite redirection.
xcbsupport::Connection* X11WindowServer::connectionLocked(Slot& slot)
{
    if (!slot.connection || !slot.connection->isOpen())
        slot.connection = std::make_unique<xcbsupport::Connection>(display_);
    return slot.connection->isOpen() ? slot.connection.get() : nullptr;
}

namespace {

// Owns a reply that xcb allocated with malloc, hence free() and not delete. It can be moved but
// not copied, so a reply has one owner; a null pointer stands for a failed request.
template <class T>
struct X11Reply {
    T* p = nullptr;
    X11Reply() = default;
    explicit X11Reply(T* r) : p(r) {}
    X11Reply(X11Reply&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    X11Reply& operator=(X11Reply&& o) noexcept
    {
        std::free(p);
        p = std::exchange(o.p, nullptr);
        return *this;
    }
    ~X11Reply() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Gives an empty list for a failed request, a missing property or one of another format. The value
// length is in bytes, so 16 bytes make four values.
std::vector<std::uint32_t> x11Cardinals(const X11Reply<xcb_get_property_reply_t>& r)
{
    if (!r || r->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
    return std::vector<std::uint32_t>(data, data + xcb_get_property_value_length(r.p) / 4);
}

// Unlike x11Cardinals, this tells a missing property (nullopt) from one that is present but empty.
// The title choice in windowListLocked depends on that difference.
std::optional<QByteArray> x11Bytes(const X11Reply<xcb_get_property_reply_t>& r)
{
    if (!r || r->type == XCB_ATOM_NONE || r->format != 8)
        return std::nullopt;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p));
}

// Connection::atom gives XCB_ATOM_NONE when a lookup fails, so an unknown atom must not match a
// zero among the values.
bool x11Has(const std::vector<std::uint32_t>& values, std::uint32_t a)
{
    return a != XCB_ATOM_NONE && std::find(values.begin(), values.end(), a) != values.end();
}

// The requests about one client, all sent before any answer is awaited, so
// that a list of many windows costs about one round trip.
struct X11ClientCookies {
    xcb_get_property_cookie_t type, netName, name, extents, state, opacity, pid, wmClass;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_window_attributes_cookie_t attributes;
    // Filled, and its reply read, only when the server has the X-Resource extension.
    xcb_res_query_client_ids_cookie_t res;
};

} // namespace

// Needs list_'s mutex held. No connection gives nullopt, while a reachable server without managed
// clients gives an empty list.
std::optional<std::vector<WindowServerWindow>> X11WindowServer::windowListLocked()
{
    auto* x = connectionLocked(list_);
    if (!x)
        return std::nullopt;
    xcb_connection_t* c = x->get();
    // On a new connection each atom costs a round trip; afterwards the answers come from the
    // connection's cache. They are fetched before the loops so that these waits don't break up the
    // batch.
    const std::uint32_t utf8 = x->atom("UTF8_STRING");
    const std::uint32_t netName = x->atom("_NET_WM_NAME");
    const std::uint32_t typeAtom = x->atom("_NET_WM_WINDOW_TYPE");
    const std::uint32_t stateAtom = x->atom("_NET_WM_STATE");
    const std::uint32_t extentsAtom = x->atom("_NET_FRAME_EXTENTS");
    const std::uint32_t opacityAtom = x->atom("_NET_WM_WINDOW_OPACITY");
    const std::uint32_t pidAtom = x->atom("_NET_WM_PID");
    const std::uint32_t typeDesktop = x->atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const std::uint32_t typeDock = x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    const std::uint32_t typeUtility = x->atom("_NET_WM_WINDOW_TYPE_UTILITY");
    const std::uint32_t typeToolbar = x->atom("_NET_WM_WINDOW_TYPE_TOOLBAR");
    const std::uint32_t typeSplash = x->atom("_NET_WM_WINDOW_TYPE_SPLASH");
    const std::uint32_t stateHidden = x->atom("_NET_WM_STATE_HIDDEN");
    const std::uint32_t stateAbove = x->atom("_NET_WM_STATE_ABOVE");
    // The extension data belongs to the xcb connection and must not be freed.
    const auto* res = xcb_get_extension_data(c, &xcb_res_id);
    const bool hasRes = res && res->present;

    auto clients = x->clientsStacking();
    std::reverse(clients.begin(), clients.end()); // front first
    std::vector<X11ClientCookies> cookies(clients.size());
    // The length counts 32-bit units, not bytes: 64 allows 64 atoms, and 1u << 16 allows 262144
    // bytes of title.
    const auto property = [c](std::uint32_t w, std::uint32_t p, std::uint32_t type, std::uint32_t length) {
        return xcb_get_property(c, 0, w, p, type, 0, length);
    };
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const auto w = clients[i];
        auto& k = cookies[i];
        k.type = property(w, typeAtom, XCB_ATOM_ATOM, 64);
        k.geometry = xcb_get_geometry(c, w);
        // The geometry's own position is relative to the parent, which is usually the window
        // manager's frame, so the client's origin is translated to root coordinates.
        k.origin = xcb_translate_coordinates(c, w, x->root(), 0, 0);
        k.netName = property(w, netName, utf8, 1u << 16);
        k.name = property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 1u << 16);
        k.extents = property(w, extentsAtom, XCB_ATOM_CARDINAL, 4);
        k.state = property(w, stateAtom, XCB_ATOM_ATOM, 64);
        k.attributes = xcb_get_window_attributes(c, w);
        k.opacity = property(w, opacityAtom, XCB_ATOM_CARDINAL, 1);
        k.pid = property(w, pidAtom, XCB_ATOM_CARDINAL, 1);
        k.wmClass = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1u << 12);
        if (hasRes) {
            xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            k.res = xcb_res_query_client_ids(c, 1, &spec);
        }
    }

    std::vector<WindowServerWindow> list;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const auto client = clients[i];
        auto& k = cookies[i];
        // Every answer is taken, kept or not, so that none is left queued.
        const auto types = x11Cardinals(X11Reply(xcb_get_property_reply(c, k.type, nullptr)));
        X11Reply geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
        X11Reply origin(xcb_translate_coordinates_reply(c, k.origin, nullptr));
        X11Reply title(xcb_get_property_reply(c, k.netName, nullptr));
        X11Reply plainTitle(xcb_get_property_reply(c, k.name, nullptr));
        const auto extents = x11Cardinals(X11Reply(xcb_get_property_reply(c, k.extents, nullptr)));
        const auto states = x11Cardinals(X11Reply(xcb_get_property_reply(c, k.state, nullptr)));
        X11Reply attributes(xcb_get_window_attributes_reply(c, k.attributes, nullptr));
        const auto opacity = x11Cardinals(X11Reply(xcb_get_property_reply(c, k.opacity, nullptr)));
        const auto netPid = x11Cardinals(X11Reply(xcb_get_property_reply(c, k.pid, nullptr)));
        const auto wmClass = x11Bytes(X11Reply(xcb_get_property_reply(c, k.wmClass, nullptr)));
        std::optional<std::int32_t> pid;
        if (hasRes) {
            // The reply can carry several ids; the first one of the pid kind that holds at least
            // one 32-bit value is taken.
            X11Reply ids(xcb_res_query_client_ids_reply(c, k.res, nullptr));
            if (ids)
                for (auto it = xcb_res_query_client_ids_ids_iterator(ids.p); it.rem && !pid;
                     xcb_res_client_id_value_next(&it))
                    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
                        pid = std::int32_t(*xcb_res_client_id_value_value(it.data));
        }
        // This test stands after the last reply is taken, because skipping earlier would leave
        // answers of this client waiting in xcb.
        if (x11Has(types, typeDesktop) || !geometry || !origin)
            continue; // the desktop, or gone meanwhile
        // The property is written by the client itself, so it counts only when the X server gave
        // no process id.
        if (!pid && !netPid.empty() && netPid[0] > 0)
            pid = std::int32_t(netPid[0]);

        WindowServerWindow w;
        w.entry.windowID = std::int32_t(client);
        auto text = x11Bytes(title);
        // The older WM_NAME is used only when _NET_WM_NAME is absent; an empty _NET_WM_NAME
        // remains an empty title.
        if (!text)
            text = x11Bytes(plainTitle);
        w.entry.title = text ? QString::fromUtf8(*text) : QString();
        QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        // The extents come as left, right, top, bottom. A 200x100 client at (100, 100) with
        // extents 1, 1, 20, 1 gets a frame at (99, 80) of 202x121.
        if (extents.size() >= 4)
            frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        w.entry.frame = QRectF(frame);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // Both tests are needed, as a window manager may mark a window hidden while it is still
        // mapped.
        w.entry.isOnScreen = viewable && !x11Has(states, stateHidden);
        // The dock test comes first, so a dock that is also kept above gets 20 and not 3. Windows
        // matching neither branch keep the entry's initial layer.
        if (x11Has(types, typeDock))
            w.entry.windowLayer = 20;
        else if (x11Has(types, typeUtility) || x11Has(types, typeToolbar) || x11Has(types, typeSplash) ||
                 x11Has(states, stateAbove))
            w.entry.windowLayer = 3;
        // The full 32-bit range maps to 0 through 1, so 0x7FFFFFFF gives about 0.5. Without the
        // property the initial alpha stays.
        if (!opacity.empty())
            w.alpha = double(opacity.front()) / double(0xFFFFFFFFu);
        w.ownerPID = pid.value_or(0);
        // WM_CLASS holds two zero-terminated strings, instance then class. "term\0Term\0" splits
        // into "term", "Term" and an empty part, and the class "Term" becomes the owner's name.
        if (wmClass) {
            const QList<QByteArray> parts = wmClass->split('\0');
            if (parts.size() >= 2)
                w.ownerName = QString::fromUtf8(parts[1]);
        }
        // With an unknown process the id is 0, for which processCommandName gives an empty name.
        if (w.ownerName.isEmpty())
            w.ownerName = processCommandName(w.ownerPID);
        list.push_back(std::move(w));
    }
    return list;
}

std::optional<std::vector<WindowServerWindow>> X11WindowServer::windowList()
{
    std::lock_guard lock(list_.mutex);
    return windowListLocked();
}

// Needs list_'s mutex held, for the connection as well as for the cached monitors.
std::vector<ShareableDisplay> X11WindowServer::displaysLocked()
{
    std::vector<ShareableDisplay> displays;
    auto* x = connectionLocked(list_);
    if (!x)
        return displays;
    // One read serves the many screen tests of one watch tick.
    const auto now = std::chrono::steady_clock::now();
    // A default time point means that nothing was read yet. After a read at 0 ms, a call at 60 ms
    // reuses the monitors and one at 101 ms reads them again.
    if (monitorsRead_ == std::chrono::steady_clock::time_point() || now - monitorsRead_ > kMonitorsFresh) {
        monitors_ = x->monitors();
        monitorsRead_ = now;
    }
    for (const auto& [id, rect] : monitors_) {
        ShareableDisplay d;
        d.displayID = id;
        d.width = rect.width();
        d.height = rect.height();
        d.frame = QRectF(rect);
        displays.push_back(d);
    }
    return displays;
}

std::vector<QRectF> X11WindowServer::screens()
{
    std::lock_guard lock(list_.mutex);
    std::vector<QRectF> frames;
    for (const auto& d : displaysLocked())
        frames.push_back(d.frame);
    return frames;
}

// One lock covers both the windows and the displays. The Locked variants are called because
// std::mutex can't be taken twice by the same thread.
std::optional<ShareableContent> X11WindowServer::shareableContent(QString* error)
{
    std::lock_guard lock(list_.mutex);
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
        // A window without a known process is still listed, but has no owning application.
        if (w.ownerPID > 0) {
            ShareableApplication app{w.ownerName.toLower(), w.ownerName, w.ownerPID};
            window.owningApplication = app;
            // emplace keeps the first entry of a process, so several windows of one process give
            // one application, named after its frontmost window. The map also orders the
            // applications by process id.
            apps.emplace(w.ownerPID, app);
        }
        content.windows.push_back(std::move(window));
    }
    for (auto& [pid, app] : apps)
        content.applications.push_back(app);
    return content;
}

// Redirection must come first, since a top-level has a pixmap to name only once it is redirected.
// The picture is that of the whole frame, decoration included, although the caller passes the
// client's id.
QImage X11WindowServer::windowImage(std::uint32_t windowID)
{
    std::lock_guard lock(images_.mutex);
    auto* x = connectionLocked(images_);
    if (!x || !x->redirectTopLevels())
        return {};
    const auto frame = x->topLevelOf(windowID);
    if (!frame)
        return {};
    // A window that is not shown (minimised, or on its way there) has no
    // usable picture.
    const auto rect = x->isViewable(windowID) ? x->windowRect(frame) : std::nullopt;
    int error = 0;
    const std::uint32_t pixmap = rect ? x->namePixmap(frame, &error) : 0;
    if (pixmap) {
        const QByteArray pixels = x->image(pixmap, QRect(QPoint(0, 0), rect->size()), &error);
        // The pixels are already copied to this side, so the server's pixmap can go at once,
        // whether or not the read succeeded.
        x->freePixmap(pixmap);
        QImage image = x11ImageFromPixels(pixels, rect->size());
        if (!image.isNull())
            return image;
    }
    // A minimised window has no picture: its largest icon stands for it.
    const auto icon = x->cardinals(windowID, "_NET_WM_ICON", XCB_ATOM_CARDINAL);
    QImage best;
    // The property is a run of icons, each its width, its height and then width times height
    // pixels. A 16x16 icon takes 258 values, so the next one starts at index 258.
    for (std::size_t i = 0; i + 2 <= icon.size();) {
        const std::uint32_t w = icon[i], h = icon[i + 1];
        // A zero, oversized or truncated entry ends the walk, as the start of the next one can't
        // be relied on; the best icon so far is kept. The loop condition keeps the subtraction
        // from wrapping.
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || icon.size() - i - 2 < std::size_t(w) * h)
            break;
        // Only a strictly larger area replaces the current best, so the first of two equal icons
        // wins.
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
    std::lock_guard lock(images_.mutex);
    auto* x = connectionLocked(images_);
    if (!x)
        return {};
    // X refuses to read a window's image beyond its edges, so the display's rectangle is cut to
    // the root as it is now. An empty intersection ends as a null image.
    const QRect rect = display.frame.toAlignedRect().intersected(QRect(QPoint(0, 0), x->rootSize()));
    int error = 0;
    return x11ImageFromPixels(x->image(x->root(), rect, &error), rect.size());
}

bool X11WindowServer::hasThumbnail(std::uint32_t windowID)
{
    std::lock_guard lock(list_.mutex);
    auto* x = connectionLocked(list_);
    if (!x)
        return false;
    if (x->isViewable(windowID))
        return true;
    // Only the icon's presence is asked, not its pixels.
    xcb_connection_t* c = x->get();
    X11Reply icon(xcb_get_property_reply(
        c, xcb_get_property(c, 0, windowID, x->atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 0), nullptr));
    // Asked for zero length, the server sends no data but reports the property's size in
    // bytes_after. Twelve bytes are the smallest icon: width, height and one pixel.
    return icon && icon->format == 32 && icon->bytes_after >= 4 * 3;
}
