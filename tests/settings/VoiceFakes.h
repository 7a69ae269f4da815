/*
 * Stands in for the sound hardware, so page tests choose the devices, microphone levels and
 * playback results themselves. The device layer hands out the lists and defaults a test assigned
 * and logs changes of the default. The monitor keeps the tap passed to prepare, and feed pushes a
 * synthetic block through it, so prepare must come before feed. The player makes no sound and ends
 * or fails when the test emits the signal.
 */
#pragma once

// Fakes of the sound page's device layer, player and microphone monitor.

#include "settings/VoiceAudio.h"

#include "core/AudioDeviceList.h"

#include <QStringList>

#include <cmath>
#include <vector>

namespace settings_test {

inline AudioDevice device(quint32 id, const QString& uid, bool aggregate = false)
{
    return AudioDevice{id, uid, uid + QStringLiteral(" device"), aggregate};
}

class FakeAudioDeviceLayer final : public AudioDeviceLayer {
public:
    std::vector<AudioDevice> allOutputDevices() const override { return outputs; }
    std::vector<AudioDevice> allInputDevices() const override { return inputs; }
    std::optional<AudioDevice> systemDefaultOutputDevice() const override { return defaultOutput; }
    std::optional<AudioDevice> systemDefaultInputDevice() const override { return defaultInput; }
    bool setDefaultOutputDevice(const AudioDevice& d) override
    {
        // Outputs and inputs share one log, so a test can check the order of choices across both
        // menus.
        setCalls << QStringLiteral("output:") + d.uid;
        defaultOutput = d;
        return true;
    }
    bool setDefaultInputDevice(const AudioDevice& d) override
    {
        setCalls << QStringLiteral("input:") + d.uid;
        defaultInput = d;
        return true;
    }

    std::vector<AudioDevice> outputs;
    std::vector<AudioDevice> inputs;
    std::optional<AudioDevice> defaultOutput;
    std::optional<AudioDevice> defaultInput;
    QStringList setCalls;
};

class FakeMonitorEngine final : public MonitorEngine {
public:
    bool enableVoiceProcessing() override { return false; }
    void prepare(double v, int frames, Tap t) override
    {
        ++prepares;
        volume = v;
        blockFrames = frames;
        tap = std::move(t);
    }
    std::optional<QString> start() override
    {
        if (startError)
            return startError;
        running = true;
        ++starts;
        return std::nullopt;
    }
    void stop() override { running = false; }
    void reset() override { ++resets; }
    bool isRunning() const override { return running; }

    // One block of a full-scale square wave scaled to `decibels` (rms).
    void feed(double decibels, int channels = 2)
    {
        // Each sample has this magnitude, so the rms equals it: −40 dB gives 10^(−2) = 0.01.
        const float amplitude = float(std::pow(10.0, decibels / 20.0));
        std::vector<float> block(std::size_t(blockFrames) * std::size_t(channels));
        // Dividing by the channel count gives the frame number, so the channels of one frame share
        // a sign.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = (i / std::size_t(channels)) % 2 ? amplitude : -amplitude;
        // Calls the tap whether or not the monitor runs, which lets a test deliver a block after
        // stop.
        tap(block.data(), blockFrames, channels);
    }

    int prepares = 0;
    int starts = 0;
    int resets = 0;
    bool running = false;
    double volume = 0;
    int blockFrames = 0;
    std::optional<QString> startError;
    Tap tap;
};

class FakeMeteredPlayer final : public MeteredPlayer {
public:
    std::optional<QString> play(const QString& path, double v) override
    {
        played << path;
        volume = v;
        return openError;
    }
    double averagePower() override { return power; }
    void stop() override { ++stops; }
    void end() { emit finished(); }
    void failDecoding(const QString& why) { emit decodeError(why); }

    QStringList played;
    double volume = 0;
    // Silence until a test sets a level.
    double power = -INFINITY;
    int stops = 0;
    std::optional<QString> openError;
};

} // namespace settings_test
