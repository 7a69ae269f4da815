/*
 * Streams a window or a display from an X server as BGRx pictures. startCapture() starts one
 * thread in run(), which attaches to the source and then, on each tick, turns the waiting X events
 * into flags of its Target, grabs a picture only when something changed, and posts a sample to the
 * screen output's queue. Filter, configuration and outputs are shared with callers under mutex_,
 * while the Target stays with the capture thread. An error in the loop releases the target, goes
 * to the delegate and ends the thread.
 */
#include "capture/X11CaptureStream.h"

#include "capture/XcbSupport.h"

#include "runtime/SerialQueue.h"
#include "webrtc/VideoFrame.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <vector>
#include <set>

namespace {

CaptureError x11CaptureSourceLost(const char* what)
{
    return CaptureError{CaptureError::NoCaptureSource, QString::fromLatin1(what)};
}

// The codes X gives for a window or pixmap that is gone, and, with BadMatch, for naming the pixmap
// of a window that is not viewable. Callers take them as the end of the source.
bool x11CaptureIsLostCode(int code)
{
    return code == xcbsupport::kBadWindow || code == xcbsupport::kBadMatch || code == xcbsupport::kBadDrawable;
}

std::shared_ptr<const rtc::VideoFrameBuffer> x11CaptureWrap(QByteArray pixels, int width, int height)
{
    // The plane points into the array's bytes, so the array moves to the heap and stays there
    // until the release callback deletes it. Rows must be packed: the stride is width * 4, with no
    // padding.
    auto* keep = new QByteArray(std::move(pixels));
    const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(keep->constData())};
    const int strides[1] = {width * 4};
    return rtc::VideoFrameBuffer::wrap(rtc::PixelFormat::BGRx, width, height, planes, strides,
                                       [keep] { delete keep; });
}

// notYet makes grab() look again on the next tick; lost and failed both end the capture, with
// different errors.
enum class X11Naming { named, notYet, lost, failed };

// Names the pixmap of a shared window's frame once the window is settled:
// both viewable, the client wholly inside the frame, and the pixmap of the
// frame's configured size (a restore or resize in progress gives none).
// `content` is the part to share: the whole frame with its border, or the
// client without the shadow it draws itself (_GTK_FRAME_EXTENTS); `origin`
// is the pixmap's corner on the root, `alpha` whether it has an alpha channel.
X11Naming x11CaptureNameWindow(xcbsupport::Connection& x, std::uint32_t client, std::uint32_t frame,
                               std::uint32_t* pixmap, QSize* pixmapSize, QRect* content, QPoint* origin,
                               bool* alpha)
{
    // Composite names no pixmap for a window that is not viewable, so this is asked before
    // anything else.
    if (!x.isViewable(client) || !x.isViewable(frame))
        return X11Naming::notYet;
    int border = 0;
    std::uint8_t depth = 0;
    const auto frameSize = x.drawableSize(frame, &depth, &border);
    const auto frameRect = x.windowRect(frame);
    const auto clientRect = x.windowRect(client);
    if (!frameSize || !frameRect || !clientRect)
        return X11Naming::lost;
    // The client in pixmap coordinates (the pixmap holds the border too).
    const QRect inside = clientRect->translated(-frameRect->topLeft() + QPoint(border, border));
    // A frame of 800 x 600 with a border of 2 has a pixmap of 804 x 604, and a client 10 right of
    // and 30 below the frame's corner lies at (12, 32) in it.
    const QSize expected(frameSize->width() + 2 * border, frameSize->height() + 2 * border);
    if (!QRect(QPoint(0, 0), expected).contains(inside))
        return X11Naming::notYet;
    int error = 0;
    // On success the pixmap passes to the caller, who must free it; every other way out leaves the
    // outputs untouched.
    const std::uint32_t named = x.namePixmap(frame, &error);
    if (!named)
        return x11CaptureIsLostCode(error) ? X11Naming::lost : X11Naming::failed;
    const auto size = x.drawableSize(named);
    // The window may have been resized between the questions above and the naming. The rectangles
    // would then not fit this pixmap, so it is given back.
    if (!size || *size != expected) {
        x.freePixmap(named);
        return X11Naming::notYet;
    }
    QRect shared(QPoint(0, 0), expected);
    const auto shadow = x.cardinals(client, "_GTK_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    if (shadow.size() >= 4) {
        // The extents come as left, right, top, bottom, hence the order 0, 2, 1, 3. A client of
        // 852 x 652 at (0, 0) with extents 26, 26, 23, 29 leaves 800 x 600 at (26, 23). The cap
        // keeps huge values from overflowing the int arithmetic.
        const QRect window = inside.adjusted(int(std::min(shadow[0], 4096u)), int(std::min(shadow[2], 4096u)),
                                             -int(std::min(shadow[1], 4096u)), -int(std::min(shadow[3], 4096u)));
        // Extents larger than the client leave nothing; the whole frame is shared then.
        if (!window.isEmpty())
            shared = window.intersected(shared);
    }
    *pixmap = named;
    *pixmapSize = *size;
    *content = shared;
    *origin = frameRect->topLeft() - QPoint(border, border);
    *alpha = depth == 32;
    return X11Naming::named;
}

