#include "capture/X11CaptureStream.h"

#include "capture/XcbSupport.h"

#include "runtime/SerialQueue.h"
#include "webrtc/VideoFrame.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

CaptureError x11CaptureSourceLost(const char* what)
{
    return CaptureError{CaptureError::NoCaptureSource, QString::fromLatin1(what)};
}

bool x11CaptureIsLostCode(int code)
{
    return code == xcbsupport::kBadWindow || code == xcbsupport::kBadMatch || code == xcbsupport::kBadDrawable;
}

std::shared_ptr<const rtc::VideoFrameBuffer> x11CaptureWrap(QByteArray pixels, int width, int height)
{
    auto* keep = new QByteArray(std::move(pixels));
    const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(keep->constData())};
    const int strides[1] = {width * 4};
    return rtc::VideoFrameBuffer::wrap(rtc::PixelFormat::BGRx, width, height, planes, strides,
                                       [keep] { delete keep; });
}

} // namespace

struct X11CaptureStream::Target {
    CaptureType type = CaptureType::display;
    std::uint32_t client = 0;
    std::uint32_t frame = 0;
    std::uint32_t damage = 0;
    std::uint32_t pixmap = 0;
    QSize pixmapSize;
    QRect monitor;
    std::set<std::int32_t> excludedPids;
    bool damaged = true;
    bool needsPixmap = true;
    std::uint8_t damageEventBase = 0;
};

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

X11CaptureStream::~X11CaptureStream() { stopCapture(); }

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
    if (thread_.joinable() || stopRequested_)
        return;
    thread_ = std::thread([this] { run(); });
}

std::optional<CaptureError> X11CaptureStream::stopCapture()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    return std::nullopt;
}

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
    if (filter.type == CaptureType::window) {
        // Checked here, on a connection of its own: the capture thread owns the other.
        xcbsupport::Connection check(display_);
        if (!check.isOpen())
            return CaptureError{CaptureError::ConnectionFailed, QString()};
        xcb_generic_error_t* e = nullptr;
        auto* attributes = xcb_get_window_attributes_reply(
            check.get(), xcb_get_window_attributes(check.get(), filter.window.windowID), &e);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        std::free(e);
        if (!viewable)
            return x11CaptureSourceLost("The window is not available.");
    }
    {
        std::lock_guard lock(mutex_);
        filter_ = filter;
        filterChanged_ = true;
    }
    wake_.notify_all();
    return std::nullopt;
}

std::optional<CaptureError> X11CaptureStream::attach(Target& target, const CaptureFilter& filter)
{
    auto& x = *connection_;
    xcb_connection_t* c = x.get();
    target = Target();
    target.type = filter.type;
    for (const auto& app : filter.excludedApplications)
        target.excludedPids.insert(app.processID);
    if (!x.redirectTopLevels())
        return CaptureError{CaptureError::NotSupported, QStringLiteral("The display has no Composite extension.")};
    const auto* damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExt || !damageExt->present)
        return CaptureError{CaptureError::NotSupported, QStringLiteral("The display has no DAMAGE extension.")};
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    target.damageEventBase = damageExt->first_event;

    std::uint32_t drawable = x.root();
    if (filter.type == CaptureType::window) {
        target.client = filter.window.windowID;
        xcb_generic_error_t* e = nullptr;
        auto* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, target.client), &e);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        std::free(e);
        if (!viewable)
            return x11CaptureSourceLost("The window is not shown.");
        target.frame = x.topLevelOf(target.client);
        if (!target.frame)
            return x11CaptureSourceLost("The window is not known.");
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(xcb_request_check(c, xcb_change_window_attributes_checked(c, target.client, XCB_CW_EVENT_MASK, &mask)));
        if (target.frame != target.client)
            xcb_change_window_attributes(c, target.frame, XCB_CW_EVENT_MASK, &mask);
        drawable = target.frame;
    } else {
        target.monitor = filter.display.frame.toAlignedRect();
        if (target.monitor.isEmpty())
            target.monitor = QRect(QPoint(0, 0), x.rootSize());
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, x.root(), XCB_CW_EVENT_MASK, &mask);
    }
    target.damage = xcb_generate_id(c);
    xcb_damage_create(c, target.damage, drawable, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(c);
    return std::nullopt;
}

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

std::optional<CaptureError> X11CaptureStream::drainEvents(Target& target)
{
    xcb_connection_t* c = connection_->get();
    std::optional<CaptureError> lost;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        const std::uint8_t type = ev->response_type & 0x7f;
        if (type == 0) {
            const auto* error = reinterpret_cast<xcb_generic_error_t*>(ev);
            if (target.type == CaptureType::window && x11CaptureIsLostCode(error->error_code))
                lost = x11CaptureSourceLost("The window can no longer be read.");
        } else if (type == target.damageEventBase + XCB_DAMAGE_NOTIFY) {
            target.damaged = true;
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
            target.damaged = true;
        }
        std::free(ev);
    }
    if (xcb_connection_has_error(c))
        return CaptureError{CaptureError::ConnectionFailed, QStringLiteral("The display connection was lost.")};
    return lost;
}

