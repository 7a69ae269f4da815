/*
 * Turns the currently published surface into one camera picture per call of copyFrame. The state
 * word gives an identifier, the identifier gives a surface that is held between calls, and the
 * geometry in its header is checked before a pixel is copied. A sequence number guards the copy,
 * so one that overlaps a write is not shown. When no new picture can be had, the bytes kept by
 * saveFrame are put back instead. The held surface, the saved frame and the scratch memory are
 * used without a lock, which is why one thread must make the calls.
 */
#include "com_yoq_virtualcamera_extension/SharedSurfaceReader.h"

#include "com_yoq_virtualcamera_extension/CameraLog.h"
#include "com_yoq_virtualcamera_extension/PixelBuffer.h"
#include "notify/StateNotifier.h"
#include "surface/SharedMemoryAccess.h"
#include "surface/SharedSurface.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace vcam {

SharedSurfaceMetadataStore::SharedSurfaceMetadataStore(std::unique_ptr<notify::StateNotifier> token)
    : token_(std::move(token))
{
}

SharedSurfaceMetadataStore::~SharedSurfaceMetadataStore() = default;

std::unique_ptr<SharedSurfaceMetadataStore> SharedSurfaceMetadataStore::create(VirtualCameraError* error)
{
    int status = 0;
    auto token = notify::StateNotifier::registerCheck(surface::notificationName(), &status);
    if (!token) {
        if (error)
            *error = VirtualCameraError::sharedBuffer("Unable to register Darwin notify (" +
                                                      std::to_string(unsigned(status)) + ").");
        return nullptr;
    }
    return std::unique_ptr<SharedSurfaceMetadataStore>(new SharedSurfaceMetadataStore(std::move(token)));
}

std::optional<surface::SharedSurfaceMetadata> SharedSurfaceMetadataStore::readMetadata() const
{
    const auto word = token_->getState();
    return word ? surface::metadataFromStateWord(*word) : std::nullopt;
}

const std::string& SharedSurfaceMetadataStore::notificationName() const { return token_->name(); }

SharedSurfaceReader::SharedSurfaceReader(std::unique_ptr<SharedSurfaceMetadataStore> store)
    : metadataStore_(std::move(store))
{
}

SharedSurfaceReader::~SharedSurfaceReader() = default;

std::unique_ptr<SharedSurfaceReader> SharedSurfaceReader::create(VirtualCameraError* error)
{
    auto store = SharedSurfaceMetadataStore::create(error);
    if (!store)
        return nullptr;
    cameraLog().error("Reading shared surface metadata from Darwin notify {}", store->notificationName());
    return std::unique_ptr<SharedSurfaceReader>(new SharedSurfaceReader(std::move(store)));
}

std::optional<surface::SharedSurfaceMetadata> SharedSurfaceReader::readMetadata()
{
    cachedMetadata_ = metadataStore_->readMetadata();
    return cachedMetadata_;
}

surface::SharedSurface* SharedSurfaceReader::lookUpSurface(std::uint32_t id, VirtualCameraError* error)
{
    if (currentSurface_ && currentSurfaceID_ == id)
        return currentSurface_.get();
    // The result goes into a local first: a failed lookup leaves the held surface and its
    // identifier as they were, still matching each other.
    auto found = surface::SharedSurface::lookup(id);
    if (!found) {
        if (error)
            *error = VirtualCameraError::sharedBuffer("Unable to look up IOSurface " + std::to_string(id) + ".");
        return nullptr;
    }
    currentSurfaceID_ = id;
    currentSurface_ = std::move(found);
    cameraLog().error("Opened shared IOSurface with id {}", id);
    return currentSurface_.get();
}

void SharedSurfaceReader::restoreLastFrame(std::uint8_t* base, std::size_t bytesPerRow, std::size_t dataSize) const
{
    // The saved frame is matched by its total byte count, so after a change of output size the
    // picture is black until a new frame is saved. A 1280x720 buffer, for example, needs 3686400
    // bytes.
    if (!lastFrameBytes_ || lastFrameBytes_->size() != dataSize || bytesPerRow == 0) {
        std::memset(base, 0, dataSize);
        return;
    }
    // When dataSize is smaller than one row the division gives 0; the maximum turns that into a
    // single row, which the copy below shortens to dataSize.
    const std::size_t rows = std::max<std::size_t>(dataSize / bytesPerRow, 1);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t offset = i * bytesPerRow;
        std::memcpy(base + offset, lastFrameBytes_->data() + offset, std::min(bytesPerRow, dataSize - offset));
    }
}

