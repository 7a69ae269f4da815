#pragma once

// Sample sources of the spectrum analyser: the sound server's capture of
// what the default output plays (its monitor) or of the microphone, as
// interleaved 16-bit blocks. Each session owns one analyser and feeds it
// every block on the capture thread, where `sample`, `levels` and the
// analyser's result are published.

#include "settings/DFT.h"

#include "runtime/Subjects.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class AudioDeviceLayer;

class SpectrumCaptureSession {
public:
    struct Sample {
        AudioSampleBlock block;
        int channelCount = 0;
    };

    // Captures the sound server's `device` (a source name) into an analyser
    // of `bufferLength` samples per channel.
    SpectrumCaptureSession(QString device, qsizetype bufferLength);
    ~SpectrumCaptureSession();
    SpectrumCaptureSession(const SpectrumCaptureSession&) = delete;
    SpectrumCaptureSession& operator=(const SpectrumCaptureSession&) = delete;

    // What the system's default output plays: "<default sink>.monitor".
    static std::unique_ptr<SpectrumCaptureSession> monitor(const AudioDeviceLayer& layer, qsizetype bufferLength);
    // The system's default microphone.
    static std::unique_ptr<SpectrumCaptureSession> microphone(qsizetype bufferLength);

    // The error's description when capture cannot start.
    std::optional<QString> start();
    void stop();
    bool isRunning() const;

    const QString& device() const { return device_; }
    DFT& dft() { return dft_; }
    const rx::Relay<std::optional<Sample>>& sample() const { return sample_; }
    // The loudest bin of each channel's spectrum.
    const rx::Relay<std::vector<float>>& levels() const { return levels_; }

    // One block as the capture delivers it (the capture thread's entry).
    void deliver(const AudioSampleBlock& block, int channelCount);

private:
    struct Pipeline;

    const QString device_;
    DFT dft_;
    rx::Relay<std::optional<Sample>> sample_;
    rx::Relay<std::vector<float>> levels_;
    std::unique_ptr<Pipeline> pipeline_;
};
