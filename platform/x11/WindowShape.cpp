#include "x11/WindowShape.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace x11 {

namespace {

xcb_shape_kind_t kindOf(ShapeKind kind)
{
    return kind == ShapeKind::Bounding ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_INPUT;
}

} // namespace

bool hasInputShapes(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shape || !shape->present)
        return false;
    auto* version = xcb_shape_query_version_reply(connection, xcb_shape_query_version(connection), nullptr);
    const bool input =
        version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 1));
    std::free(version);
    return input;
}

void setWindowShape(xcb_connection_t* connection, std::uint32_t window, ShapeKind kind, const QRegion& region)
{
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : region)
        rects.push_back({std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()), std::uint16_t(r.height())});
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kindOf(kind), XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         std::uint32_t(rects.size()), rects.data());
    xcb_flush(connection);
}

void clearWindowShape(xcb_connection_t* connection, std::uint32_t window, ShapeKind kind)
{
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kindOf(kind), window, 0, 0, XCB_NONE);
    xcb_flush(connection);
}

} // namespace x11
