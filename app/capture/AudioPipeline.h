#pragma once

#include "capture/PcmBuffer.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rt {
class SerialQueue;
}

// Turns captured PCM into packets of 10 ms of interleaved signed 16-bit
// samples. Buffers are converted on the caller's thread, appended and cut on
// the serial queue "com.audio.processing", and every packet reaches the
// consumer on the main thread in the order it was cut. Messages go to
// standard output.
class AudioPipeline : public std::enable_shared_from_this<AudioPipeline> {
public:
    // Packet bytes, frames per channel in the packet, channels, rate in Hz.
    using Consumer = std::function<void(const QByteArray& packet, int32_t frames, int32_t channels, int32_t sampleRate)>;

    struct Converted {
        QByteArray bytes;
        int32_t channels = 0;
        int32_t sampleRate = 0;
    };

    static constexpr int packetDurationDivisor = 100;

    // Queued work holds the pipeline weakly, so it lives in a shared pointer.
    static std::shared_ptr<AudioPipeline> create(Consumer onAudioData = {});
    ~AudioPipeline();
    AudioPipeline(const AudioPipeline&) = delete;
    AudioPipeline& operator=(const AudioPipeline&) = delete;

    // Main thread only: the consumer in place when a delivery runs is called.
    void setOnAudioData(Consumer consumer);

    // Any thread: converts now, then queues the bytes for cutting.
    void process(const PcmBuffer& buffer);
    // Cuts the whole packets still waiting and drops the shorter tail. The
    // completion runs on the processing queue, possibly before the packets
    // have reached the consumer. Nothing runs once the pipeline is gone.
    void flush(std::function<void()> completion = {});
    // Empties the continuous buffer; the current format stays.
    void resetBuffer();

    // Interleaved s16 bytes with the channel count and the rounded rate;
    // nothing for a buffer that can't be used.
    static std::optional<Converted> convertToInt16(const PcmBuffer& buffer);

    // Waits until the work queued so far has run; not from the queue itself.
    void waitForQueuedWork();

    // Snapshots, under the buffer lock.
    int bufferedByteCount() const;
    int32_t currentChannels() const;
    int32_t currentSampleRate() const;

private:
    struct Packet {
        QByteArray bytes;
        int32_t frames = 0;
        int32_t channels = 0;
        int32_t sampleRate = 0;
    };

    explicit AudioPipeline(Consumer onAudioData);
    // Processing queue only.
    void appendAndSplit(const QByteArray& bytes, int32_t channels, int32_t sampleRate);
    void drain();
    // Caller holds bufferLock_. Moves every whole packet out of audioBuffer_.
    std::vector<Packet> cutPacketsLocked(qint64 packetBytes, int32_t frames, int32_t channels, int32_t sampleRate);
    void deliver(const Packet& packet);
    // Set when the owner's last handle goes: queued work may still hold the
    // pipeline, but nothing reaches the consumer any more.
    std::atomic<bool> released_{false};

    Consumer onAudioData_;
    std::unique_ptr<rt::SerialQueue> processingQueue_;
    mutable std::mutex bufferLock_;
    QByteArray audioBuffer_;
    int32_t currentChannels_ = 2;
    int32_t currentSampleRate_ = 48000;
};
