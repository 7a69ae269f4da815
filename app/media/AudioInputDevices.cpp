#include "media/AudioInputDevices.h"

#include "core/PulseAudioDeviceList.h"
#include "webrtc/AudioDeviceModule.h"

std::uint32_t AudioInputDevices::inputDeviceInUse()
{
    auto& adm = rtc::AudioDeviceModule::shared();
    if (const std::uint32_t chosen = adm.microphone()) {
        for (const auto& device : adm.captureDevices()) {
            if (device.id == chosen)
                return chosen;
        }
    }
    return adm.defaultCaptureDevice();
}

QString AudioInputDevices::deviceName(std::uint32_t deviceId)
{
    if (deviceId == 0)
        return {};
    auto& adm = rtc::AudioDeviceModule::shared();
    std::string name = adm.deviceDescription(deviceId);
    if (name.empty()) {
        // Not listed yet in this process.
        for (const auto& device : adm.captureDevices()) {
            if (device.id == deviceId)
                name = device.description.empty() ? device.name : device.description;
        }
    }
    return QString::fromStdString(name);
}

bool AudioInputDevices::isMonitor(std::uint32_t deviceId)
{
    if (deviceId == 0)
        return false;
    for (const auto& device : rtc::AudioDeviceModule::shared().captureDevices()) {
        if (device.id == deviceId)
            return PulseAudioDeviceList::isMonitorSource(QString::fromStdString(device.name), false);
    }
    return false;
}
