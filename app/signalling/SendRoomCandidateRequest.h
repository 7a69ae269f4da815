#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// One ICE candidate for a member of a meeting, carried by signalling.
class SendRoomCandidateRequest : public BaseRequest {
public:
    SendRoomCandidateRequest()
    {
        reqType = 2;
        reqSubType = 1;
        recvType = QStringLiteral("transport-add");
    }

    QString room;          // the meeting
    QString qpNumber;      // the own number
    QString peerNumber;    // the member the candidate is meant for
    QString candidateStr;  // the candidate line
    QString sdpMid;        // its media stream identification
    QString sdpMLineIndex; // its media line index, as text
};
