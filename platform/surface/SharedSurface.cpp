/*
 * Creates, finds and reads pictures in named shared memory, with a sequence counter that lets
 * readers notice a write during their copy. create() sizes and maps a new object, fills in the
 * header and stores the magic last; lookup() maps an existing object read-only and accepts it once
 * the magic and geometry check out. Both hand the mapping to a SharedSurface, which then serves
 * pixels and counter from it. No lock is held between processes, so a reader never holds up the
 * writer and has to discard a copy that readValid() rejects.
 */
#include "surface/SharedSurface.h"

#include "surface/SharedMemoryAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

namespace surface {

namespace {

std::uint32_t randomSurfaceID()
{
    // One engine per thread, seeded once, so concurrent callers share no state.
    static thread_local std::mt19937 engine{std::random_device{}()};
    // The range starts at 1 because lookup() treats 0 as no surface.
    std::uniform_int_distribution<std::uint32_t> pick(1, 0xffffffffu);
    return pick(engine);
}

} // namespace

SharedSurface::SharedSurface(std::uint32_t id, ShmMapping mapping, bool owner)
    : id_(id), mapping_(std::move(mapping)), owner_(owner)
{
}

SharedSurface::~SharedSurface()
{
    // Only the creator removes the name. It is built again here from the scope in the environment,
    // so that scope must stay the same for the surface's life.
    if (owner_)
        shm_unlink(surfaceObjectName(id_).c_str());
}

std::unique_ptr<SharedSurface> SharedSurface::create(std::uint32_t width, std::uint32_t height, int* error)
{
    int ignored = 0;
    int& err = error ? *error : ignored;
    if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
        err = EINVAL;
        return nullptr;
    }
    // Rows are padded to 64 bytes: a width of 100 needs 400 and gets 448. The largest surface,
    // 16384 x 16384, has 1 GiB of pixels.
    const std::uint32_t stride = surfaceBytesPerRow(width);
    const std::uint64_t pixels = std::uint64_t(stride) * height;
    const std::size_t total = kSurfacePixelOffset + std::size_t(pixels);

    // A random identifier can meet a live one: draw again.
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::uint32_t id = randomSurfaceID();
        const std::string name = surfaceObjectName(id);
        // O_EXCL makes a taken name fail with EEXIST instead of opening another live surface.
        const int fd = openPrivateShm(name, O_RDWR | O_CREAT | O_EXCL, &err);
        if (fd < 0) {
            if (err == EEXIST)
                continue;
            return nullptr;
        }
        if (ftruncate(fd, off_t(total)) != 0) {
            err = errno;
            close(fd);
            shm_unlink(name.c_str());
            return nullptr;
        }
        ShmMapping mapping = ShmMapping::map(fd, total, true, &err);
        close(fd);
        if (!mapping) {
            // No SharedSurface exists yet to remove the name, so each failure after the open
            // unlinks it here.
            shm_unlink(name.c_str());
            return nullptr;
        }
        auto* h = new (mapping.address()) SurfaceHeader{};
        h->width = width;
        h->height = height;
        h->bytesPerRow = stride;
        h->pixelFormat = kPixelFormatBGRA;
        h->allocSize = pixels;
        h->seq.store(0, std::memory_order_relaxed);
        // The release store pairs with the acquire load in lookup(): a reader that sees the magic
        // also sees the fields written above.
        h->magic.store(kSurfaceMagic, std::memory_order_release);
        return std::unique_ptr<SharedSurface>(new SharedSurface(id, std::move(mapping), true));
    }
    err = EEXIST;
    return nullptr;
}

std::unique_ptr<SharedSurface> SharedSurface::lookup(std::uint32_t id, int* error)
{
    int ignored = 0;
    int& err = error ? *error : ignored;
    if (id == 0) {
        err = ENOENT;
        return nullptr;
    }
    std::size_t size = 0;
    const int fd = openPrivateShm(surfaceObjectName(id), O_RDONLY, &err, &size);
    if (fd < 0)
        return nullptr;
    // Checked before mapping, so that the header lies within the mapped size.
    if (size < kSurfacePixelOffset) {
        err = EPROTO;
        close(fd);
        return nullptr;
    }
    ShmMapping mapping = ShmMapping::map(fd, size, false, &err);
    close(fd);
    if (!mapping)
        return nullptr;
    const auto* h = static_cast<const SurfaceHeader*>(mapping.address());
    auto found = std::unique_ptr<SharedSurface>(new SharedSurface(id, std::move(mapping), false));
    // Nothing beyond the object's own size may be read: check the geometry.
    // The object may shrink meanwhile.
    bool fits = false;
    // The surface is owned outside the lambda, since a bus error jumps out of it without running
    // destructors.
    const bool read = accessSharedMemory([&] {
        fits = h->magic.load(std::memory_order_acquire) == kSurfaceMagic && found->fitsMapping(found->geometry());
    });
    if (!read || !fits) {
        // A bus error means the object shrank away, reported as ENOENT; a readable but wrong
        // header gives EPROTO.
        err = read ? EPROTO : ENOENT;
        return nullptr;
    }
    return found;
}

SurfaceGeometry SharedSurface::geometry() const
{
    // Relaxed single reads: the fields may change under us, but each value
    // read is whole and used as read.
    SurfaceHeader* h = header();
    const auto load32 = [](std::uint32_t& field) {
        return std::atomic_ref<std::uint32_t>(field).load(std::memory_order_relaxed);
    };
    SurfaceGeometry g;
    g.width = load32(h->width);
    g.height = load32(h->height);
    g.bytesPerRow = load32(h->bytesPerRow);
    g.pixelFormat = load32(h->pixelFormat);
    g.allocSize = std::atomic_ref<std::uint64_t>(h->allocSize).load(std::memory_order_relaxed);
    return g;
}

std::uint8_t* SharedSurface::baseAddress() const
{
    return owner_ ? static_cast<std::uint8_t*>(mapping_.address()) + kSurfacePixelOffset : nullptr;
}

const std::uint8_t* SharedSurface::constBaseAddress() const
{
    return static_cast<const std::uint8_t*>(mapping_.address()) + kSurfacePixelOffset;
}

void SharedSurface::lock()
{
    // Load and store are separate steps, so only one writer may run at a time. The fence keeps the
    // pixel writes behind the odd value.
    auto& seq = header()->seq;
    seq.store(seq.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void SharedSurface::unlock()
{
    auto& seq = header()->seq;
    // Release order makes the pixels visible before the even value, so 0 goes to 1 in lock() and
    // to 2 here.
    seq.store(seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

std::uint32_t SharedSurface::readBegin() const { return header()->seq.load(std::memory_order_acquire); }

bool SharedSurface::readValid(std::uint32_t begin) const
{
    // Keeps the copy's reads ahead of the second load. With begin 4, a counter now at 5 or 6
    // rejects the copy.
    std::atomic_thread_fence(std::memory_order_acquire);
    return (begin & 1) == 0 && header()->seq.load(std::memory_order_relaxed) == begin;
}

} // namespace surface