// A viewable top-level as it was when the list was read. `rect` is on the root and without the
// border. Excluded windows stay in the list because the search for the desktop colour has to know
// about them.
struct X11Shown {
    std::uint32_t window = 0;
    QRect rect;
    std::uint8_t depth = 0;
    bool excluded = false;
};

// The desktop's own colour, read again once it is a second old.
struct X11DesktopColour {
    // Empty until a first read succeeds; while it is empty, the next picture tries again without
    // waiting for the age.
    std::optional<std::uint32_t> value;
    // Set after a failed read too, so that an old colour is kept for another second instead of
    // being read again for each picture.
    std::chrono::steady_clock::time_point readAt;
};

constexpr auto kDesktopColourAge = std::chrono::seconds(1);

// The colour the root shows at points no window covers, the most frequent
// of a few (one may lie under a stroke). A left-out window over the whole
// monitor is this program's annotation overlay, clear where nothing is
// drawn on it: the desktop shows through it.
std::optional<std::uint32_t> x11CaptureDesktopColour(xcbsupport::Connection& x, const QRect& monitor,
                                                     const std::vector<X11Shown>& shown)
{
    // Points are tried row by row from the top left. On a bare monitor 1920 wide, all nine lie on
    // the first row, from 0 to 296 pixels in.
    constexpr int kStep = 37;
    constexpr int kSamples = 9;
    std::map<std::uint32_t, int> seen;
    int samples = 0;
    for (int y = monitor.top(); y <= monitor.bottom() && samples < kSamples; y += kStep) {
        for (int px = monitor.left(); px <= monitor.right() && samples < kSamples; px += kStep) {
            const QPoint point(px, y);
            // A point under a window is skipped, unless that window is left out and covers the
            // whole monitor.
            if (std::any_of(shown.begin(), shown.end(), [&](const X11Shown& s) {
                    return s.rect.contains(point) && !(s.excluded && s.rect.contains(monitor));
                }))
                continue;
            int error = 0;
            const QByteArray pixel = x.image(x.root(), QRect(point, QSize(1, 1)), &error);
            // One failed read gives up the whole search, and the caller keeps the colour it had.
            if (pixel.size() < 4)
                return std::nullopt;
            std::uint32_t value = 0;
            std::memcpy(&value, pixel.constData(), 4);
            // The top byte carries no colour here. Setting it makes equal colours count as one and
            // the canvas filled with them opaque.
            ++seen[value | 0xff000000u];
            ++samples;
        }
    }
    if (seen.empty())
        return std::nullopt;
    // With equal counts the smallest value wins, as the map is sorted and max_element returns the
    // first of equals.
    return std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The desktop background of a display capture: the root's background
// pixmap as desktop programs publish it, else the colour the root shows
// where no window covers it, else black.
QByteArray x11CaptureBackground(xcbsupport::Connection& x, const QRect& monitor, const std::vector<X11Shown>& shown,
                                X11DesktopColour& colour)
{
    // Zeroed, so whatever no later step fills stays black.
    QByteArray canvas(qsizetype(monitor.width()) * monitor.height() * 4, '\0');
    // The first property whose pixmap can be read wins; a missing, stale or unreadable one falls
    // through to the next, then to the colour.
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const auto ids = x.cardinals(x.root(), name, XCB_ATOM_PIXMAP);
        if (ids.empty() || !ids.front())
            continue;
        const auto size = x.drawableSize(ids.front());
        if (!size)
            continue;
        // The pixmap starts at the root's corner, so the same rectangle serves in both. A monitor
        // at x = 1920 reads from x = 1920 of the pixmap.
        const QRect part = monitor.intersected(QRect(QPoint(0, 0), *size));
        int error = 0;
        const QByteArray pixels = part.isEmpty() ? QByteArray() : x.image(ids.front(), part, &error);
        if (pixels.isEmpty())
            continue;
        for (int row = 0; row < part.height(); ++row)
            std::memcpy(canvas.data() + (qsizetype(part.y() - monitor.y() + row) * monitor.width() +
                                         (part.x() - monitor.x())) * 4,
                        pixels.constData() + qsizetype(row) * part.width() * 4, size_t(part.width()) * 4);
        return canvas;
    }
    const auto now = std::chrono::steady_clock::now();
    // Sampling costs a round trip to the server per point, so a colour is used for a second before
    // it is read again.
    if (!colour.value || now - colour.readAt >= kDesktopColourAge) {
        // A failed read, such as with windows over every sampled point, must not wipe out the last
        // good colour.
        if (const auto read = x11CaptureDesktopColour(x, monitor, shown))
            colour.value = read;
        colour.readAt = now;
    }
    if (colour.value) {
        auto* out = reinterpret_cast<std::uint32_t*>(canvas.data());
        std::fill(out, out + qsizetype(monitor.width()) * monitor.height(), *colour.value);
    }
    return canvas;
}

