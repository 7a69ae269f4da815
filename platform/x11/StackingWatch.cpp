#include "x11/StackingWatch.h"

#include "x11/XcbDisplay.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace x11 {

namespace {

template <typename Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
};

} // namespace

std::unique_ptr<StackingWatch> StackingWatch::create()
{
    const XcbDisplay display = connectXcbDisplay();
    if (!display.connection)
        return nullptr;
    xcb_connection_t* connection = display.connection;
    const xcb_window_t root = display.root;
    // Any number of clients may listen to the root's substructure.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    return std::unique_ptr<StackingWatch>(new StackingWatch(connection, root));
}

StackingWatch::StackingWatch(xcb_connection_t* connection, std::uint32_t root) : connection_(connection), root_(root)
{
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

StackingWatch::~StackingWatch()
{
    delete notifier_;
    xcb_disconnect(connection_);
}

void StackingWatch::readEvents()
{
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            changed = true;
            break;
        default:
            break;
        }
        std::free(event);
    }
    if (changed && onChange)
        onChange();
}

std::uint32_t StackingWatch::topLevelOf(std::uint32_t window) const
{
    xcb_window_t top = window;
    for (int depth = 0; depth < 16; ++depth) {
        Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, xcb_query_tree(connection_, top), nullptr)};
        if (!tree.reply)
            return XCB_NONE;
        if (tree.reply->parent == root_ || tree.reply->parent == XCB_NONE)
            break;
        top = tree.reply->parent;
    }
    return top;
}

QRegion StackingWatch::viewableArea(const std::vector<std::uint32_t>& windows, bool managedOnly) const
{
    // All requests first, then the replies: one round trip.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (const xcb_window_t w : windows) {
        attributes.push_back(xcb_get_window_attributes(connection_, w));
        geometries.push_back(xcb_get_geometry(connection_, w));
    }
    QRegion area;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Freed<xcb_get_window_attributes_reply_t> a{
            xcb_get_window_attributes_reply(connection_, attributes[i], nullptr)};
        Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(connection_, geometries[i], nullptr)};
        if (!a.reply || !g.reply || a.reply->map_state != XCB_MAP_STATE_VIEWABLE ||
            (managedOnly && a.reply->override_redirect))
            continue;
        const int border = 2 * g.reply->border_width;
        area += QRect(g.reply->x, g.reply->y, g.reply->width + border, g.reply->height + border);
    }
    return area;
}

QRegion StackingWatch::coverAbove(std::uint32_t window, const std::vector<std::uint32_t>& ignored,
                                  bool managedOnly) const
{
    const xcb_window_t top = topLevelOf(window);
    if (top == XCB_NONE)
        return {};
    Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr)};
    if (!tree.reply)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
    const int count = xcb_query_tree_children_length(tree.reply);
    // Children come bottom to top.
    const auto* self = std::find(children, children + count, top);
    if (self == children + count)
        return {};
    std::vector<xcb_window_t> above;
    for (const auto* it = self + 1; it != children + count; ++it)
        if (std::find(ignored.begin(), ignored.end(), *it) == ignored.end())
            above.push_back(*it);
    return viewableArea(above, managedOnly);
}

QRegion StackingWatch::areaOf(const std::vector<std::uint32_t>& windows) const
{
    std::vector<std::uint32_t> tops;
    for (const std::uint32_t w : windows)
        if (const std::uint32_t top = topLevelOf(w); top != XCB_NONE)
            tops.push_back(top);
    return viewableArea(tops);
}

} // namespace x11
