#pragma once

// The devices of the PulseAudio (or PipeWire-Pulse) server. Each call
// opens a short connection and waits at most `timeoutMs` for the answer;
// without a server the lists are empty and nothing is the default.

#include "core/AudioDeviceList.h"

#include <QStringList>

class PulseAudioDeviceList final : public AudioDeviceLayer {
public:
    explicit PulseAudioDeviceList(int timeoutMs = 2000);

    // Outputs, and inputs without the monitors of outputs.
    std::vector<AudioDevice> outputDevices() const;
    std::vector<AudioDevice> inputDevices() const;
    std::optional<AudioDevice> defaultOutputDevice() const;
    std::optional<AudioDevice> defaultInputDevice() const;
    // Monitors and combining sinks included, marked as aggregates.
    std::vector<AudioDevice> allOutputDevices() const override;
    std::vector<AudioDevice> allInputDevices() const override;
    std::optional<AudioDevice> systemDefaultOutputDevice() const override;
    std::optional<AudioDevice> systemDefaultInputDevice() const override;
    // Makes the device the system's default; false when the sound server
    // refused or could not be reached.
    bool setDefaultOutputDevice(const AudioDevice& device) override;
    bool setDefaultInputDevice(const AudioDevice& device) override;

    // Unloads the modules that own these sources and sinks (names as the
    // server knows them; missing ones are skipped); false when one stays.
    bool unloadDeviceModules(const QStringList& sources, const QStringList& sinks);

    // Whether a source name is the monitor of an output.
    static bool isMonitorSource(const QString& name, bool monitorOfSink);
    // Whether a sink's driver combines other sinks.
    static bool isCombiningSink(const QString& driver);

private:
    int timeoutMs_;
};
