#pragma once

#include "surface/PrivateShm.h"
#include "surface/SharedSurfaceLayout.h"

#include <cstdint>
#include <memory>

namespace surface {

// A BGRA picture in shared memory that another process of the same user
// finds by its identifier. The creator owns the name: when its surface ends
// the name goes, while mappings that readers hold stay valid.
//
// Writers bracket every change with lock()/unlock(); readers bracket a copy
// with readBegin()/readValid() and retry or drop a copy that raced a write.
// Another process may shrink the object under a reader: a reader of a
// looked-up surface touches it only inside accessSharedMemory().
class SharedSurface {
public:
    ~SharedSurface();
    SharedSurface(const SharedSurface&) = delete;
    SharedSurface& operator=(const SharedSurface&) = delete;

    // A new surface of width x height pixels (each 1..16384) under a random
    // non-zero identifier, zero-filled. Null with *error (errno) on failure.
    static std::unique_ptr<SharedSurface> create(std::uint32_t width, std::uint32_t height, int* error = nullptr);
    // Maps the surface with that identifier read-only. Null with *error when
    // there is none, it is not ours, or its header is incomplete or inconsistent.
    static std::unique_ptr<SharedSurface> lookup(std::uint32_t id, int* error = nullptr);

    std::uint32_t id() const { return id_; }
    // The header as it reads now, each field read once. Another process may
    // rewrite a looked-up surface's header at any time: a reader takes the
    // geometry once per picture and checks it with fitsMapping().
    SurfaceGeometry geometry() const;
    bool fitsMapping(const SurfaceGeometry& g) const { return geometryFits(g, mapping_.size()); }

    std::uint32_t width() const { return header()->width; }
    std::uint32_t height() const { return header()->height; }
    std::uint32_t bytesPerRow() const { return header()->bytesPerRow; }
    std::uint32_t pixelFormat() const { return header()->pixelFormat; }
    std::uint64_t allocSize() const { return header()->allocSize; }

    // Null for a surface that was looked up (read-only).
    std::uint8_t* baseAddress() const;
    const std::uint8_t* constBaseAddress() const;

    // Writer side: the sequence is odd between the two.
    void lock();
    void unlock();

    // Reader side: the sequence before a copy (odd: a write is under way, the
    // copy will not be valid), then whether the copy saw no write.
    std::uint32_t readBegin() const;
    bool readValid(std::uint32_t begin) const;

private:
    SharedSurface(std::uint32_t id, ShmMapping mapping, bool owner);
    SurfaceHeader* header() const { return static_cast<SurfaceHeader*>(mapping_.address()); }

    std::uint32_t id_;
    ShmMapping mapping_;
    bool owner_;
};

} // namespace surface