// Puts a top-level's pixels (`part`, in root coordinates) on the canvas;
// premultiplied ARGB pixels are blended over what is already there.
void x11CaptureCompose(QByteArray& canvas, const QRect& monitor, const QByteArray& pixels, const QRect& part,
                       bool alpha)
{
    // `part` must lie within `monitor`, and `pixels` must hold exactly its rows, packed: both
    // offsets are worked out from that. For a monitor at (1920, 0), 1920 wide, a part at (1930, 5)
    // starts at byte (5 * 1920 + 10) * 4 = 38440.
    for (int row = 0; row < part.height(); ++row) {
        auto* dst = reinterpret_cast<std::uint8_t*>(canvas.data()) +
                    (qsizetype(part.y() - monitor.y() + row) * monitor.width() + (part.x() - monitor.x())) * 4;
        const auto* src = reinterpret_cast<const std::uint8_t*>(pixels.constData()) + qsizetype(row) * part.width() * 4;
        if (!alpha) {
            std::memcpy(dst, src, size_t(part.width()) * 4);
            continue;
        }
        for (int i = 0; i < part.width(); ++i, dst += 4, src += 4) {
            const unsigned a = src[3];
            if (a == 255) {
                std::memcpy(dst, src, 4);
                continue;
            }
            // The source is already multiplied by its alpha, so only the lower pixel is scaled;
            // 127 rounds to the nearest. With alpha 128, source 100 and 200 below: 100 + (200 *
            // 127 + 127) / 255 = 200. The cap holds back sources brighter than their alpha allows.
            for (int ch = 0; ch < 3; ++ch)
                dst[ch] = std::uint8_t(std::min(255u, src[ch] + (dst[ch] * (255u - a) + 127u) / 255u));
            // The canvas stays opaque, so the next window up can be blended over it in the same
            // way.
            dst[3] = 0xff;
        }
    }
}

