/*
 * Wraps one xcb connection in blocking calls that send a request, wait for its reply and copy the
 * result into Qt or standard types. The constructor connects, finds the root window and notes
 * which extensions the server has; isOpen tells whether that worked and the link still holds.
 * Failed requests come back as empty values, zero or nullopt rather than exceptions. Reading a
 * window's own pixels takes redirectTopLevels, topLevelOf, namePixmap, image and freePixmap, in
 * that order. Atoms and the redirection are remembered for the life of the connection.
 */
#include "capture/XcbSupport.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace xcbsupport {

namespace {

// xcb hands out replies and errors from malloc, so unique_ptr's default delete would be the wrong
// way to release them.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

// Doesn't throw; a failure leaves root_ at 0 or the connection in error, and isOpen reports both.
Connection::Connection(const QString& display)
{
    int screenNumber = 0;
    const QByteArray name = display.toUtf8();
    c_ = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, and the destructor still has to release it
    // with xcb_disconnect.
    if (xcb_connection_has_error(c_))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // Steps to the screen named in the display string: ":0.1" gives screenNumber 1 and thus one
    // step.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.data)
        return;
    root_ = it.data->root;
    const auto* res = xcb_get_extension_data(c_, &xcb_res_id);
    hasRes_ = res && res->present;
    const auto* randr = xcb_get_extension_data(c_, &xcb_randr_id);
    if (randr && randr->present) {
        // Monitor lists came with RandR 1.5, so a server answering 1.4 is treated as having none
        // and monitors() falls back to the root.
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
        hasRandr_ = v && (v->major_version > 1 || v->minor_version >= 5);
    }
}

Connection::~Connection()
{
    if (c_)
        xcb_disconnect(c_);
}

bool Connection::isOpen() const { return c_ && !xcb_connection_has_error(c_) && root_ != 0; }

// The focus itself is of no interest. It is a cheap request with a reply, and as the server
// handles one connection's requests in order, its answer shows that the earlier ones were handled.
void Connection::sync()
{
    if (c_)
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// Creates the atom on the server when it doesn't exist yet, so XCB_ATOM_NONE means that the
// request failed. That result isn't cached, and the next call asks again.
std::uint32_t Connection::atom(const char* name)
{
    auto it = atoms_.find(name);
    if (it != atoms_.end())
        return it->second;
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
    const std::uint32_t a = r ? r->atom : XCB_ATOM_NONE;
    if (a != XCB_ATOM_NONE)
        atoms_[name] = a;
    return a;
}

// Asks the server only until it succeeds once; after a failure the next call tries anew.
bool Connection::redirectTopLevels()
{
    if (redirected_)
        return true;
    const auto* ext = xcb_get_extension_data(c_, &xcb_composite_id);
    if (!ext || !ext->present)
        return false;
    Reply<xcb_composite_query_version_reply_t> v(
        xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
    // Naming a window's pixmap needs Composite 0.2: version 0.1 is refused, 0.4 and 1.0 pass.
    if (!v || (v->major_version == 0 && v->minor_version < 2))
        return false;
    // Automatic redirection leaves the drawing of the windows on the screen to the server, and
    // several clients may ask for it at once. The checked form waits, so a refusal is known here.
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c_, xcb_composite_redirect_subwindows_checked(c_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    redirected_ = !error;
    return redirected_;
}

// Climbs from parent to parent until the next one is the root. For a client inside a frame, the
// first pass moves to the frame and the second returns it; an unframed window returns itself. The
// root gives 0.
Window Connection::topLevelOf(Window window)
{
    Window current = window;
    // The bound ends the walk even if windows are reparented while it climbs, as each step is a
    // separate request.
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, current), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE)
            return current == root_ ? 0 : current;
        current = tree->parent;
    }
    return 0;
}

std::optional<std::int32_t> Connection::processOf(Window window)
{
    if (hasRes_) {
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        Reply<xcb_res_query_client_ids_reply_t> r(
            xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &spec), nullptr));
        if (r) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it)) {
                // The reply may hold other kinds of id, so the mask is checked, and the byte
                // length must cover one 32-bit value before it is read.
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
                    return std::int32_t(*xcb_res_client_id_value_value(it.data));
            }
        }
    }
    const auto pid = cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    if (!pid.empty() && pid[0] > 0)
        return std::int32_t(pid[0]);
    return std::nullopt;
}

// The geometry gives just the size, since its position is relative to the parent; the translation
// gives the root position. A window destroyed between the two requests gives nullopt.
std::optional<QRect> Connection::windowRect(Window window)
{
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    if (!g)
        return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr));
    if (!t)
        return std::nullopt;
    return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

