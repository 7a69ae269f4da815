#include "meeting_controller/MeetingMediaPort.h"

MeetingMediaPort::~MeetingMediaPort() = default;

bool isMonitorSource(const AudioDeviceEntry& device)
{
    return device.name.endsWith(QLatin1String(".monitor"));
}
