#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

#include <cstdint>

// Sets the own presence.
class PresenceRequest : public BaseRequest {
public:
    PresenceRequest()
    {
        reqType = 1;
        reqSubType = 2;
        recvType = QStringLiteral("none");
    }

    std::int32_t show = 0; // an RTCPresenceStatus value
};
