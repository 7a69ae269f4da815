#include "media/DesktopMouseCapturer.h"

#include "media/DesktopMouseCapturerDelegate.h"
#include "media/MouseDataFormat.h"
#include "media/MouseDataPacketizer.h"
#include "media/SerialQueueRelease.h"

#include "x11/CursorSource.h"
#include "x11/XFixesCursorSource.h"

#include "core/Log.h"

#include <QBuffer>
#include <QImage>

#include <mutex>
#include <vector>

namespace {

bool sameCursor(const MouseDataPacketizer::Cursor& a, const MouseDataPacketizer::Cursor& b)
{
    return a.x == b.x && a.y == b.y && a.mappedWidth == b.mappedWidth && a.mappedHeight == b.mappedHeight &&
           a.visible == b.visible;
}

QByteArray encodePng(const x11::CursorImage& image)
{
    if (image.width <= 0 || image.height <= 0 || image.width > mousedata::kMaxPictureSide ||
        image.height > mousedata::kMaxPictureSide ||
        image.argb.size() != std::size_t(image.width) * std::size_t(image.height))
        return {};
    QImage picture(reinterpret_cast<const uchar*>(image.argb.data()), image.width, image.height, image.width * 4,
                   QImage::Format_ARGB32_Premultiplied);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!picture.save(&out, "PNG"))
        return {};
    return png;
}

} // namespace

struct DesktopMouseCapturer::State {
    std::mutex mutex;
    SourceFactory factory;
    std::unique_ptr<x11::CursorSource> source;
    std::weak_ptr<DesktopMouseCapturerDelegate> delegate;
    bool running = false;
    rt::TimerHandle timer;
    // A look is queued on the worker; ticks meanwhile only move its time, so
    // a slow display never piles up work.
    bool pollQueued = false;
    rt::SteadyTime tickAt;
    rt::SerialQueue* queue = nullptr; // cleared before the queue ends
    std::optional<x11::CaptureTarget> target;
    QSize mappedSize;

    // Used on the worker only (the source is set there too).
    QRect lastArea;
    std::uint32_t timestamp = 0;
    bool sentAny = false;
    MouseDataPacketizer::Cursor lastSent;
    std::optional<rt::SteadyTime> lastPictureAt;
    std::uint32_t pictureSerial = 0;
    bool hasPicture = false;
    int hotspotX = 0;
    int hotspotY = 0;
    MouseDataPacketizer::Picture picture;
};

DesktopMouseCapturer::DesktopMouseCapturer(SourceFactory factory)
    : state_(std::make_shared<State>()), queue_(std::make_unique<rt::SerialQueue>(QStringLiteral("com.zuvanor.mousecapture")))
{
    state_->factory = factory ? std::move(factory) : SourceFactory([] {
        return std::unique_ptr<x11::CursorSource>(std::make_unique<x11::XFixesCursorSource>());
    });
    state_->queue = queue_.get();
    // A new capturer does not reuse the timestamps of one just before it.
    state_->timestamp = std::uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(rt::monotonicNow().time_since_epoch()).count());
}

DesktopMouseCapturer::~DesktopMouseCapturer()
{
    stopCapture();
    {
        std::lock_guard lock(state_->mutex);
        state_->queue = nullptr;
    }
    releaseSerialQueue(std::move(queue_));
    // The source and its display connection end after the worker's last look.
    std::lock_guard lock(state_->mutex);
    state_->source.reset();
}

void DesktopMouseCapturer::setDelegate(std::weak_ptr<DesktopMouseCapturerDelegate> delegate)
{
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

std::int32_t DesktopMouseCapturer::startCapturer()
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->running)
            return kOk;
    }
    // The display is opened where it is read: on the worker.
    bool opened = false;
    const auto state = state_;
    const bool ran = queue_->sync([state, &opened] {
        std::lock_guard lock(state->mutex);
        if (!state->source)
            state->source = state->factory();
        opened = state->source && state->source->open();
        if (!opened)
            state->source.reset();
        state->sentAny = false;
        state->lastPictureAt.reset();
    });
    if (!ran || !opened)
        return kNoDisplay;

    std::lock_guard lock(state_->mutex);
    if (state_->running)
        return kOk;
    state_->running = true;
    std::weak_ptr<State> weak = state_;
    state_->timer = rt::every(
        kPollInterval, nullptr,
        [weak] {
            const auto s = weak.lock();
            if (!s)
                return;
            std::lock_guard lock(s->mutex);
            s->tickAt = rt::monotonicNow();
            if (!s->running || !s->queue || s->pollQueued)
                return;
            s->pollQueued = s->queue->async([weak] {
                const auto state = weak.lock();
                if (!state)
                    return;
                rt::SteadyTime at;
                {
                    std::lock_guard lock(state->mutex);
                    state->pollQueued = false;
                    at = state->tickAt;
                }
                pollState(*state, at);
            });
        },
        rt::Millis(0));
    return kOk;
}

