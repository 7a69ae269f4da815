#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

// Where reports about the machine's audio devices come from: the system's
// multimedia devices in the application, a fake in tests.
class AudioDeviceSource {
public:
    // The properties a report can name.
    enum class Property { devices, defaultInput, defaultOutput, defaultSystemOutput, other };

    // The object whose properties are watched: the audio system as a whole.
    static constexpr quint32 systemObjectID = 1;

    // One report: the object that changed and its changed properties, in order.
    using Listener = std::function<void(quint32 objectID, const std::vector<Property>& properties)>;

    virtual ~AudioDeviceSource() = default;

    // Installs `listener`, replacing any earlier one; it may be called on any
    // thread. False when it could not be installed.
    virtual bool addListener(Listener listener) = 0;
    // Removes the listener. False when it could not be removed.
    virtual bool removeListener() = 0;
};