std::optional<VirtualCameraError> SharedSurfaceReader::copyFrame(PixelBuffer& buffer)
{
    std::uint8_t* base = buffer.baseAddress();
    if (!base)
        return VirtualCameraError::missingBaseAddress();
    const auto dR = std::size_t(buffer.bytesPerRow);
    const auto dS = buffer.dataSize();

    const auto metadata = readMetadata();
    const bool ready = metadata && metadata->surfaceID != 0 && metadata->version == 1 && metadata->state == 1;
    if (!ready) {
        // Logged once per outage, not once per frame; the flag is cleared when a surface has been
        // found again.
        if (!hasLoggedMissingFrameState_) {
            hasLoggedMissingFrameState_ = true;
            const auto m = metadata.value_or(surface::SharedSurfaceMetadata{0, 0, 0, 0, 0, 0, 0, 0, 0});
            cameraLog().error("Shared surface is not ready. state={} surfaceID={} size={}x{} bpr={}", m.state,
                              m.surfaceID, m.width, m.height, m.bytesPerRow);
        }
        restoreLastFrame(base, dR, dS);
        return std::nullopt;
    }

    // A surface that is gone shows the last frame; that is no news to log.
    surface::SharedSurface* s = lookUpSurface(metadata->surfaceID, nullptr);
    if (!s) {
        restoreLastFrame(base, dR, dS);
        return std::nullopt;
    }
    hasLoggedMissingFrameState_ = false;
    // Another process may rewrite the header at any time: its geometry is
    // read once for this picture and everything below uses that reading.
    surface::SurfaceGeometry g;
    if (!surface::accessSharedMemory([&] { g = s->geometry(); })) {
        dropShrunkSurface();
        restoreLastFrame(base, dR, dS);
        return std::nullopt;
    }
    if (g.width < 1 || g.height < 1 || g.pixelFormat != surface::kPixelFormatBGRA) {
        // Once per surface: it will not change while its identifier stays.
        if (loggedUnsupportedSurfaceID_ != currentSurfaceID_) {
            loggedUnsupportedSurfaceID_ = currentSurfaceID_;
            cameraLog().error("Shared IOSurface has unsupported properties: {}x{}, pixelFormat={}.", g.width, g.height,
                              g.pixelFormat);
        }
        // The flag was cleared just above. Setting it again keeps a following unready state from
        // adding a second message after this one.
        hasLoggedMissingFrameState_ = true;
        restoreLastFrame(base, dR, dS);
        return std::nullopt;
    }
    // The width is widened to 64 bits first so that the product cannot wrap. The limit is 16777216
    // pixels: 8192x2048 reaches it exactly and passes, 8192x2049 does not. As both sides are at
    // least 1 here, it also keeps each of them within the int range that drawSurface converts to.
    if (!s->fitsMapping(g) || std::uint64_t(g.width) * g.height > maximumSourcePixels) {
        if (loggedUnfitSurfaceID_ != currentSurfaceID_) {
            loggedUnfitSurfaceID_ = currentSurfaceID_;
            cameraLog().error("Shared IOSurface header does not fit its mapping: {}x{}, bytesPerRow={}, allocSize={}; "
                              "its pictures are skipped.",
                              g.width, g.height, g.bytesPerRow, g.allocSize);
        }
        restoreLastFrame(base, dR, dS);
        return std::nullopt;
    }

    // A copy that raced the writer is tried once more, then taken as missing.
    Draw drawn = drawSurface(*s, g, buffer);
    if (drawn == Draw::raced) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        drawn = drawSurface(*s, g, buffer);
    }
    // Either attempt can end this way, so the test comes after the retry.
    if (drawn == Draw::gone)
        dropShrunkSurface();
    if (drawn != Draw::drawn) {
        restoreLastFrame(base, dR, dS);
        return std::nullopt;
    }

    // A picture that looks black is replaced by the saved one and is not saved itself, so a
    // blanked surface does not wipe out the last good frame. With nothing saved yet, even a black
    // picture is kept.
    if (lastFrameBytes_ && looksBlack(buffer))
        restoreLastFrame(base, dR, dS);
    else
        saveFrame(buffer);
    return std::nullopt;
}

