#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

#include <cstdint>

// Reports the device and the video size it receives in calls.
class UploadDeviceInfoRequest : public BaseRequest {
public:
    UploadDeviceInfoRequest()
    {
        reqType = 1;
        reqSubType = 3;
        recvType = QStringLiteral("device-info");
    }

    std::int32_t device = 0;
    std::int32_t recvWidth = 0;
    std::int32_t recvHeight = 0;
    std::int32_t recvFps = 0;
};
