#pragma once

#include "core/AudioQueueBackend.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// A play-through helper: records from the default input device and plays
// every recorded buffer straight back through the default output.
class Audio {
public:
    using Format = AudioQueueBackend::Format;

    // State of the recording side.
    struct MyRecorder {
        qint64 recordPacket = 0; // packets recorded so far
        std::atomic<bool> running{false};
    };

    // State of the playback side.
    struct MyPlayer {
        qint64 packetPosition = 0;
        quint32 numPacketsToRead = 0;
        std::vector<std::array<char, 16>> packetDescs; // only for variable-rate formats
        bool isDone = true;
    };

    static constexpr int bufferCount = 3;
    static constexpr double bufferSeconds = 0.5;
    static constexpr double readSeconds = 0.1;
    static constexpr int runLoopLimitMs = 10000;
    // Signed integer, packed, in the machine's byte order (what the devices
    // deliver and take; the samples never leave the process).
    static constexpr quint32 formatFlags = 12;

    explicit Audio(std::unique_ptr<AudioQueueBackend> backend = systemBackend());
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Starts recording and play-through, then handles the calling thread's
    // events once (returning after the first handled event, at most after
    // 10 seconds). Nothing on success, else what failed; a failure leaves
    // nothing open. Starting while running is an error.
    std::optional<QString> startRecord();
    // Stops both sides; does nothing when not running.
    void stopRecord();

    bool isRunning() const { return recorder_.running.load(); }
    const MyRecorder& recorder() const { return recorder_; }
    const MyPlayer& player() const { return player_; }

    // 16-bit stereo linear PCM at `sampleRate`, completed (4 bytes per frame and packet).
    static Format streamFormat(double sampleRate);
    // Bytes of a buffer that holds `seconds` of audio.
    static qint64 bufferByteSize(const Format& format, quint32 maxPacketSize, double seconds);
    // Bytes and packets of one read of `seconds`.
    struct ReadSize {
        qint64 bytes = 0;
        quint32 packets = 0;
    };
    static ReadSize readSize(const Format& format, quint32 maxPacketSize, double seconds);

    // The backend over Qt Multimedia's default devices.
    static std::unique_ptr<AudioQueueBackend> systemBackend();

private:
    std::optional<QString> fail(const QString& step, const QString& reason);
    void inputReady();
    void runEventsOnce();

    MyRecorder recorder_;
    MyPlayer player_;
    std::unique_ptr<AudioQueueBackend> backend_;
    Format format_;
    std::array<QByteArray, bufferCount> buffers_; // reused for every recording
    int nextBuffer_ = 0;
};