// What shows in `area` of the root: the desktop background, then every
// shown top-level bottom to top, leaving out the excluded processes' and
// stopping below `stopAt` (0: none); windows with an alpha channel are
// blended over what lies below.
QByteArray x11CaptureComposed(xcbsupport::Connection& x, const QRect& area, const std::set<std::int32_t>& excludedPids,
                              std::uint32_t stopAt, X11DesktopColour& colour)
{
    xcb_connection_t* c = x.get();
    // Processes are looked up only when some are left out (a frame of a
    // window share may come here many times a second).
    std::map<std::uint32_t, std::int32_t> framePid;
    // A window manager's frame need not belong to the application inside it, so the client's
    // process is noted under the frame's id.
    if (!excludedPids.empty())
        for (auto client : x.clientsStacking()) {
            const auto frame = x.topLevelOf(client);
            if (frame)
                if (auto pid = x.processOf(client))
                    framePid[frame] = *pid;
        }
    std::vector<X11Shown> shown;
    for (auto top : x.topLevels()) {
        // The list runs from bottom to top: stopping here leaves out the shared window itself and
        // all that lies over it.
        if (top == stopAt)
            break;
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr);
        // Input-only windows are viewable too but have no pixels. A window closed since the list
        // was read gives no reply and is skipped.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                              attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        if (!viewable)
            continue;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
        if (!geometry)
            continue;
        // X reports the outer corner of the border. A window at x = 100 with a border of 2 has its
        // inside at 102.
        const QRect rect(geometry->x + geometry->border_width, geometry->y + geometry->border_width, geometry->width,
                         geometry->height);
        const std::uint8_t depth = geometry->depth;
        std::free(geometry);
        std::optional<std::int32_t> pid;
        // Windows outside the area are not drawn, so the question for their process is saved.
        if (!excludedPids.empty() && rect.intersects(area)) {
            if (auto it = framePid.find(top); it != framePid.end())
                pid = it->second;
            else
                pid = x.processOf(top);
        }
        shown.push_back({top, rect, depth, pid && excludedPids.count(*pid) > 0});
    }

    // Comes after the list is complete, since the colour is looked for between the windows.
    QByteArray canvas = x11CaptureBackground(x, area, shown, colour);
    for (const auto& s : shown) {
        if (s.excluded)
            continue;
        const QRect part = s.rect.intersected(area);
        if (part.isEmpty())
            continue;
        int error = 0;
        const std::uint32_t pixmap = x.namePixmap(s.window, &error);
        // A window that vanished meanwhile is left out, and the rest of the picture still goes.
        if (!pixmap)
            continue;
        const QByteArray pixels = x.image(pixmap, part.translated(-s.rect.topLeft()), &error);
        // Each naming makes a new pixmap id, which would pile up on the server if it were not
        // freed here.
        x.freePixmap(pixmap);
        if (pixels.isEmpty())
            continue;
        x11CaptureCompose(canvas, area, pixels, part, s.depth == 32);
    }
    return canvas;
}

// The monitor of a shared display as the screens are now, found by its id:
// it follows a change of resolution or a screen plugged in. One that went
// leaves what is left of its place on the root, else the first monitor.
QRect x11CaptureMonitor(xcbsupport::Connection& x, std::uint32_t displayID, const QRect& was)
{
    const auto monitors = x.monitors();
    for (const auto& [id, rect] : monitors)
        if (id == displayID && !rect.isEmpty())
            return rect;
    // A monitor of 1920 x 1080 at (1920, 0) on a root shrunk to 2560 x 1080 leaves 640 x 1080; on
    // a root 1920 wide it leaves nothing, and the first monitor takes over.
    const QRect left = was.intersected(QRect(QPoint(0, 0), x.rootSize()));
    if (!left.isEmpty())
        return left;
    return monitors.empty() ? QRect(QPoint(0, 0), x.rootSize()) : monitors.front().second;
}

} // namespace

// What the capture thread holds for the current source. attach() fills it, drainEvents() and
// grab() keep it up to date, and detach() frees its server resources and empties it. Zero ids mean
// there is nothing to free.
struct X11CaptureStream::Target {
    CaptureType type = CaptureType::display;
    std::uint32_t client = 0;
    std::uint32_t frame = 0;
    std::uint32_t damage = 0;
    std::uint32_t pixmap = 0;
    QSize pixmapSize;
    // The part of the pixmap that is shared: the frame, less a client-side
    // shadow.
    QRect content;
    // The pixmap's corner on the root, and whether it has an alpha channel.
    QPoint origin;
    bool alpha = false;
    // A display's id and its monitor on the root.
    std::uint32_t displayID = 0;
    QRect monitor;
    std::set<std::int32_t> excludedPids;
    X11DesktopColour desktopColour;
    // Starts true so that a new source gives a picture at once, without waiting for its first
    // change.
    bool damaged = true;
    bool needsPixmap = true;
    // The server assigns event numbers to extensions as it runs; a damage event is this base plus
    // XCB_DAMAGE_NOTIFY.
    std::uint8_t damageEventBase = 0;
};

