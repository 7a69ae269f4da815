#pragma once

#include "media/CaptureDeviceFormat.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// A camera as the capture layer lists it.
class CaptureDevice {
public:
    // Where a camera faces. Cameras here report no position.
    static constexpr std::int64_t positionUnspecified = 0;
    static constexpr std::int64_t positionBack = 1;
    static constexpr std::int64_t positionFront = 2;

    QString uniqueID;
    QString localizedName;
    std::int64_t position = positionUnspecified;
    std::vector<CaptureDeviceFormat> formats;

    // What captures from it: the platform's device object when the device
    // monitor listed it, else a GStreamer element made by factory name with
    // the given properties (test sources).
    std::shared_ptr<void> nativeDevice;
    QString sourceFactory;
    std::vector<std::pair<QString, QString>> sourceProperties;
};
