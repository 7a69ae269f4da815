#include "media/DesktopMouseCapturer.h"

#include "media/DesktopMouseCapturerDelegate.h"
#include "media/MouseDataFormat.h"
#include "media/MouseDataPacketizer.h"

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
    std::optional<x11::CaptureTarget> target;
    QSize mappedSize;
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

DesktopMouseCapturer::DesktopMouseCapturer(SourceFactory factory) : state_(std::make_shared<State>())
{
    state_->factory = factory ? std::move(factory) : SourceFactory([] {
        return std::unique_ptr<x11::CursorSource>(std::make_unique<x11::XFixesCursorSource>());
    });
    // A new capturer does not reuse the timestamps of one just before it.
    state_->timestamp = std::uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(rt::monotonicNow().time_since_epoch()).count());
}

DesktopMouseCapturer::~DesktopMouseCapturer()
{
    stopCapture();
}

void DesktopMouseCapturer::setDelegate(std::weak_ptr<DesktopMouseCapturerDelegate> delegate)
{
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

std::int32_t DesktopMouseCapturer::startCapturer()
{
    std::lock_guard lock(state_->mutex);
    if (state_->running)
        return kOk;
    if (!state_->source)
        state_->source = state_->factory();
    if (!state_->source || !state_->source->open()) {
        state_->source.reset();
        return kNoDisplay;
    }
    state_->running = true;
    state_->sentAny = false;
    state_->lastPictureAt.reset();
    std::weak_ptr<State> weak = state_;
    state_->timer = rt::every(
        kPollInterval, nullptr,
        [weak] {
            if (auto s = weak.lock())
                pollState(*s);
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
    pollState(*state_);
}

void DesktopMouseCapturer::pollState(State& s)
{
    std::vector<std::vector<std::uint8_t>> packets;
    std::shared_ptr<DesktopMouseCapturerDelegate> delegate;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running || !s.source)
            return;
        const auto pointer = s.source->pointer();
        if (!pointer)
            return;
        const std::optional<QRect> area = s.target ? s.source->targetRect(*s.target) : s.source->displayRect();
        if (area && area->isValid())
            s.lastArea = *area;
        const QRect shared = s.lastArea;
        const QSize mapped = s.mappedSize.isValid() && !s.mappedSize.isEmpty() ? s.mappedSize : shared.size();

        const auto now = rt::monotonicNow();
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
        delegate = s.delegate.lock();
    }
    if (!delegate)
        return;
    for (const auto& packet : packets)
        delegate->didCaptureMouseData(packet.data(), std::int32_t(packet.size()));
}
