#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class ShmOps;
class VirtualAudioRing;
class VirtualAudioTicker;

struct VirtualSpeakerPCMReaderError {
    enum class Kind { openFailed, resizeFailed, mapFailed };

    Kind kind = Kind::openFailed;
    int code = 0;
    std::size_t size = 0; // resizeFailed only

    QString description() const;
};

// Reads the virtual speaker's ring "/yoq_va_speaker_pcm", which the virtual
// audio driver writes, every 10 ms on its own thread, and hands on 10 ms
// packets of 480 stereo frames at 48 kHz to one handler.
//
// While sound flows only whole packets are handed on: a poll that finds less
// than a packet waits for the rest. A packet padded with silence (or a silent
// one) is handed on only once nothing new has come for a whole poll period
// besides the current one. A backlog of 961 frames or more is cut to the
// newest 480.
class VirtualSpeakerPCMReader {
public:
    // Interleaved samples (valid during the call), frames, channels, rate.
    using Handler = std::function<void(const float* samples, int frameCount, int channelCount, int sampleRate)>;

    struct Options {
        // Without the thread nothing polls by itself: the caller runs poll() (tests).
        bool pollThread = true;
        ShmOps* shmOps = nullptr; // the system's calls when null
    };

    static std::unique_ptr<VirtualSpeakerPCMReader> create(std::size_t capacityFrames,
                                                           VirtualSpeakerPCMReaderError* error);
    static std::unique_ptr<VirtualSpeakerPCMReader> create(std::size_t capacityFrames,
                                                           VirtualSpeakerPCMReaderError* error, Options options);
    ~VirtualSpeakerPCMReader();
    VirtualSpeakerPCMReader(const VirtualSpeakerPCMReader&) = delete;
    VirtualSpeakerPCMReader& operator=(const VirtualSpeakerPCMReader&) = delete;

    // Installs the handler and reads on from what the driver writes next.
    void start(Handler handler);
    // Stops polling and drops the handler; waits for a running poll unless
    // called from the handler.
    void stop();
    // One poll: what the 10 ms timer runs.
    void poll();

    std::uint64_t readFrameIndex() const;
    const VirtualAudioRing& ring() const { return *ring_; }

private:
    VirtualSpeakerPCMReader(std::unique_ptr<VirtualAudioRing> ring, bool pollThread);

    std::unique_ptr<VirtualAudioRing> ring_;
    const bool pollThread_;
    mutable std::mutex mutex_;
    Handler handler_;
    std::uint64_t readFrameIndex_ = 0;
    std::uint64_t lastWriteIndex_ = 0;
    int quietPolls_ = 0;
    std::unique_ptr<VirtualAudioTicker> ticker_;
};
