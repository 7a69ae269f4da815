#pragma once

// AudioDeviceList on the PulseAudio (or PipeWire-Pulse) server. Each call
// opens a short connection and waits at most `timeoutMs` for the answer;
// without a server the lists are empty and nothing is the default.

#include "core/AudioDeviceList.h"

class PulseAudioDeviceList final : public AudioDeviceList {
public:
    explicit PulseAudioDeviceList(int timeoutMs = 2000);

    std::vector<AudioDevice> outputDevices() const override;
    std::vector<AudioDevice> inputDevices() const override;
    std::optional<AudioDevice> defaultOutputDevice() const override;
    std::optional<AudioDevice> defaultInputDevice() const override;
    // Makes the device the system's default; false when the sound server
    // refused or could not be reached.
    bool setDefaultOutputDevice(const AudioDevice& device);
    bool setDefaultInputDevice(const AudioDevice& device);

    // Whether a source name is the monitor of an output.
    static bool isMonitorSource(const QString& name, bool monitorOfSink);

private:
    int timeoutMs_;
};
