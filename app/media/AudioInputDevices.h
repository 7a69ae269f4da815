#pragma once

#include <QString>

#include <cstdint>

// The system's audio inputs as a peer connection client sees them: the
// input a capture opens and the display name of a device, by the identifiers
// that the engine's microphone choice takes. Tests replace it.
class AudioInputDevices {
public:
    virtual ~AudioInputDevices() = default;

    // The input a capture opens: the chosen one while it is listed, else the
    // default; 0 when none can be found.
    virtual std::uint32_t inputDeviceInUse();
    // The name shown for a device; empty when it is unknown.
    virtual QString deviceName(std::uint32_t deviceId);
    // Whether the device is the monitor of an output (what plays there), not
    // a microphone, whatever its name says.
    virtual bool isMonitor(std::uint32_t deviceId);
};
