/*
 * Puts video frames into a shared surface and keeps a metadata record that tells readers which
 * surface to open and how to read it. A frame goes through write(): it is converted if its layout
 * needs it, the surface is replaced if the size differs, the rows are copied and the record is
 * announced. The record always describes the current surface, because both change together in
 * useSurface(). Changes of surface or state are announced by force; ordinary frames leave the pace
 * to the store.
 */
#include "room_device/SharedSurfacePublisher.h"

#include "surface/SharedSurface.h"
#include "webrtc/VideoFrame.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int kInitialWidth = 1920;
constexpr int kInitialHeight = 1080;

bool isBgr32(rtc::PixelFormat format) { return format == rtc::PixelFormat::BGRA || format == rtc::PixelFormat::BGRx; }

} // namespace

SharedSurfacePublisher::SharedSurfacePublisher(std::unique_ptr<SharedSurfaceMetadataStore> store,
                                               std::unique_ptr<surface::SharedSurface> surface,
                                               std::uint32_t frameRate)
    : metadataStore_(std::move(store))
{
    metadata_.version = surface::kMetadataVersion;
    metadata_.state = 0;
    metadata_.frameRate = frameRate;
    useSurface(std::move(surface));
}

// The geometry is read back from the surface, not from the size asked for, since the surface
// chooses its own row length. State and frame rate are left alone, so a resize in mid-stream keeps
// state 1.
void SharedSurfacePublisher::useSurface(std::unique_ptr<surface::SharedSurface> next)
{
    surface_ = std::move(next);
    width_ = int(surface_->width());
    height_ = int(surface_->height());
    bytesPerRow_ = int(surface_->bytesPerRow());
    metadata_.surfaceID = surface_->id();
    metadata_.width = surface_->width();
    metadata_.height = surface_->height();
    metadata_.bytesPerRow = surface_->bytesPerRow();
    metadata_.pixelFormat = surface::kPixelFormatBGRA;
    metadata_.timestampNs = 0;
}

SharedSurfacePublisher::~SharedSurfacePublisher() = default;

std::unique_ptr<SharedSurfacePublisher> SharedSurfacePublisher::create(qint64 frameRate, SharedVideoOutputError* error)
{
    auto store = SharedSurfaceMetadataStore::create(error);
    if (!store)
        return nullptr;
    auto surface = makeSurface(kInitialWidth, kInitialHeight, error);
    if (!surface)
        return nullptr;
    // Clamped before the narrowing: 0 or a negative rate becomes 1, and one above 32 bits becomes
    // the largest value instead of wrapping.
    const auto rate = std::uint32_t(std::clamp<qint64>(frameRate, 1, std::numeric_limits<std::uint32_t>::max()));
    std::unique_ptr<SharedSurfacePublisher> publisher(
        new SharedSurfacePublisher(std::move(store), std::move(surface), rate));
    publisher->metadataStore_->persist(publisher->metadata_, true);
    publisher->clear();
    return publisher;
}

std::unique_ptr<surface::SharedSurface> SharedSurfacePublisher::makeSurface(int width, int height,
                                                                           SharedVideoOutputError* error)
{
    std::unique_ptr<surface::SharedSurface> made;
    // Checked while still signed: -1 turned into an unsigned size would ask for a huge surface.
    if (width > 0 && height > 0)
        made = surface::SharedSurface::create(std::uint32_t(width), std::uint32_t(height));
    if (!made && error)
        *error = SharedVideoOutputError::unableToCreateSharedBuffer(QStringLiteral("无法创建 IOSurface。"));
    return made;
}

void SharedSurfacePublisher::clear()
{
    surface_->lock();
    // allocSize() covers the whole allocation, row padding included, so no pixels of an earlier
    // frame remain.
    std::memset(surface_->baseAddress(), 0, std::size_t(surface_->allocSize()));
    surface_->unlock();
    metadata_.state = 0;
    metadata_.timestampNs = 0;
    metadataStore_->persist(metadata_, true);
}

std::optional<SharedVideoOutputError> SharedSurfacePublisher::resizeIfNeeded(int width, int height, bool* replaced)
{
    if (replaced)
        *replaced = false;
    if (width == width_ && height == height_)
        return std::nullopt;
    SharedVideoOutputError error;
    // The new surface is made before the old one is let go, so a failure leaves surface and record
    // in step.
    auto next = makeSurface(width, height, &error);
    if (!next)
        return error;
    useSurface(std::move(next)); // the state stays
    // Forced, because the surface's id has changed: a post held back by the interval would leave
    // readers on the old surface.
    metadataStore_->persist(metadata_, true);
    if (replaced)
        *replaced = true;
    return std::nullopt;
}

std::optional<SharedVideoOutputError> SharedSurfacePublisher::write(const rtc::VideoFrame& frame,
                                                                    std::uint64_t timestampNs)
{
    const auto& buffer = frame.buffer;
    if (!buffer || buffer->width() < 1 || buffer->height() < 1)
        return SharedVideoOutputError::invalidPixelBuffer();

    const std::uint8_t* pixels = nullptr;
    int stride = 0;
    // Declared outside the branch because pixels may point into it until the copy is done.
    QImage converted;
    if (isBgr32(buffer->format())) {
        pixels = buffer->plane(0);
        stride = buffer->stride(0);
    } else {
        // Other layouts would be copied as garbage; convert them to BGRx.
        converted = frame.toImage();
        if (!converted.isNull()) {
            pixels = converted.constBits();
            stride = int(converted.bytesPerLine());
        }
    }
    if (!pixels || stride < 1)
        return SharedVideoOutputError::invalidPixelBuffer();

    const int bufferWidth = buffer->width();
    const int bufferHeight = buffer->height();
    bool replaced = false;
    if (auto error = resizeIfNeeded(bufferWidth, bufferHeight, &replaced))
        return error;

    // The smallest of the three keeps a row inside both buffers. A 1280 pixel wide frame with
    // stride 5120, on a surface with 5376 bytes per row, copies 5120 bytes a row.
    const auto rowBytes = std::size_t(std::min({std::min(width_, bufferWidth) * 4, bytesPerRow_, stride}));
    const int rows = std::min(height_, bufferHeight);
    surface_->lock();
    // The two sides step by their own row lengths; one memcpy of the whole picture would skew it
    // wherever these differ.
    std::uint8_t* base = surface_->baseAddress();
    for (int y = 0; y < rows; ++y)
        std::memcpy(base + std::size_t(y) * std::size_t(bytesPerRow_), pixels + std::size_t(y) * std::size_t(stride),
                    rowBytes);
    metadata_.state = 1;
    metadata_.timestampNs = timestampNs;
    // Every frame is copied, but not every one is announced: at 30 frames a second, 33 ms apart,
    // about one in eight passes the 250 ms limit.
    metadataStore_->persist(metadata_, replaced);
    surface_->unlock();
    return std::nullopt;
}

void SharedSurfacePublisher::publishState(std::uint32_t state)
{
    metadata_.state = state;
    metadataStore_->persist(metadata_, true);
}
