#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

#include <cstdint>

// Announces a device or screen action to the peer.
class DeviceStatusRequest : public BaseRequest {
public:
    DeviceStatusRequest()
    {
        reqType = 3;
        reqSubType = 4;
        recvType = QStringLiteral("Device_Status");
    }

    QString to;                   // the peer's full address
    QString sid;                  // the call's session identifier
    QString version;              // the peer's signalling version
    std::uint64_t actionType = 0; // a DeviceStatus value
};
