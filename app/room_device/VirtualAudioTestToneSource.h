#pragma once

class ByomMicrophoneWriterPort;

// An idle test tone beside the microphone writer. Nothing starts it, so it
// never writes into the ring; the room-device model only makes sure it is
// stopped whenever remote audio output starts or stops, and clears the ring
// through its writer.
class VirtualAudioTestToneSource {
public:
    explicit VirtualAudioTestToneSource(ByomMicrophoneWriterPort& writer) : writer_(writer) {}

    ByomMicrophoneWriterPort& writer() const { return writer_; }
    // Stops the tone; it never runs, so there is nothing to stop.
    void stop() { running_ = false; }
    bool isRunning() const { return running_; }

    const float frequency = 440.0f;
    const float envelopeFrequency = 0.25f;
    const int framesPerTick = 480;

private:
    ByomMicrophoneWriterPort& writer_;
    bool running_ = false;
};
