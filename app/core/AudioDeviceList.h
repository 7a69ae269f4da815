#pragma once

// The machine's speakers and microphones with the system defaults, as the
// call window and the meeting page list them in their device menus. A choice
// there switches the call's own device; the system defaults stay.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// One sound card end: a sink (output) or a source (input). `id` is the sound
// server's index, `uid` its stable name.
struct AudioDevice {
    quint32 id = 0;
    QString uid;
    QString name;
    bool operator==(const AudioDevice& other) const { return uid == other.uid; }
};

class AudioDeviceList {
public:
    virtual ~AudioDeviceList();
    // Outputs, and inputs without the monitors of outputs.
    virtual std::vector<AudioDevice> outputDevices() const = 0;
    virtual std::vector<AudioDevice> inputDevices() const = 0;
    virtual std::optional<AudioDevice> defaultOutputDevice() const = 0;
    virtual std::optional<AudioDevice> defaultInputDevice() const = 0;
};
