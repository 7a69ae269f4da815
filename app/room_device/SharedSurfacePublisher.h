#pragma once

#include "room_device/SharedSurfaceMetadataStore.h"
#include "room_device/SharedVideoOutputError.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <optional>

namespace rtc {
struct VideoFrame;
}
namespace surface {
class SharedSurface;
}

// Owns the shared surface that the virtual camera reads: copies each frame
// into it and announces it through the metadata store. Holds no lock: its
// owner serialises every use.
class SharedSurfacePublisher {
public:
    ~SharedSurfacePublisher();

    // A 1920x1080 surface, announced and then cleared (state 0). Null with
    // the error when the notification or the surface cannot be made.
    static std::unique_ptr<SharedSurfacePublisher> create(qint64 frameRate, SharedVideoOutputError* error);

    // Copies a 32-bit BGRA frame row by row (a new surface first when its
    // size changed) and announces state 1 with the timestamp; the post is
    // forced exactly when the surface was replaced. Frames of another pixel
    // layout are converted first.
    std::optional<SharedVideoOutputError> write(const rtc::VideoFrame& frame, std::uint64_t timestampNs);
    // Zeroes the surface and announces state 0, forced.
    void clear();
    // Replaces the surface when width or height differ (*replaced tells);
    // on failure everything stays as it was.
    std::optional<SharedVideoOutputError> resizeIfNeeded(int width, int height, bool* replaced);
    static std::unique_ptr<surface::SharedSurface> makeSurface(int width, int height, SharedVideoOutputError* error);

    // Sets the record's state and announces it, forced.
    void publishState(std::uint32_t state);

    const SharedSurfaceMetadata& metadata() const { return metadata_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerRow() const { return bytesPerRow_; }

private:
    SharedSurfacePublisher(std::unique_ptr<SharedSurfaceMetadataStore> store,
                           std::unique_ptr<surface::SharedSurface> surface, std::uint32_t frameRate);
    // Takes the surface and its geometry into the record, timestamp 0.
    void useSurface(std::unique_ptr<surface::SharedSurface> next);

    int width_ = 1920;
    int height_ = 1080;
    int bytesPerRow_ = 7680;
    std::unique_ptr<surface::SharedSurface> surface_;
    std::unique_ptr<SharedSurfaceMetadataStore> metadataStore_;
    SharedSurfaceMetadata metadata_;
};