// The returned function gives null when the display cannot be opened. It does not start the
// stream; that is left to startCapture().
CaptureStreamFactory X11CaptureStream::factory(QString display)
{
    return [display](const CaptureFilter& filter, const CaptureConfiguration& configuration,
                     std::weak_ptr<CaptureStreamOutput> delegate) -> std::unique_ptr<CaptureStream> {
        auto stream = std::make_unique<X11CaptureStream>(display, filter, configuration, std::move(delegate));
        if (!stream->connection_ || !stream->connection_->isOpen())
            return nullptr;
        return stream;
    };
}

X11CaptureStream::X11CaptureStream(const QString& display, CaptureFilter filter, CaptureConfiguration configuration,
                                   std::weak_ptr<CaptureStreamOutput> delegate)
    : display_(display),
      connection_(std::make_unique<xcbsupport::Connection>(display)),
      delegate_(std::move(delegate)),
      filter_(std::move(filter)),
      configuration_(configuration)
{
}

// The capture thread uses this object's members, so it has to end before they go.
X11CaptureStream::~X11CaptureStream() { stopCapture(); }

// A second output of the same type replaces the first. The queue is kept as a plain pointer and
// must outlive its use here.
std::optional<CaptureError> X11CaptureStream::addStreamOutput(std::shared_ptr<CaptureStreamOutput> output,
                                                              StreamOutputType type, rt::SerialQueue* queue)
{
    std::lock_guard lock(mutex_);
    if (!output || !queue)
        return CaptureError{CaptureError::OutputFailed, QStringLiteral("No output to add.")};
    if (type == StreamOutputType::screen) {
        screenOutput_ = std::move(output);
        screenQueue_ = queue;
    } else {
        audioOutput_ = std::move(output);
        audioQueue_ = queue;
    }
    return std::nullopt;
}

// A sample already posted still reaches the output, because its task holds a reference of its own.
std::optional<CaptureError> X11CaptureStream::removeStreamOutput(StreamOutputType type)
{
    std::lock_guard lock(mutex_);
    auto& output = type == StreamOutputType::screen ? screenOutput_ : audioOutput_;
    if (!output)
        return CaptureError{CaptureError::OutputFailed, QStringLiteral("The output is not registered.")};
    output.reset();
    return std::nullopt;
}

void X11CaptureStream::startCapture()
{
    std::lock_guard lock(mutex_);
    // A stream runs once: stopRequested_ is never cleared, and a thread that ended with an error
    // stays joinable until stopCapture().
    if (thread_.joinable() || stopRequested_)
        return;
    thread_ = std::thread([this] { run(); });
}

std::optional<CaptureError> X11CaptureStream::stopCapture()
{
    {
        // The lock is let go before the join, as run() needs it to see the request.
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    // A delegate may stop the stream from didStopWithError(), which runs on the capture thread;
    // joining there would wait for itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
        // The grabbed pictures went as the share ended, after the media
        // pipelines handed their free pages back: hand these back too, or
        // malloc keeps them.
        malloc_trim(0);
    }
    return std::nullopt;
}

// run() reads the interval on each tick and deliver() the queue depth for each sample, so the
// source is not attached again.
std::optional<CaptureError> X11CaptureStream::updateConfiguration(const CaptureConfiguration& configuration)
{
    {
        std::lock_guard lock(mutex_);
        configuration_ = configuration;
    }
    wake_.notify_all();
    return std::nullopt;
}

std::optional<CaptureError> X11CaptureStream::updateContentFilter(const CaptureFilter& filter)
{
    // A window that cannot be seen is refused here, and the present share goes on unchanged.
    if (filter.type == CaptureType::window) {
        // Checked here, on a connection of its own: the capture thread owns the other.
        xcbsupport::Connection check(display_);
        if (!check.isOpen())
            return CaptureError{CaptureError::ConnectionFailed, QString()};
        if (!check.isViewable(filter.window.windowID))
            return x11CaptureSourceLost("The window is not available.");
    }
    {
        std::lock_guard lock(mutex_);
        filter_ = filter;
        // The capture thread makes the switch. Several changes before it wakes become one, to the
        // last filter.
        filterChanged_ = true;
    }
    wake_.notify_all();
    return std::nullopt;
}

