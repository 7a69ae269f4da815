#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Tells the peer that the call goes on with audio only.
class StreamToAudioRequest : public BaseRequest {
public:
    StreamToAudioRequest()
    {
        reqType = 3;
        reqSubType = 3;
        recvType = QStringLiteral("content-remove");
    }

    QString to;      // the peer's full address
    QString sid;     // the call's session identifier
    QString version; // the peer's signalling version
};
