#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// One local ICE candidate of a direct call.
class SendCandidateRequest : public BaseRequest {
public:
    SendCandidateRequest()
    {
        reqType = 3;
        reqSubType = 2;
        recvType = QStringLiteral("transport-add");
    }

    QString to;      // the peer's full address
    QString sid;     // the call's session identifier
    QString version; // the peer's signalling version
    QString sdp;     // the candidate line
    QString mid;     // its media stream identification
    QString index;   // its media line index as decimal text
};