// On an error the target keeps what was made so far, so the caller must still call detach().
std::optional<CaptureError> X11CaptureStream::attach(Target& target, const CaptureFilter& filter)
{
    auto& x = *connection_;
    xcb_connection_t* c = x.get();
    target = Target();
    target.type = filter.type;
    for (const auto& app : filter.excludedApplications)
        target.excludedPids.insert(app.processID);
    // Redirection gives each top-level a pixmap of its own, so that windows covered by others can
    // be read whole.
    if (!x.redirectTopLevels())
        return CaptureError{CaptureError::NotSupported, QStringLiteral("The display has no Composite extension.")};
    const auto* damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExt || !damageExt->present)
        return CaptureError{CaptureError::NotSupported, QStringLiteral("The display has no DAMAGE extension.")};
    // DAMAGE wants the version settled before its other requests; the answer itself is not needed.
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    target.damageEventBase = damageExt->first_event;

    std::uint32_t drawable = x.root();
    if (filter.type == CaptureType::window) {
        target.client = filter.window.windowID;
        if (!x.isViewable(target.client))
            return x11CaptureSourceLost("The window is not shown.");
        target.frame = x.topLevelOf(target.client);
        if (!target.frame)
            return x11CaptureSourceLost("The window is not known.");
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Checked, so that an error comes back here and is dropped instead of turning up among the
        // events.
        std::free(xcb_request_check(c, xcb_change_window_attributes_checked(c, target.client, XCB_CW_EVENT_MASK, &mask)));
        if (target.frame != target.client)
            xcb_change_window_attributes(c, target.frame, XCB_CW_EVENT_MASK, &mask);
        drawable = target.frame;
    } else {
        target.displayID = filter.display.displayID;
        // The root's own changes too: a new size of the screens. Asked for
        // before the monitor is read, so that no change falls between.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, x.root(), XCB_CW_EVENT_MASK, &mask);
        // The filter's rectangle counts only when no monitor has the id any more.
        target.monitor = x11CaptureMonitor(x, target.displayID, filter.display.frame.toAlignedRect());
    }
    target.damage = xcb_generate_id(c);
    // One event comes when the damage goes from empty to not empty, then none until it is
    // subtracted, so a busy window does not flood the queue.
    xcb_damage_create(c, target.damage, drawable, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(c);
    return std::nullopt;
}

// Also called after a failed attach(), with only part of the target filled. It stops the events of
// the old source before throwing away those already waiting.
void X11CaptureStream::detach(Target& target)
{
    xcb_connection_t* c = connection_->get();
    if (target.damage)
        xcb_damage_destroy(c, target.damage);
    connection_->freePixmap(target.pixmap);
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    if (target.client)
        xcb_change_window_attributes(c, target.client, XCB_CW_EVENT_MASK, &none);
    if (target.frame && target.frame != target.client)
        xcb_change_window_attributes(c, target.frame, XCB_CW_EVENT_MASK, &none);
    if (target.type == CaptureType::display)
        xcb_change_window_attributes(c, connection_->root(), XCB_CW_EVENT_MASK, &none);
    xcb_flush(c);
    // Events of the old target are not wanted any more.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c))
        std::free(ev);
    target = Target();
}

