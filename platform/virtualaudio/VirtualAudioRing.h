#pragma once

#include "virtualaudio/VirtualAudioRingHeader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class ShmOps;

// One mapped PCM ring. Not locked: whoever writes serialises its own writes.
// Another process may shrink the object at any time: every access survives
// that, and the ring is then gone (reads give silence and index 0, writes
// are dropped) until the owner makes it anew.
class VirtualAudioRing {
public:
    enum class Kind { microphone, speaker };
    enum class Failure { open, resize, map };
    struct OpenError {
        Failure failure = Failure::open;
        int error = 0;
        std::size_t size = 0;
    };

    // "/yoq_va_pcm" or "/yoq_va_speaker_pcm", with the object scope of the
    // shared surfaces appended when one is set (tests keep apart so).
    static std::string objectName(Kind kind);
    static std::size_t objectSize(std::size_t capacityFrames) { return kHeaderBytes + 8 * capacityFrames; }

    // Creates or opens this user's ring, sizes it (an object whose resize
    // fails with EINVAL is removed and made once more), maps it and writes a
    // fresh header. Nothing, with *error set, when a step fails.
    static std::unique_ptr<VirtualAudioRing> create(Kind kind, std::size_t capacityFrames, ShmOps& ops,
                                                    OpenError* error);
    // The driver's side: maps this user's existing ring as it is. Nothing
    // when it is absent, too small or not a ring of this kind.
    static std::unique_ptr<VirtualAudioRing> attach(Kind kind, int* error);

    ~VirtualAudioRing();
    VirtualAudioRing(const VirtualAudioRing&) = delete;
    VirtualAudioRing& operator=(const VirtualAudioRing&) = delete;

    std::size_t capacityFrames() const { return capacityFrames_; }
    const VirtualAudioRingHeader& header() const { return *header_; }
    // The object shrank under an access.
    bool gone() const { return gone_.load(std::memory_order_relaxed); }
    // The whole object, header first.
    const unsigned char* bytes() const { return static_cast<const unsigned char*>(mapping_); }

    // Zeroes the object and writes the header: index 0, timestamp now.
    void writeHeader();
    // Zeroes the samples, publishes index 0 and a fresh timestamp.
    void clear();

    std::uint64_t loadWriteFrameIndex() const;
    void publishWriteFrameIndex(std::uint64_t index);

    // Frames [first, first + count) to or from their slots, across the wrap.
    // `count` is at most the capacity.
    void writeFrames(std::uint64_t first, const float* frames, std::size_t count);
    void readFrames(std::uint64_t first, float* frames, std::size_t count) const;

    static std::uint64_t monotonicNanoseconds();

private:
    static constexpr std::size_t kHeaderBytes = sizeof(VirtualAudioRingHeader);

    VirtualAudioRing(Kind kind, ShmOps& ops, int fd, void* mapping, std::size_t capacityFrames);
    float* samples() const;
    // Runs `access` over the mapping; false (and the ring gone) when the
    // object shrank under it.
    template <typename Access>
    bool guarded(Access&& access) const;

    Kind kind_;
    ShmOps& ops_;
    int fd_;
    void* mapping_;
    VirtualAudioRingHeader* header_;
    std::size_t capacityFrames_;
    mutable std::atomic<bool> gone_{false};
};
