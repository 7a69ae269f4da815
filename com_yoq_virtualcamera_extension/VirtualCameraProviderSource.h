#pragma once

#include "com_yoq_virtualcamera_extension/VirtualCameraDeviceSource.h"

#include <memory>
#include <string>

namespace vcam {

class FrameSink;

// The program's provider: owns the one device, "ZUVANOR BYOM Camera", and
// notes the clients that come and go. It has no properties of its own.
class VirtualCameraProviderSource {
public:
    static constexpr const char* kDeviceName = "ZUVANOR BYOM Camera";

    explicit VirtualCameraProviderSource(FrameSink& sink);

    VirtualCameraDeviceSource& deviceSource() { return deviceSource_; }

    // Every client is let in; each call writes one line.
    bool connectClient(const std::string& clientID);
    void disconnectClient(const std::string& clientID);

private:
    VirtualCameraDeviceSource deviceSource_;
};

} // namespace vcam