std::int32_t DesktopMouseCapturer::stopCapture()
{
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    state_->timer.cancel();
    state_->timer = {};
    return kOk;
}

bool DesktopMouseCapturer::isCapturing() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void DesktopMouseCapturer::setCaptureTarget(std::optional<x11::CaptureTarget> target)
{
    std::lock_guard lock(state_->mutex);
    if (state_->target != target)
        state_->mappedSize = QSize();
    state_->target = target;
}

void DesktopMouseCapturer::setMappedSize(QSize size)
{
    std::lock_guard lock(state_->mutex);
    state_->mappedSize = size;
}

void DesktopMouseCapturer::poll()
{
    std::weak_ptr<State> weak = state_;
    const auto at = rt::monotonicNow();
    queue_->async([weak, at] {
        if (const auto s = weak.lock())
            pollState(*s, at);
    });
}

void DesktopMouseCapturer::flush()
{
    queue_->sync([] {});
}

void DesktopMouseCapturer::pollState(State& s, rt::SteadyTime now)
{
    // The settings under the lock; the display is read without it, so the
    // GUI thread never waits for the X server.
    std::optional<x11::CaptureTarget> target;
    QSize mappedSize;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running || !s.source)
            return;
        target = s.target;
        mappedSize = s.mappedSize;
    }
    std::vector<std::vector<std::uint8_t>> packets;
    {
        const auto pointer = s.source->pointer();
        if (!pointer)
            return;
        const std::optional<QRect> area = target ? s.source->targetRect(*target) : s.source->displayRect();
        if (area && area->isValid())
            s.lastArea = *area;
        const QRect shared = s.lastArea;
        const QSize mapped = mappedSize.isValid() && !mappedSize.isEmpty() ? mappedSize : shared.size();

        const bool pictureDue = !s.lastPictureAt || !s.hasPicture || pointer->serial != s.pictureSerial ||
                                now - *s.lastPictureAt >= kPictureInterval;
        if (pictureDue && (!s.hasPicture || pointer->serial != s.pictureSerial)) {
            if (const auto image = s.source->image()) {
                s.pictureSerial = image->serial;
                s.hotspotX = image->xhot;
                s.hotspotY = image->yhot;
                s.picture.hotspotX = image->xhot;
                s.picture.hotspotY = image->yhot;
                s.picture.width = image->width;
                s.picture.height = image->height;
                s.picture.serial = image->serial;
                s.picture.png = encodePng(*image);
                s.hasPicture = true;
            }
        }

        MouseDataPacketizer::Cursor cursor;
        cursor.x = pointer->position.x() - s.hotspotX - shared.x();
        cursor.y = pointer->position.y() - s.hotspotY - shared.y();
        cursor.mappedWidth = mapped.width();
        cursor.mappedHeight = mapped.height();
        cursor.visible = pointer->onScreen && area.has_value() && shared.contains(pointer->position);

        std::vector<std::uint8_t> message;
        if (pictureDue && s.hasPicture) {
            s.picture.screenWidth = shared.width();
            s.picture.screenHeight = shared.height();
            s.lastPictureAt = now;
            message = MouseDataPacketizer::message(cursor, &s.picture);
            if (s.picture.png.isEmpty() || message.size() > mousedata::kMaxMessageSize) {
                // A picture we cannot send still leaves the position to send.
                message.clear();
                if (!s.sentAny || !sameCursor(cursor, s.lastSent))
                    message = MouseDataPacketizer::message(cursor);
            }
        } else if (!s.sentAny || !sameCursor(cursor, s.lastSent)) {
            message = MouseDataPacketizer::message(cursor);
        }
        if (message.empty())
            return;
        s.sentAny = true;
        s.lastSent = cursor;
        packets = MouseDataPacketizer::packets(++s.timestamp, message);
    }
    std::shared_ptr<DesktopMouseCapturerDelegate> delegate;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running)
            return;
        delegate = s.delegate.lock();
    }
    if (!delegate)
        return;
    for (const auto& packet : packets)
        delegate->didCaptureMouseData(packet.data(), std::int32_t(packet.size()));
}
