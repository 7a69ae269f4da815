/*
 * Creates or attaches to a PCM ring in shared memory and moves frames and the write index through
 * it. A writer calls writeFrames and then publishWriteFrameIndex, since copying does not advance
 * the index; a reader loads the index first and then calls readFrames. These accesses run inside
 * guarded(), which marks the ring gone for good at the first one that fails.
 */
#include "virtualaudio/VirtualAudioRing.h"

#include "surface/PrivateShm.h"
#include "surface/SharedMemoryAccess.h"
#include "surface/SharedSurfaceLayout.h"
#include "virtualaudio/ShmOps.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>

namespace {

// A lock inside atomic_ref would exist in one process only and order nothing for the other.
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free, "the index is shared with another process");

std::uint64_t tagOf(VirtualAudioRing::Kind kind)
{
    return kind == VirtualAudioRing::Kind::microphone ? virtualaudio::tagValue(virtualaudio::kMicrophoneTag)
                                                      : virtualaudio::tagValue(virtualaudio::kSpeakerTag);
}

// Opens and sizes the object, -1 with *error on failure.
int openSized(ShmOps& ops, const std::string& name, std::size_t size, VirtualAudioRing::OpenError* error)
{
    int err = 0;
    const int fd = ops.open(name, &err);
    if (fd < 0) {
        *error = {VirtualAudioRing::Failure::open, err, size};
        return -1;
    }
    if (const int failed = ops.truncate(fd, off_t(size)); failed != 0) {
        // Closed here, so a caller that gets -1 has no descriptor to release.
        ops.close(fd);
        *error = {VirtualAudioRing::Failure::resize, failed, size};
        return -1;
    }
    return fd;
}

} // namespace

std::string VirtualAudioRing::objectName(Kind kind)
{
    std::string name = kind == Kind::microphone ? virtualaudio::kMicrophoneRingName : virtualaudio::kSpeakerRingName;
    if (const auto scope = surface::objectScope(); !scope.empty())
        name += "." + scope;
    return name;
}

std::unique_ptr<VirtualAudioRing> VirtualAudioRing::create(Kind kind, std::size_t capacityFrames, ShmOps& ops,
                                                           OpenError* error)
{
    OpenError ignored;
    // The retry below reads the failure back, so it needs a place even when the caller passed
    // null.
    OpenError& failure = error ? *error : ignored;
    const std::string name = objectName(kind);
    const std::size_t size = objectSize(capacityFrames);
    // 2^28 frames of 8 bytes are 2 GiB of samples; the limit also keeps the count within the
    // header's 32-bit field.
    if (capacityFrames == 0 || capacityFrames > (std::size_t(1) << 28)) {
        failure = {Failure::resize, EINVAL, size};
        return nullptr;
    }
    int fd = openSized(ops, name, size, &failure);
    // An object left by an older run may refuse a new size: replace it once.
    if (fd < 0 && failure.failure == Failure::resize && failure.error == EINVAL) {
        // Unlinking takes away only the name: a process that has the old object mapped keeps that
        // one and does not see the new ring until it attaches again.
        ops.unlink(name);
        fd = openSized(ops, name, size, &failure);
    }
    if (fd < 0)
        return nullptr;
    int err = 0;
    void* mapping = ops.map(fd, size, &err);
    if (!mapping) {
        ops.close(fd);
        failure = {Failure::map, err, size};
        return nullptr;
    }
    // From here the ring's destructor releases the mapping and the descriptor; the failures above
    // had to do it by hand.
    std::unique_ptr<VirtualAudioRing> ring(new VirtualAudioRing(kind, ops, fd, mapping, capacityFrames));
    // A failed access is not reported here: the ring is then returned with gone() already true.
    ring->writeHeader();
    return ring;
}

std::unique_ptr<VirtualAudioRing> VirtualAudioRing::attach(Kind kind, int* error)
{
    int ignored = 0;
    int& err = error ? *error : ignored;
    std::size_t size = 0;
    const int fd = surface::openPrivateShm(objectName(kind), O_RDWR, &err, &size);
    if (fd < 0)
        return nullptr;
    ShmOps& ops = SystemShmOps::shared();
    if (size < kHeaderBytes) {
        ops.close(fd);
        err = EINVAL;
        return nullptr;
    }
    void* mapping = ops.map(fd, size, &err);
    if (!mapping) {
        ops.close(fd);
        return nullptr;
    }
    const auto* header = static_cast<const VirtualAudioRingHeader*>(mapping);
    // The object may shrink while its header is read.
    VirtualAudioRingHeader copy{};
    // The checks and the constructor use the copy, as another process could change the mapped
    // header in between. The object may be larger than its capacity needs but not smaller: 96000
    // frames need 112 + 768000 = 768112 bytes.
    if (!surface::accessSharedMemory([&] { std::memcpy(&copy, header, sizeof copy); }) || copy.tag != tagOf(kind) ||
        copy.headerSize != kHeaderBytes || copy.bytesPerFrame != 8 || copy.capacityFrames == 0 ||
        objectSize(copy.capacityFrames) > size) {
        ops.unmap(mapping, size);
        ops.close(fd);
        err = EINVAL;
        return nullptr;
    }
    return std::unique_ptr<VirtualAudioRing>(new VirtualAudioRing(kind, ops, fd, mapping, copy.capacityFrames));
}