// Empties the whole queue even after a loss is found; with several losses, the last one is
// returned.
std::optional<CaptureError> X11CaptureStream::drainEvents(Target& target)
{
    xcb_connection_t* c = connection_->get();
    std::optional<CaptureError> lost;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        // The top bit only marks events another client sent with SendEvent. Type 0 is an error of
        // an unchecked request.
        const std::uint8_t type = ev->response_type & 0x7f;
        if (type == 0) {
            const auto* error = reinterpret_cast<xcb_generic_error_t*>(ev);
            // In a display share, a window that closes while it is being read is normal, so such
            // errors do not end it.
            if (target.type == CaptureType::window && x11CaptureIsLostCode(error->error_code))
                lost = x11CaptureSourceLost("The window can no longer be read.");
        } else if (type == target.damageEventBase + XCB_DAMAGE_NOTIFY) {
            target.damaged = true;
            // Without this the server would report no further change. It goes out before the grab,
            // so a change during the grab raises a new event.
            xcb_damage_subtract(c, target.damage, XCB_NONE, XCB_NONE);
        } else if (type == XCB_UNMAP_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
            if (target.type == CaptureType::window && (e->window == target.client || e->window == target.frame))
                lost = x11CaptureSourceLost("The window was hidden.");
            target.damaged = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
            if (target.type == CaptureType::window && (e->window == target.client || e->window == target.frame))
                lost = x11CaptureSourceLost("The window was closed.");
            target.damaged = true;
        } else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY) {
            target.needsPixmap = true;
            // A window moved or newly shown changes the picture of a display even when nothing was
            // drawn in it.
            target.damaged = true;
            // Only the root's own change means new screens; other windows' moves arrive through
            // the same event mask.
            if (type == XCB_CONFIGURE_NOTIFY && target.type == CaptureType::display &&
                reinterpret_cast<const xcb_configure_notify_event_t*>(ev)->window == connection_->root())
                target.monitor = x11CaptureMonitor(*connection_, target.displayID, target.monitor);
        }
        std::free(ev);
    }
    // Polling a broken connection simply yields no event, so the loop alone would not notice it.
    if (xcb_connection_has_error(c))
        return CaptureError{CaptureError::ConnectionFailed, QStringLiteral("The display connection was lost.")};
    return lost;
}

// Only a returned error ends the capture; idle and blank samples are normal results and carry no
// image.
std::optional<CaptureError> X11CaptureStream::grab(Target& target, ScreenSample& sample)
{
    auto& x = *connection_;
    if (target.type == CaptureType::window) {
        if (target.needsPixmap || !target.pixmap) {
            x.freePixmap(target.pixmap);
            // Cleared at once, so that detach() does not free the same id again if no new pixmap
            // is named.
            target.pixmap = 0;
            switch (x11CaptureNameWindow(x, target.client, target.frame, &target.pixmap, &target.pixmapSize,
                                         &target.content, &target.origin, &target.alpha)) {
            case X11Naming::named:
                break;
            case X11Naming::notYet:
                // Restored or resized but not settled: no frame of an odd
                // size, the next tick looks again.
                target.damaged = true;
                sample.status = FrameStatus::idle;
                return std::nullopt;
            case X11Naming::lost:
                return x11CaptureSourceLost("The window has no picture.");
            case X11Naming::failed:
                return CaptureError{CaptureError::ConnectionFailed, QString()};
            }
        }
        const QSize size = target.pixmapSize;
        if (size.isEmpty() || target.content.isEmpty()) {
            sample.status = FrameStatus::blank;
            return std::nullopt;
        }
        int error = 0;
        // The whole pixmap is read, shadow included; contentRect tells the receiver which part to
        // show.
        QByteArray pixels = x.image(target.pixmap, QRect(QPoint(0, 0), size), &error);
        if (pixels.isEmpty()) {
            if (x11CaptureIsLostCode(error))
                return x11CaptureSourceLost("The window picture could not be read.");
            sample.status = FrameStatus::blank;
            return std::nullopt;
        }
        if (target.alpha) {
            // As in a screen share: where the window is clear, what lies below it shows.
            const QRect onRoot(target.origin, size);
            // Composed over exactly the pixmap's place on the root, up to but without the shared
            // frame, so the window's own pixels then go over it from the first byte.
            QByteArray below = x11CaptureComposed(x, onRoot, target.excludedPids, target.frame, target.desktopColour);
            x11CaptureCompose(below, onRoot, pixels, onRoot, true);
            pixels = std::move(below);
        }
        sample.status = FrameStatus::complete;
        sample.contentRect = QRectF(target.content);
        sample.scaleFactor = 1.0;
        sample.image = x11CaptureWrap(std::move(pixels), size.width(), size.height());
        return std::nullopt;
    }

    // A display: the desktop background, then every shown top-level but the
    // excluded ones.
    const QRect monitor = target.monitor;
    QByteArray canvas = x11CaptureComposed(x, monitor, target.excludedPids, 0, target.desktopColour);
    sample.status = FrameStatus::complete;
    sample.contentRect = QRectF(0, 0, monitor.width(), monitor.height());
    sample.scaleFactor = 1.0;
    sample.image = x11CaptureWrap(std::move(canvas), monitor.width(), monitor.height());
    return std::nullopt;
}

