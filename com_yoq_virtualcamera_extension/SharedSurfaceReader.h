#pragma once

#include "com_yoq_virtualcamera_extension/VirtualCameraError.h"
#include "surface/SharedSurfaceLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace notify {
class StateNotifier;
}
namespace surface {
class SharedSurface;
}

namespace vcam {

struct PixelBuffer;

// The camera's side of the announcement: decodes the shared state word.
class SharedSurfaceMetadataStore {
public:
    ~SharedSurfaceMetadataStore();

    // Registers the notification; null with a sharedBuffer error on failure.
    static std::unique_ptr<SharedSurfaceMetadataStore> create(VirtualCameraError* error);

    // Nothing when the word is 0 or cannot be read.
    std::optional<surface::SharedSurfaceMetadata> readMetadata() const;
    const std::string& notificationName() const;

private:
    explicit SharedSurfaceMetadataStore(std::unique_ptr<notify::StateNotifier> token);

    std::unique_ptr<notify::StateNotifier> token_;
};

// Fills each frame of the camera from the published surface: copied when it
// fits, else scaled with its aspect kept and centred on black. While nothing
// usable is published, the last good frame of that size (or black) is shown.
// Runs on the stream thread only.
class SharedSurfaceReader {
public:
    // Largest picture read from a surface: about twice 4K UHD. A
    // header declaring more is skipped, whatever the object holds.
    static constexpr std::uint64_t maximumSourcePixels = 4096ull * 4096ull;

    ~SharedSurfaceReader();

    static std::unique_ptr<SharedSurfaceReader> create(VirtualCameraError* error);

    // Reads the state word into cachedMetadata() and returns it.
    std::optional<surface::SharedSurfaceMetadata> readMetadata();
    const std::optional<surface::SharedSurfaceMetadata>& cachedMetadata() const { return cachedMetadata_; }

    // Fails only when the buffer has no pixels.
    std::optional<VirtualCameraError> copyFrame(PixelBuffer& buffer);

    // The held surface when it has that identifier, else a new lookup.
    surface::SharedSurface* lookUpSurface(std::uint32_t id, VirtualCameraError* error);

    // The saved frame, or black when none of that size is saved.
    void restoreLastFrame(std::uint8_t* base, std::size_t bytesPerRow, std::size_t dataSize) const;

private:
    explicit SharedSurfaceReader(std::unique_ptr<SharedSurfaceMetadataStore> store);
    enum class Draw { drawn, raced, gone };
    // One attempt at drawing the surface, of the geometry read for this
    // picture, into the buffer: raced when it met a write, gone when the
    // object shrank under it.
    Draw drawSurface(const surface::SharedSurface& s, const surface::SurfaceGeometry& g, PixelBuffer& buffer);
    // The held surface shrank: it is dropped and said so once.
    void dropShrunkSurface();
    bool looksBlack(const PixelBuffer& buffer) const;
    void saveFrame(const PixelBuffer& buffer);

    std::unique_ptr<SharedSurfaceMetadataStore> metadataStore_;
    std::optional<surface::SharedSurfaceMetadata> cachedMetadata_;
    std::optional<std::uint32_t> currentSurfaceID_;
    std::unique_ptr<surface::SharedSurface> currentSurface_;
    std::optional<std::vector<std::uint8_t>> lastFrameBytes_;
    bool hasLoggedMissingFrameState_ = false;
    std::optional<std::uint32_t> loggedUnsupportedSurfaceID_;
    std::optional<std::uint32_t> loggedUnfitSurfaceID_;
    std::vector<std::uint8_t> scratch_; // the surface's pixels before scaling, rows packed
};

} // namespace vcam
