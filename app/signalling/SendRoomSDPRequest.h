#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// An SDP text for one member of a meeting, carried by signalling.
class SendRoomSDPRequest : public BaseRequest {
public:
    SendRoomSDPRequest()
    {
        reqType = 2;
        reqSubType = 0;
        recvType = QStringLiteral("session-accept");
    }

    QString room;       // the meeting
    QString qpNumber;   // the own number
    QString peerNumber; // the member the text is meant for
    QString sdp;
};