// False means the sample went nowhere; run() then marks a complete picture for another grab.
bool X11CaptureStream::deliver(const ScreenSample& sample)
{
    std::shared_ptr<CaptureStreamOutput> output;
    rt::SerialQueue* queue = nullptr;
    int depth = 1;
    {
        std::lock_guard lock(mutex_);
        output = screenOutput_;
        queue = screenQueue_;
        // A depth of zero or less would otherwise block every frame.
        depth = std::max(1, configuration_.queueDepth);
    }
    if (!output || !queue)
        return false;
    // Only the capture thread raises the count and tasks only lower it, so it cannot grow between
    // this test and the increment. With a depth of 3, a fourth sample is dropped while three are
    // waiting or being handled.
    if (inFlight_->load() >= depth)
        return false; // every buffer is still in use: this frame is dropped
    ++*inFlight_;
    auto inFlight = inFlight_;
    // The task carries its own copies and does not touch the stream. Its sample counts as in
    // flight until the output returns.
    if (!queue->async([output, sample, inFlight] {
            output->didOutputScreenSample(sample);
            --*inFlight;
        })) {
        // A refused task never runs, so its place is given back here.
        --*inFlight;
        return false;
    }
    return true;
}

void X11CaptureStream::fail(const CaptureError& error)
{
    // Held weakly: once the delegate is gone, the capture ends without a report.
    if (auto delegate = delegate_.lock())
        delegate->didStopWithError(error);
}

void X11CaptureStream::run()
{
    Target target;
    CaptureFilter filter;
    {
        // Clearing the flag keeps a filter set before the thread began from being attached twice.
        std::lock_guard lock(mutex_);
        filter = filter_;
        filterChanged_ = false;
    }
    if (auto error = attach(target, filter)) {
        detach(target);
        fail(*error);
        return;
    }
    // The first tick is due at once.
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
        double interval = 0;
        bool refilter = false;
        {
            std::unique_lock lock(mutex_);
            // A stop or a new filter ends the wait early; a new interval is picked up at the next
            // tick.
            wake_.wait_until(lock, nextTick, [this] { return stopRequested_ || filterChanged_; });
            if (stopRequested_)
                break;
            interval = configuration_.minimumFrameInterval;
            if (filterChanged_) {
                filter = filter_;
                filterChanged_ = false;
                refilter = true;
            }
        }
        // Done without the lock, since attaching waits for the server and callers must not wait
        // with it.
        if (refilter) {
            detach(target);
            if (auto error = attach(target, filter)) {
                detach(target);
                fail(*error);
                return;
            }
        }
        if (!std::isfinite(interval) || interval <= 0)
            interval = 1.0 / 60.0;
        // Set before the grab, so its time counts towards the interval, and from now, so a slow
        // grab is not followed by a burst. An interval of 0.04 gives 40000 microseconds. The cap
        // of 10 seconds also keeps a huge value within the integer's range.
        nextTick = std::chrono::steady_clock::now() +
                   std::chrono::microseconds(std::int64_t(std::min(interval, 10.0) * 1e6));

        // Drained before the grab, so that the picture is judged by the latest changes and a lost
        // source is not read.
        if (auto error = drainEvents(target)) {
            detach(target);
            fail(*error);
            return;
        }
        ScreenSample sample;
        if (target.damaged) {
            // Cleared first, because grab() sets it again when the window has not settled.
            target.damaged = false;
            if (auto error = grab(target, sample)) {
                detach(target);
                fail(*error);
                return;
            }
        } else {
            // Unchanged sources still send a sample on each tick, without an image.
            sample.status = FrameStatus::idle;
        }
        // A dropped picture is grabbed again: the newest one must still go.
        if (!deliver(sample) && sample.status == FrameStatus::complete)
            target.damaged = true;
    }
    // Reached only by a requested stop, so the delegate hears of no error.
    detach(target);
}
