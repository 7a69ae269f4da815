#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Brings the own desktop stream into a meeting as a screen projection.
class JoinWindowStreamRequest : public BaseRequest {
public:
    JoinWindowStreamRequest()
    {
        reqType = 2;
        reqSubType = 4;
        recvType = QStringLiteral("answer_winst_join");
    }

    QString room;     // the meeting
    QString qpNumber; // the own number
    QString stType;   // the stream type
    QString nickname; // the name of the stream
    bool isCloseMic = true;
};
