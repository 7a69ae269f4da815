#pragma once

#include "media/CaptureDeviceFormat.h"
#include "media/CaptureDeviceProvider.h"

#include <QString>

// The cameras the GStreamer device monitor sees ("Video/Source"), with their
// formats taken from the device caps.
class GstCaptureDeviceProvider final : public CaptureDeviceProvider {
public:
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override;

    // Formats of a caps text: one per fixed size and pixel format, in caps
    // order, with their frame-rate ranges. Unknown media and ranged sizes are left out.
    static std::vector<CaptureDeviceFormat> formatsFromCaps(const QString& caps);
};
