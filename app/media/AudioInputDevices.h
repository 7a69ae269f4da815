#pragma once

#include <QString>

#include <cstdint>

// The system's audio inputs as a peer connection client sees them: the
// default input and the display name of a device, by the identifiers that
// the engine's microphone choice takes. Tests replace it.
class AudioInputDevices {
public:
    virtual ~AudioInputDevices() = default;

    // The default input device; 0 when it cannot be found.
    virtual std::uint32_t defaultInputDeviceId();
    // The name shown for a device; empty when it is unknown.
    virtual QString deviceName(std::uint32_t deviceId);
    // Whether the device is the monitor of an output (what plays there), not
    // a microphone, whatever its name says.
    virtual bool isMonitor(std::uint32_t deviceId);
};
