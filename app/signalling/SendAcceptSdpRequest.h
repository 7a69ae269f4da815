#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// The answer to a direct call.
class SendAcceptSdpRequest : public BaseRequest {
public:
    SendAcceptSdpRequest()
    {
        reqType = 3;
        reqSubType = 1;
        recvType = QStringLiteral("session-accept");
    }

    QString to;      // the peer's full address
    QString sid;     // the call's session identifier
    QString version; // the peer's signalling version
    QString mediaType;
    QString sdpType;
    QString sdp;
};