std::optional<CaptureError> X11CaptureStream::grab(Target& target, ScreenSample& sample)
{
    auto& x = *connection_;
    if (target.type == CaptureType::window) {
        if (target.needsPixmap || !target.pixmap) {
            x.freePixmap(target.pixmap);
            target.pixmap = 0;
            int error = 0;
            target.pixmap = x.namePixmap(target.frame, &error);
            if (!target.pixmap)
                return x11CaptureIsLostCode(error) ? x11CaptureSourceLost("The window has no picture.")
                                                   : CaptureError{CaptureError::ConnectionFailed, QString()};
            const auto rect = x.windowRect(target.frame);
            if (!rect)
                return x11CaptureSourceLost("The window is not known.");
            target.pixmapSize = rect->size();
            target.needsPixmap = false;
        }
        const QSize size = target.pixmapSize;
        if (size.isEmpty()) {
            sample.status = FrameStatus::blank;
            return std::nullopt;
        }
        int error = 0;
        QByteArray pixels = x.image(target.pixmap, QRect(QPoint(0, 0), size), &error);
        if (pixels.isEmpty()) {
            if (x11CaptureIsLostCode(error))
                return x11CaptureSourceLost("The window picture could not be read.");
            sample.status = FrameStatus::blank;
            return std::nullopt;
        }
        sample.status = FrameStatus::complete;
        sample.contentRect = QRectF(0, 0, size.width(), size.height());
        sample.scaleFactor = 1.0;
        sample.image = x11CaptureWrap(std::move(pixels), size.width(), size.height());
        return std::nullopt;
    }

    // A display: every shown top-level but the excluded ones, bottom to top.
    xcb_connection_t* c = x.get();
    const QRect monitor = target.monitor;
    QByteArray canvas(monitor.width() * monitor.height() * 4, '\0');
    std::map<std::uint32_t, std::int32_t> framePid;
    for (auto client : x.clientsStacking()) {
        const auto frame = x.topLevelOf(client);
        if (frame)
            if (auto pid = x.processOf(client))
                framePid[frame] = *pid;
    }
    for (auto top : x.topLevels()) {
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                           attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        if (!shown)
            continue;
        std::optional<std::int32_t> pid;
        if (auto it = framePid.find(top); it != framePid.end())
            pid = it->second;
        else
            pid = x.processOf(top);
        if (pid && target.excludedPids.count(*pid))
            continue;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
        if (!geometry)
            continue;
        const QRect rect(geometry->x + geometry->border_width, geometry->y + geometry->border_width, geometry->width,
                         geometry->height);
        std::free(geometry);
        const QRect part = rect.intersected(monitor);
        if (part.isEmpty())
            continue;
        int error = 0;
        const std::uint32_t pixmap = x.namePixmap(top, &error);
        if (!pixmap)
            continue;
        const QByteArray pixels = x.image(pixmap, part.translated(-rect.topLeft()), &error);
        x.freePixmap(pixmap);
        if (pixels.isEmpty())
            continue;
        for (int row = 0; row < part.height(); ++row) {
            const int dy = part.y() - monitor.y() + row;
            const int dx = part.x() - monitor.x();
            std::memcpy(canvas.data() + (qsizetype(dy) * monitor.width() + dx) * 4,
                        pixels.constData() + qsizetype(row) * part.width() * 4, size_t(part.width()) * 4);
        }
    }
    sample.status = FrameStatus::complete;
    sample.contentRect = QRectF(0, 0, monitor.width(), monitor.height());
    sample.scaleFactor = 1.0;
    sample.image = x11CaptureWrap(std::move(canvas), monitor.width(), monitor.height());
    return std::nullopt;
}

void X11CaptureStream::deliver(const ScreenSample& sample)
{
    std::shared_ptr<CaptureStreamOutput> output;
    rt::SerialQueue* queue = nullptr;
    int depth = 1;
    {
        std::lock_guard lock(mutex_);
        output = screenOutput_;
        queue = screenQueue_;
        depth = std::max(1, configuration_.queueDepth);
    }
    if (!output || !queue)
        return;
    if (inFlight_->load() >= depth)
        return; // every buffer is still in use: this frame is dropped
    ++*inFlight_;
    auto inFlight = inFlight_;
    if (!queue->async([output, sample, inFlight] {
            output->didOutputScreenSample(sample);
            --*inFlight;
        }))
        --*inFlight;
}

void X11CaptureStream::fail(const CaptureError& error)
{
    if (auto delegate = delegate_.lock())
        delegate->didStopWithError(error);
}

void X11CaptureStream::run()
{
    Target target;
    CaptureFilter filter;
    {
        std::lock_guard lock(mutex_);
        filter = filter_;
        filterChanged_ = false;
    }
    if (auto error = attach(target, filter)) {
        detach(target);
        fail(*error);
        return;
    }
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
        double interval = 0;
        bool refilter = false;
        {
            std::unique_lock lock(mutex_);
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
        nextTick = std::chrono::steady_clock::now() +
                   std::chrono::microseconds(std::int64_t(std::min(interval, 10.0) * 1e6));

        if (auto error = drainEvents(target)) {
            detach(target);
            fail(*error);
            return;
        }
        ScreenSample sample;
        if (target.damaged) {
            target.damaged = false;
            if (auto error = grab(target, sample)) {
                detach(target);
                fail(*error);
                return;
            }
        } else {
            sample.status = FrameStatus::idle;
        }
        deliver(sample);
    }
    detach(target);
}
