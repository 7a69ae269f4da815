#pragma once

#include <memory>
#include <vector>

class CaptureDevice;

// Lists the cameras, in the platform's order.
class CaptureDeviceProvider {
public:
    virtual ~CaptureDeviceProvider() = default;
    virtual std::vector<std::shared_ptr<CaptureDevice>> captureDevices() = 0;
};