// Reads under a sequence lock: take the number, copy the pixels, then ask whether the number still
// holds. The buffer may already contain a torn picture when raced or gone is returned, so the
// caller has to overwrite it.
SharedSurfaceReader::Draw SharedSurfaceReader::drawSurface(const surface::SharedSurface& s,
                                                          const surface::SurfaceGeometry& g, PixelBuffer& buffer)
{
    std::uint32_t seq = 0;
    if (!surface::accessSharedMemory([&] { seq = s.readBegin(); }))
        return Draw::gone;
    // An odd number marks a write in progress, so a copy begun now could not be valid.
    if (seq & 1)
        return Draw::raced;
    std::uint8_t* base = buffer.baseAddress();
    const int dW = buffer.width;
    const int dH = buffer.height;
    const auto dR = std::size_t(buffer.bytesPerRow);
    const int sW = int(g.width);
    const int sH = int(g.height);
    const auto sR = std::size_t(g.bytesPerRow);
    const std::size_t sRowBytes = std::size_t(sW) * 4;
    const std::uint8_t* src = s.constBaseAddress();

    // Pool buffers come back with old pixels; without this they would show in the margins.
    std::memset(base, 0, buffer.dataSize());

    // The smaller ratio makes the whole picture fit. For 640x480 into 1280x720 the ratios are 2
    // and 1.5, so the result is 960x720 with pX 320 and pY 0. The clamps keep rounding inside the
    // buffer and give a very thin picture at least one pixel.
    const double scale = std::min(double(dW) / double(sW), double(dH) / double(sH));
    const int fW = std::max(1, std::min(int(std::lround(scale * sW)), dW));
    const int fH = std::max(1, std::min(int(std::lround(scale * sH)), dH));
    const int pX = dW - fW;
    const int pY = dH - fH;

    bool valid = false;
    // An unscaled picture is copied directly only if it needs no centring. A 1279x720 source in a
    // 1280x720 buffer has pX 1 and is copied to the left edge, leaving one black column; a 720x720
    // source also keeps its size, but pX is 560, so it takes the longer route.
    if (fW == sW && fH == sH && pX <= 1 && pY <= 1) {
        const std::size_t rowBytes = std::min({sRowBytes, dR, sR});
        if (!surface::accessSharedMemory([&] {
                for (int y = 0; y < sH; ++y)
                    std::memcpy(base + std::size_t(y) * dR, src + std::size_t(y) * sR, rowBytes);
                // The check must follow the last copied row; made earlier, it would miss a write
                // that began during the copy.
                valid = s.readValid(seq);
            }))
            return Draw::gone;
        return valid ? Draw::drawn : Draw::raced;
    }
    // Only the copy of the pixels races the writer, not the slower scaling:
    // take them first, check, then scale the copy.
    scratch_.resize(sRowBytes * std::size_t(sH));
    std::uint8_t* scratch = scratch_.data();
    if (!surface::accessSharedMemory([&] {
            for (int y = 0; y < sH; ++y)
                std::memcpy(scratch + std::size_t(y) * sRowBytes, src + std::size_t(y) * sR, sRowBytes);
            valid = s.readValid(seq);
        }))
        return Draw::gone;
    if (!valid)
        return Draw::raced;
    // RGB32 scaling reads the colour bytes as they are; the picture comes
    // out opaque, the margins keep their zero bytes.
    const QImage source(scratch_.data(), sW, sH, qsizetype(sRowBytes), QImage::Format_RGB32);
    // The aspect ratio is already contained in fW and fH; fitting it again here could alter a
    // rounded side and fail the size test below.
    const QImage scaled = source.scaled(fW, fH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // After a failure the buffer is still all zeros but counts as drawn. copyFrame then finds it
    // black and restores the saved frame if there is one.
    if (scaled.isNull() || scaled.width() != fW || scaled.height() != fH) {
        cameraLog().error("vImage scale failed with error {}.", -1);
    } else {
        // Half of each margin goes before the picture: a pX of 320 moves it 160 pixels, or 640
        // bytes, to the right. An odd margin leaves its extra pixel at the right or bottom.
        std::uint8_t* origin = base + std::size_t(pY / 2) * dR + std::size_t(pX / 2) * 4;
        for (int y = 0; y < fH; ++y)
            std::memcpy(origin + std::size_t(y) * dR, scaled.constScanLine(y), std::size_t(fW) * 4);
    }
    return Draw::drawn;
}

void SharedSurfaceReader::dropShrunkSurface()
{
    cameraLog().error("Shared IOSurface {} is gone: its memory shrank; its pictures are skipped.",
                      currentSurfaceID_.value_or(0));
    // With both cleared, the next frame looks the identifier up afresh instead of reusing the
    // shrunken mapping.
    currentSurface_.reset();
    currentSurfaceID_.reset();
}

// Samples a coarse grid to stay cheap per frame: 1280x720 gives steps of 40 both ways, so 32
// columns by 18 rows, or 576 pixels. The fourth byte is ignored, which makes opaque black count as
// black. Detail lying between the samples is not seen.
bool SharedSurfaceReader::looksBlack(const PixelBuffer& buffer) const
{
    const int dW = buffer.width;
    const int dH = buffer.height;
    const int rowStep = dH >= 36 ? dH / 18 : 1;
    const int columnStep = dW >= 64 ? dW / 32 : 1;
    const std::uint8_t* base = buffer.baseAddress();
    for (int y = 0; y < dH; y += rowStep) {
        const std::uint8_t* row = base + std::size_t(y) * std::size_t(buffer.bytesPerRow);
        for (int x = 0; x < dW; x += columnStep) {
            const std::uint8_t* p = row + std::size_t(x) * 4;
            if (p[0] != 0 || p[1] != 0 || p[2] != 0)
                return false;
        }
    }
    return true;
}

void SharedSurfaceReader::saveFrame(const PixelBuffer& buffer)
{
    const std::size_t dS = buffer.dataSize();
    // Memory is allocated anew only when the size changes; otherwise the old bytes are overwritten
    // in place.
    if (!lastFrameBytes_ || lastFrameBytes_->size() != dS)
        lastFrameBytes_.emplace(dS, 0);
    const auto dR = std::size_t(buffer.bytesPerRow);
    for (int y = 0; y < buffer.height; ++y) {
        const std::size_t offset = std::size_t(y) * dR;
        if (offset >= dS)
            break;
        std::memcpy(lastFrameBytes_->data() + offset, buffer.baseAddress() + offset, std::min(dR, dS - offset));
    }
}

} // namespace vcam
