#pragma once

#include "room_device/ByomServices.h"
#include "room_device/VirtualAudioRealtimeFeeder.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ShmOps;
class VirtualAudioRing;
class VirtualAudioTicker;

// Failure to set up the microphone ring.
struct VirtualAudioPCMWriterError {
    enum class Kind { openFailed, resizeFailed, mapFailed, unsupportedChannelCount, notMapped };

    Kind kind = Kind::notMapped;
    int code = 0;        // errno; the channel count for unsupportedChannelCount
    std::size_t size = 0; // resizeFailed only

    QString description() const;
};

// The writer of the virtual microphone's ring "/yoq_va_pcm", which the
// virtual audio driver reads: the room's audio goes in as steady 10 ms
// packets of 480 stereo frames, paced by the realtime feeder on its own thread.
class VirtualAudioPCMWriter final : public ByomMicrophoneWriterPort {
public:
    struct Options {
        // Without the thread nothing ticks by itself: the caller runs
        // realtimeTick() (tests).
        bool feederThread = true;
        ShmOps* shmOps = nullptr; // the system's calls when null
    };

    // Creates, sizes and maps the ring and writes its header.
    static std::unique_ptr<VirtualAudioPCMWriter> create(std::size_t capacityFrames,
                                                         VirtualAudioPCMWriterError* error);
    static std::unique_ptr<VirtualAudioPCMWriter> create(std::size_t capacityFrames,
                                                         VirtualAudioPCMWriterError* error, Options options);
    // Stops the feeder and unmaps the ring; the object stays for the driver.
    ~VirtualAudioPCMWriter() override;
    VirtualAudioPCMWriter(const VirtualAudioPCMWriter&) = delete;
    VirtualAudioPCMWriter& operator=(const VirtualAudioPCMWriter&) = delete;

    // Zeroes the ring and writes a fresh header.
    void writeHeader();
    // Zeroes the samples and the index; any thread.
    void clearRing() override;
    // One packet of 480 stereo frames (960 floats) after the last one.
    void writePacket(const float* frames);
    std::uint64_t writeFrameIndex() const;

    // Mono samples at 48 kHz, from any thread. Dropped while the feeder is stopped.
    void enqueueRealtimeSamples(const float* samples, std::size_t count);
    void enqueueRealtimeSamples(const std::vector<float>& samples) override
    {
        enqueueRealtimeSamples(samples.data(), samples.size());
    }
    // Resets the feeder and the ring, then writes a packet every 10 ms.
    void startRealtimeFeeder() override;
    void stopRealtimeFeeder(bool clearRing) override;
    // The feeder's work at `nowNs` (CLOCK_MONOTONIC): what it has been
    // given since the last tick, then the packets due.
    void realtimeTick(std::uint64_t nowNs);

    const VirtualAudioRing& ring() const { return *ring_; }

private:
    VirtualAudioPCMWriter(std::unique_ptr<VirtualAudioRing> ring, bool feederThread);

    std::unique_ptr<VirtualAudioRing> ring_;
    mutable std::mutex writeLock_;
    std::uint64_t writeFrameIndex_ = 0;

    // Samples handed over and not yet taken by a tick.
    std::mutex incomingMutex_;
    std::vector<std::vector<float>> incoming_;
    std::size_t incomingFrames_ = 0;
    bool feederRunning_ = false;

    // Touched by the tick only (or by start and stop while no tick runs).
    VirtualAudioRealtimeFeeder feeder_;
    std::vector<std::vector<float>> taken_;
    const bool feederThread_;
    std::unique_ptr<VirtualAudioTicker> ticker_;
};
