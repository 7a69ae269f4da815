#include "meeting_controller/MeetingMediaPort.h"

MeetingMediaPort::~MeetingMediaPort() = default;

bool isMonitorSource(const AudioDeviceEntry& device)
{
    return device.name.endsWith(QLatin1String(".monitor"));
}

bool MeetingMediaPort::setDefaultOutputDevice(const AudioDeviceEntry&)
{
    return false;
}

bool MeetingMediaPort::setDefaultInputDevice(const AudioDeviceEntry&)
{
    return false;
}

void MeetingMediaPort::sendRoomControl(const RTCRoomControlCommandType&) {}
