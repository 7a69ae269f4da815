#pragma once

#include "core/AudioDeviceSource.h"

#include <QString>

#include <atomic>
#include <map>
#include <memory>

class AudioDeviceLayer;
class QObject;
class QPDebouncer;

// Names of the notifications posted on rt::NotificationCenter::defaultCenter()
// when audio devices change; the object is the reporting object's number (uint).
inline const QString audioDeviceListDidChange = QStringLiteral("audioDeviceListDidChange");
inline const QString defaultInputDeviceDidChange = QStringLiteral("defaultInputDeviceDidChange");
inline const QString defaultOutputDeviceDidChange = QStringLiteral("defaultOutputDeviceDidChange");
inline const QString defaultSystemOutputDeviceDidChange = QStringLiteral("defaultSystemOutputDeviceDidChange");

// Turns reports about the audio hardware into the four notifications above,
// each debounced on its own: a burst of reports posts once, on the GUI thread,
// after the name's delay following the last report.
class AudioDevicesManager {
public:
    static AudioDevicesManager& shared();

    // `layer` is the device access layer handed to the screens that list and
    // switch the system's devices; it may be absent where none is needed.
    explicit AudioDevicesManager(std::unique_ptr<AudioDeviceSource> source,
                                 std::shared_ptr<AudioDeviceLayer> layer = nullptr);
    ~AudioDevicesManager();
    AudioDevicesManager(const AudioDevicesManager&) = delete;
    AudioDevicesManager& operator=(const AudioDevicesManager&) = delete;

    // (Re)installs the listener: an installed one is removed first, so there
    // is never more than one.
    void addDeviceListener();
    bool isRegisteredForNotifications() const { return isRegisteredForNotifications_.load(); }

    // The listener: records each known property and queues its notification.
    // Any thread.
    void propertiesChanged(quint32 objectID, const std::vector<AudioDeviceSource::Property>& properties);

    // The device access layer (the sound server's in the application).
    const std::shared_ptr<AudioDeviceLayer>& deviceLayer() const { return layer_; }

    // Debounce delay of a notification name, in seconds.
    static double delay(const QString& name);

    // The source backed by the system's multimedia devices.
    static std::unique_ptr<AudioDeviceSource> systemSource();

private:
    void removeDeviceListener();
    void debounce(const QString& name, quint32 objectID);

    std::atomic<bool> isRegisteredForNotifications_{false};
    std::unique_ptr<AudioDeviceSource> source_;
    const std::shared_ptr<AudioDeviceLayer> layer_;
    std::unique_ptr<QObject> context_; // GUI-thread anchor of queued work
    std::map<QString, std::unique_ptr<QPDebouncer>> pendingNotifications_; // GUI thread only
};
