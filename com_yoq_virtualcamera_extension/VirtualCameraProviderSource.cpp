/*
 * Builds the one camera device on the given sink and logs clients. Connecting does not start
 * streaming; that goes through the device's stream object.
 */
#include "com_yoq_virtualcamera_extension/VirtualCameraProviderSource.h"

#include "com_yoq_virtualcamera_extension/CameraLog.h"

namespace vcam {

VirtualCameraProviderSource::VirtualCameraProviderSource(FrameSink& sink) : deviceSource_(kDeviceName, sink) {}

bool VirtualCameraProviderSource::connectClient(const std::string& clientID)
{
    cameraLog().info("Client connected: {}", clientID);
    return true;
}

void VirtualCameraProviderSource::disconnectClient(const std::string& clientID)
{
    cameraLog().info("Client disconnected: {}", clientID);
}

} // namespace vcam
