#pragma once

// The machine's speakers and microphones with the system defaults, as the
// call window and the meeting page list them in their device menus. A choice
// there is the process's choice for every call and meeting; the system
// defaults stay.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// One sound card end: a sink (output) or a source (input). `id` is the sound
// server's index, `uid` its stable name. An aggregate device is made of other
// devices: the monitor of an output, or a sink that combines several.
struct AudioDevice {
    quint32 id = 0;
    QString uid;
    QString name;
    bool aggregate = false;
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
    // The devices chosen for calls and meetings, while they are listed.
    virtual std::optional<AudioDevice> chosenOutputDevice() const = 0;
    virtual std::optional<AudioDevice> chosenInputDevice() const = 0;
};

// The system's device access layer: every device including the aggregate
// ones, the system defaults (which may be aggregates) and changing them.
// Calls block briefly on the sound server; GUI thread.
class AudioDeviceLayer {
public:
    virtual ~AudioDeviceLayer();
    virtual std::vector<AudioDevice> allOutputDevices() const = 0;
    virtual std::vector<AudioDevice> allInputDevices() const = 0;
    virtual std::optional<AudioDevice> systemDefaultOutputDevice() const = 0;
    virtual std::optional<AudioDevice> systemDefaultInputDevice() const = 0;
    // False when the sound server refused or could not be reached.
    virtual bool setDefaultOutputDevice(const AudioDevice& device) = 0;
    virtual bool setDefaultInputDevice(const AudioDevice& device) = 0;
};
