#pragma once

#include "core/AudioDeviceSource.h"

#include <QByteArray>

#include <memory>
#include <mutex>

class PulseServerWatch;

// Reports about the system's audio devices: a change of the input or output
// list reports the device list, plus the default input or output when the
// default device differs from the one seen before. There is no separate
// system output: a change of the default output reports both. The system's
// devices are watched on the sound server itself (its added, removed and
// changed sources and sinks, and its defaults).
class MediaDevicesAudioSource final : public AudioDeviceSource {
public:
    using DefaultID = std::function<QByteArray()>;

    // Watches the system's devices.
    MediaDevicesAudioSource();
    // Watches nothing by itself: the owner calls inputsChanged() and
    // outputsChanged(); the default devices are read through the given queries.
    MediaDevicesAudioSource(DefaultID defaultInput, DefaultID defaultOutput);
    ~MediaDevicesAudioSource() override;

    bool addListener(Listener listener) override;
    bool removeListener() override;

    // The reactions to a change of the input or of the output list.
    void inputsChanged();
    void outputsChanged();

private:
    // A change of the inputs, the outputs or both, with the defaults now.
    void changed(bool inputs, bool outputs, const QByteArray& input, const QByteArray& output);
    void report(const std::vector<Property>& properties);

    const bool watchesSystem_;
    DefaultID defaultInput_;
    DefaultID defaultOutput_;
    std::unique_ptr<PulseServerWatch> watch_;

    std::mutex mutex_; // guards the fields below
    Listener listener_;
    QByteArray lastInput_;
    QByteArray lastOutput_;
};
