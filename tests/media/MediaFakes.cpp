#include "MediaFakes.h"

namespace mediatest {

bool FakeDataChannel::send(const rtc::DataBuffer& buffer)
{
    // A channel that is not open refuses the buffer and leaves no record, so sent() lists accepted
    // buffers only.
    if (state.load() != rtc::DataChannelState::Open)
        return false;
    std::lock_guard lock(mutex_);
    sent_.push_back(buffer);
    return true;
}

std::vector<rtc::DataBuffer> FakeDataChannel::sent() const
{
    // The copy is made under the lock, so the caller can go through it while other threads go on
    // sending.
    std::lock_guard lock(mutex_);
    return sent_;
}

void CursorRecorder::updateCursorWithImageData(const QByteArray& pngData, QPointF position, QSizeF size)
{
    std::lock_guard lock(mutex_);
    // The leading true marks a report with a picture; position-only reports carry false and an
    // empty size and picture.
    reports_.push_back({true, position, size, pngData});
}

void CursorRecorder::updateCursorWithPosition(QPointF position)
{
    std::lock_guard lock(mutex_);
    reports_.push_back({false, position, {}, {}});
}

std::vector<CursorRecorder::Report> CursorRecorder::reports() const
{
    std::lock_guard lock(mutex_);
    return reports_;
}

bool FakeCursorSource::open()
{
    std::lock_guard lock(shared_->mutex);
    // Notes the calling thread, as pointer() does too, so a test can check which threads used the
    // source.
    shared_->threads.insert(std::this_thread::get_id());
    return shared_->canOpen;
}

std::optional<x11::PointerState> FakeCursorSource::pointer()
{
    std::lock_guard lock(shared_->mutex);
    shared_->threads.insert(std::this_thread::get_id());
    return shared_->pointer;
}

std::optional<x11::CursorImage> FakeCursorSource::image()
{
    std::lock_guard lock(shared_->mutex);
    ++shared_->imageReads;
    return shared_->image;
}

QRect FakeCursorSource::displayRect()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->display;
}

std::optional<QRect> FakeCursorSource::targetRect(const x11::CaptureTarget&)
{
    // The target passed in is ignored: the answer is the rectangle set by the test, or nothing.
    std::lock_guard lock(shared_->mutex);
    return shared_->target;
}

x11::CursorImage FakeCursorSource::pattern(int width, int height, std::uint32_t serial, int xhot, int yhot)
{
    x11::CursorImage image;
    image.width = width;
    image.height = height;
    image.xhot = xhot;
    image.yhot = yhot;
    image.serial = serial;
    image.argb.resize(std::size_t(width) * std::size_t(height));
    // Opaque pixels that do not compress away, so a large picture needs many fragments.
    std::uint32_t seed = 2463534242u ^ serial;
    // A xorshift generator started from the serial: equal serials and sizes give equal pictures.
    // The top byte is forced to 255, which keeps each pixel opaque.
    for (auto& pixel : image.argb) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        pixel = 0xFF000000u | (seed & 0x00FFFFFFu);
    }
    return image;
}

void FakeDesktopSource::setFrameHandler(FrameHandler handler)
{
    std::lock_guard lock(shared_->mutex);
    shared_->handler = std::move(handler);
}

int FakeDesktopSource::start(const x11::CaptureTarget& target)
{
    std::lock_guard lock(shared_->mutex);
    // Calls are logged as text in the order they arrive, for example "start screen 3", and are
    // logged even when the configured result is an error.
    shared_->calls.push_back("start " + std::string(target.isScreen ? "screen " : "window ") + std::to_string(target.id));
    return shared_->startResult;
}

int FakeDesktopSource::select(const x11::CaptureTarget& target)
{
    std::lock_guard lock(shared_->mutex);
    shared_->calls.push_back("select " + std::string(target.isScreen ? "screen " : "window ") +
                             std::to_string(target.id));
    return shared_->selectResult;
}

int FakeDesktopSource::stop()
{
    std::lock_guard lock(shared_->mutex);
    shared_->calls.push_back("stop");
    return shared_->stopResult;
}

void FakeDesktopSource::setFluencyPreferred(bool fluency)
{
    std::lock_guard lock(shared_->mutex);
    shared_->fluency = fluency;
}

void FakeDesktopSource::push(Shared& shared, const rtc::VideoFrame& frame)
{
    // The handler is copied under the lock and called after its release, so it may call back into
    // the source, whose methods take the same mutex. Without a handler the frame is dropped.
    FrameHandler handler;
    {
        std::lock_guard lock(shared.mutex);
        handler = shared.handler;
    }
    if (handler)
        handler(frame);
}

std::vector<std::shared_ptr<CaptureDevice>> FakeDeviceProvider::captureDevices()
{
    return devices;
}

std::shared_ptr<CaptureDevice> testCamera(const QString& name, int width, int height, double fps,
                                          std::int64_t position)
{
    auto device = std::make_shared<CaptureDevice>();
    device->uniqueID = name;
    device->localizedName = name;
    device->position = position;
    // One I420 format with a frame rate range from 1 to fps.
    device->formats.push_back({width, height, QStringLiteral("I420"), {{1.0, fps}}});
    device->sourceFactory = QStringLiteral("videotestsrc");
    // With is-live, GStreamer's videotestsrc delivers frames at the pace of the clock, like a
    // camera, instead of as fast as it can.
    device->sourceProperties = {{QStringLiteral("is-live"), QStringLiteral("true")},
                                {QStringLiteral("pattern"), QStringLiteral("smpte")}};
    return device;
}

std::shared_ptr<CaptureDevice> deadCamera(const QString& name, std::vector<CaptureDeviceFormat> formats)
{
    // Sets no source factory, unlike testCamera: the device can be listed with its formats but
    // names no element to capture from.
    auto device = std::make_shared<CaptureDevice>();
    device->uniqueID = name;
    device->localizedName = name;
    device->formats = std::move(formats);
    return device;
}

rtc::VideoFrame solidFrame(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before the frame buffer is made
    // from it.
    image.fill(color);
    rtc::VideoFrame frame;
    frame.buffer = rtc::VideoFrameBuffer::fromImage(image);
    return frame;
}

} // namespace mediatest
