#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// The offer of a direct call.
class SendCallSdpRequest : public BaseRequest {
public:
    SendCallSdpRequest()
    {
        reqType = 3;
        reqSubType = 0;
        recvType = QStringLiteral("session-initiate");
    }

    QString to;       // the peer's full address
    QString sid;      // the call's session identifier
    QString version;  // the peer's signalling version
    QString nickName; // the caller's display name
    QString qpNumber; // the caller's number
    QString avatarID;
    QString mobile;
    QString stun;        // ICE server text
    QString turn;        // ICE server text
    QString videoParamA; // a parameter map as JSON text; sent as an object
    QString videoParamB; // the same
    QString connectType;
    QString mediaType; // "stream" or "audio"
    QString sdpType;   // "offer"
    QString sdp;
};