bool Connection::isViewable(Window window)
{
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// `depth` and `border` may be null, and are left untouched when the drawable is gone.
std::optional<QSize> Connection::drawableSize(std::uint32_t drawable, std::uint8_t* depth, int* border)
{
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, drawable), nullptr));
    if (!g)
        return std::nullopt;
    if (depth)
        *depth = g->depth;
    if (border)
        *border = g->border_width;
    return QSize(g->width, g->height);
}

std::vector<std::uint32_t> Connection::cardinals(Window window, const char* property, std::uint32_t type)
{
    const std::uint32_t prop = atom(property);
    std::vector<std::uint32_t> values;
    if (prop == XCB_ATOM_NONE)
        return values;
    // The length is in 32-bit units, so up to 64 MiB are read in one go, enough for properties
    // that hold several large icons.
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, prop, type, 0, 1u << 24), nullptr));
    if (!r || r->format != 32)
        return values;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    values.assign(data, data + xcb_get_property_value_length(r.get()) / 4);
    return values;
}

std::optional<QByteArray> Connection::bytes(Window window, std::uint32_t property, std::uint32_t type)
{
    // 1u << 16 units allow 256 KiB; anything longer is cut there.
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, 1u << 16), nullptr));
    if (!r || r->type == XCB_ATOM_NONE || r->format != 8)
        return std::nullopt;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                      xcb_get_property_value_length(r.get()));
}

std::vector<Window> Connection::clientsStacking()
{
    auto list = cardinals(root_, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    // The fallback list is ordered by when windows were first mapped, not by stacking, so with it
    // the order says nothing about which window covers another.
    if (list.empty())
        list = cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    return list;
}

std::vector<Window> Connection::topLevels()
{
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The children lie inside the reply's memory, so they are copied before it is freed.
    return std::vector<Window>(children, children + xcb_query_tree_children_length(tree.get()));
}

std::vector<std::pair<std::uint32_t, QRect>> Connection::monitors()
{
    std::vector<std::pair<std::uint32_t, QRect>> result;
    if (hasRandr_) {
        // The 1 asks for active monitors only.
        Reply<xcb_randr_get_monitors_reply_t> r(
            xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
        if (r) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                 xcb_randr_monitor_info_next(&it))
                result.emplace_back(it.data->name ? it.data->name : std::uint32_t(result.size() + 1),
                                    QRect(it.data->x, it.data->y, it.data->width, it.data->height));
        }
    }
    // A closed connection gives an empty list instead of a made-up monitor.
    if (result.empty() && isOpen())
        result.emplace_back(1u, QRect(QPoint(0, 0), rootSize()));
    return result;
}

QSize Connection::rootSize()
{
    if (!isOpen())
        return {};
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
    return g ? QSize(g->width, g->height) : QSize();
}

// The rectangle is relative to the drawable and must lie inside it, or the server answers with an
// error. An empty rectangle returns no pixels with the error at 0, without asking the server.
QByteArray Connection::image(std::uint32_t drawable, QRect rect, int* error)
{
    if (error)
        *error = 0;
    if (rect.width() <= 0 || rect.height() <= 0)
        return {};
    xcb_generic_error_t* e = nullptr;
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()), int16_t(rect.y()),
                      uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        &e));
    if (e) {
        if (error)
            *error = e->error_code;
        std::free(e);
        return {};
    }
    if (!r)
        return {};
    const int length = xcb_get_image_data_length(r.get());
    // A 100x50 rectangle needs 20000 bytes; a layout with 16 bits per pixel delivers 10000 and is
    // refused, as callers count on four bytes per pixel.
    if (length < rect.width() * rect.height() * 4)
        return {}; // not a 32-bit layout
    return QByteArray(reinterpret_cast<const char*>(xcb_get_image_data(r.get())), rect.width() * rect.height() * 4);
}

// The window must be redirected and viewable, or the server refuses. The pixmap keeps the contents
// it named even if the window is later resized or unmapped, so after a resize a new one must be
// named. The caller releases it with freePixmap.
std::uint32_t Connection::namePixmap(Window window, int* error)
{
    if (error)
        *error = 0;
    // The id is chosen on this side and the request has no reply, so the checked form is the way
    // to learn that the pixmap exists.
    const std::uint32_t pixmap = xcb_generate_id(c_);
    Reply<xcb_generic_error_t> e(xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, window, pixmap)));
    if (e) {
        if (error)
            *error = e->error_code;
        return 0;
    }
    return pixmap;
}

void Connection::freePixmap(std::uint32_t pixmap)
{
    // Zero is what namePixmap returns on failure, so its result can be passed here unchecked.
    if (pixmap)
        xcb_free_pixmap(c_, pixmap);
}

} // namespace xcbsupport
