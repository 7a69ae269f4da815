/*
 * Answers what remote touch control asks about an X display: the main display's frame and mode
 * size, whether one of our windows lies under a point, and which window is active. Each answer
 * comes from fresh blocking requests on the object's own connection, and nothing is cached, so it
 * reflects the desktop at the time of the call. With the connection closed the answers are none,
 * false and an empty window.
 */
#include "sharing/X11RemoteControlDesktop.h"

#include "capture/XcbSupport.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

RemoteControlDesktop::~RemoteControlDesktop() = default;

namespace {

// xcb replies are malloc'd, so they need free() and not delete.
template <typename T>
struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using ReplyPtr = std::unique_ptr<T, FreeReply<T>>;

} // namespace

X11RemoteControlDesktop::X11RemoteControlDesktop(const QString& display, std::int32_t ownPid)
    : connection_(std::make_unique<xcbsupport::Connection>(display)), ownPid_(ownPid)
{
}

X11RemoteControlDesktop::~X11RemoteControlDesktop() = default;

std::optional<RemoteControlDesktop::MainDisplay> X11RemoteControlDesktop::mainDisplay()
{
    if (!connection_->isOpen())
        return std::nullopt;
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    // The "current" request returns what the server already knows; the plain one may probe the
    // outputs again, which is slow.
    ReplyPtr<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!res)
        return std::nullopt;
    ReplyPtr<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
    // Without a primary output the first output with a CRTC is the main one.
    std::vector<xcb_randr_output_t> outputs;
    // The primary output is tried first and appears again in the full list. That costs at most a
    // second look, and it lets an unusable primary fall through to the others.
    if (primary && primary->output != XCB_NONE)
        outputs.push_back(primary->output);
    const xcb_randr_output_t* all = xcb_randr_get_screen_resources_current_outputs(res.get());
    outputs.insert(outputs.end(), all, all + xcb_randr_get_screen_resources_current_outputs_length(res.get()));
    for (xcb_randr_output_t output : outputs) {
        ReplyPtr<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, res->config_timestamp), nullptr));
        // An output without a CRTC shows nothing at the moment.
        if (!info || info->crtc == XCB_NONE)
            continue;
        ReplyPtr<xcb_randr_get_crtc_info_reply_t> crtc(
            xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, res->config_timestamp), nullptr));
        if (!crtc || crtc->mode == XCB_NONE)
            continue;
        const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(res.get());
        const int count = xcb_randr_get_screen_resources_current_modes_length(res.get());
        // The CRTC names its mode only by id, so the size is looked up in the screen's mode table.
        // The frame is the CRTC's area in root coordinates; its size can differ from the mode's,
        // for example on a rotated output.
        for (int i = 0; i < count; ++i) {
            if (modes[i].id == crtc->mode)
                return MainDisplay{QRectF(crtc->x, crtc->y, crtc->width, crtc->height),
                                   QSizeF(modes[i].width, modes[i].height)};
        }
    }
    return std::nullopt;
}

// A window whose process cannot be found counts as not ours.
bool X11RemoteControlDesktop::isOurs(std::uint32_t window)
{
    const auto pid = connection_->processOf(window);
    return pid && *pid == ownPid_;
}

bool X11RemoteControlDesktop::isOwnWindowAt(QPointF p)
{
    // NaN and infinity have to go before the integer casts below, which are undefined for them.
    if (!connection_->isOpen() || !std::isfinite(p.x()) || !std::isfinite(p.y()))
        return false;
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    // Rounds down, so -0.5 belongs to pixel -1 and not to pixel 0 as a plain cast would have it.
    const auto x = std::int16_t(std::floor(p.x()));
    const auto y = std::int16_t(std::floor(p.y()));
    // Down the stack under the point: a manager's frame, then its client.
    xcb_window_t parent = root;
    // The bound of eight levels limits the round trips to the server for one point.
    for (int depth = 0; depth < 8; ++depth) {
        // The point is always given relative to the root, so x and y stay the same at each level.
        // The reply's child is the window directly inside `parent` that contains the point, or
        // none at the bottom of the stack.
        ReplyPtr<xcb_translate_coordinates_reply_t> r(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, root, parent, x, y), nullptr));
        if (!r || r->child == XCB_NONE)
            return false;
        if (isOurs(r->child))
            return true;
        parent = r->child;
    }
    return false;
}

RemoteControlDesktop::ActiveWindow X11RemoteControlDesktop::activeWindow()
{
    if (!connection_->isOpen())
        return {};
    // The window manager publishes this property on the root window. No value, or the value None,
    // means that no window is active.
    const auto values = connection_->cardinals(connection_->root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    if (values.empty() || values.front() == XCB_NONE)
        return {};
    return {values.front(), isOurs(values.front())};
}