VirtualAudioRing::VirtualAudioRing(Kind kind, ShmOps& ops, int fd, void* mapping, std::size_t capacityFrames)
    : kind_(kind), ops_(ops), fd_(fd), mapping_(mapping), header_(static_cast<VirtualAudioRingHeader*>(mapping)),
      capacityFrames_(capacityFrames)
{
}

// The object keeps its name and contents, so others can still attach and a later create opens it
// again.
VirtualAudioRing::~VirtualAudioRing()
{
    ops_.unmap(mapping_, objectSize(capacityFrames_));
    ops_.close(fd_);
}

float* VirtualAudioRing::samples() const
{
    return reinterpret_cast<float*>(static_cast<unsigned char*>(mapping_) + kHeaderBytes);
}

std::uint64_t VirtualAudioRing::monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}

// When this returns false, `access` may have run in part, so callers must not use what it
// produced. Relaxed order is enough for the flag, as no other data is published through it.
template <typename Access>
bool VirtualAudioRing::guarded(Access&& access) const
{
    if (gone_.load(std::memory_order_relaxed))
        return false;
    if (surface::accessSharedMemory(access))
        return true;
    gone_.store(true, std::memory_order_relaxed);
    return false;
}

void VirtualAudioRing::writeHeader()
{
    guarded([this] {
        // Zeroes the samples too, so this is no way to touch up a ring in use. The release stores
        // come last: a reader that acquires the new timestamp also sees the fields written before
        // it.
        std::memset(mapping_, 0, objectSize(capacityFrames_));
        header_->tag = tagOf(kind_);
        header_->version = virtualaudio::kVersion;
        header_->headerSize = virtualaudio::kHeaderSize;
        header_->sampleRate = virtualaudio::kSampleRate;
        header_->channelCount = virtualaudio::kChannelCount;
        header_->capacityFrames = std::uint32_t(capacityFrames_);
        header_->bytesPerFrame = virtualaudio::kBytesPerFrame;
        std::atomic_ref<std::uint64_t>(header_->writeFrameIndex).store(0, std::memory_order_release);
        std::atomic_ref<std::uint64_t>(header_->timestampNs).store(monotonicNanoseconds(), std::memory_order_release);
    });
}

void VirtualAudioRing::clear()
{
    guarded([this] {
        // The header's format fields stay as they are. A reader can see the index go backwards
        // here, so it must not take the index as only growing.
        std::memset(samples(), 0, 8 * capacityFrames_);
        std::atomic_ref<std::uint64_t>(header_->writeFrameIndex).store(0, std::memory_order_release);
        std::atomic_ref<std::uint64_t>(header_->timestampNs).store(monotonicNanoseconds(), std::memory_order_release);
    });
}

std::uint64_t VirtualAudioRing::loadWriteFrameIndex() const
{
    std::uint64_t index = 0;
    guarded([&] { index = std::atomic_ref<std::uint64_t>(header_->writeFrameIndex).load(std::memory_order_acquire); });
    return index;
}

void VirtualAudioRing::publishWriteFrameIndex(std::uint64_t index)
{
    guarded([&] { std::atomic_ref<std::uint64_t>(header_->writeFrameIndex).store(index, std::memory_order_release); });
}

void VirtualAudioRing::writeFrames(std::uint64_t first, const float* frames, std::size_t count)
{
    // Without this limit the second copy could run past the end of the mapping. Of a longer input
    // the first frames are kept.
    count = std::min(count, capacityFrames_);
    const std::size_t slot = std::size_t(first % capacityFrames_);
    // With a capacity of 96000, 480 frames from index 95900 start at slot 95900: 100 go up to the
    // end and 380 go on from slot 0. Without a wrap the second copy is of 0 bytes.
    const std::size_t head = std::min(count, capacityFrames_ - slot);
    guarded([&] {
        std::memcpy(samples() + 2 * slot, frames, head * 8);
        std::memcpy(samples(), frames + 2 * head, (count - head) * 8);
    });
}

// The index is not looked at: the caller must ask only for frames already published and not yet
// overwritten. Past the capacity, `frames` is left untouched.
void VirtualAudioRing::readFrames(std::uint64_t first, float* frames, std::size_t count) const
{
    count = std::min(count, capacityFrames_);
    const std::size_t slot = std::size_t(first % capacityFrames_);
    const std::size_t head = std::min(count, capacityFrames_ - slot);
    // The first copy may have landed before the failure, so the whole output is silenced rather
    // than left half filled.
    if (!guarded([&] {
            std::memcpy(frames, samples() + 2 * slot, head * 8);
            std::memcpy(frames + 2 * head, samples(), (count - head) * 8);
        }))
        std::memset(frames, 0, count * 8);
}
