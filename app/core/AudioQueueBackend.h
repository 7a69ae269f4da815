#pragma once

#include <QString>

#include <functional>

// The audio queues under the play-through recorder: the system's default
// input and output devices in the application, a fake in tests.
class AudioQueueBackend {
public:
    // A linear PCM stream format.
    struct Format {
        double sampleRate = 0;
        quint32 formatFlags = 0;
        quint32 bytesPerPacket = 0;
        quint32 framesPerPacket = 0;
        quint32 bytesPerFrame = 0;
        quint32 channelsPerFrame = 0;
        quint32 bitsPerChannel = 0;
    };

    virtual ~AudioQueueBackend() = default;

    // Nominal sample rate of the default input device; 0 when there is none.
    virtual double defaultInputSampleRate() = 0;

    // Opens and starts the default output. Empty on success, else the reason.
    virtual QString startOutput(const Format& format, qint64 bufferBytes) = 0;
    // Opens and starts the default input; `onReady` is called on the calling
    // thread whenever recorded bytes can be read. Empty on success, else the reason.
    virtual QString startInput(const Format& format, qint64 bufferBytes, std::function<void()> onReady) = 0;

    // Moves up to `maxBytes` recorded bytes into `into`; returns how many.
    virtual qint64 read(char* into, qint64 maxBytes) = 0;
    // Queues bytes for playback; returns how many were taken.
    virtual qint64 play(const char* data, qint64 size) = 0;

    // After these return no more `onReady` calls come; both may be called
    // when nothing is open.
    virtual void stopOutput() = 0;
    virtual void stopInput() = 0;
};
